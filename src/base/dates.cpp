#include "dates.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace korvantis {

namespace {
const QDateTime& referenceDate() {
  static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0, 0), Qt::UTC);
  return ref;
}

// The dates that the stored text form can hold: years 1 to 9999 in UTC.
bool isWritable(const QDateTime& utc) {
  const int year = utc.date().year();
  return utc.isValid() && year >= 1 && year <= 9999;
}
}  // namespace

QString isoDateText(const QDateTime& when) {
  return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIsoDate(const QString& text) {
  static const QRegularExpression shape(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
  const auto m = shape.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offset = 0;
  if (m.captured(7) != QLatin1String("Z")) {
    const int hours = m.captured(9).toInt();
    const int minutes = m.captured(10).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
  }
  QDateTime result(date, time, Qt::UTC);
  result = result.addSecs(-offset);
  if (!isWritable(result)) return std::nullopt;
  return result;
}

double referenceSeconds(const QDateTime& when) {
  return double(referenceDate().msecsTo(when.toUTC())) / 1000.0;
}

std::optional<QDateTime> fromReferenceSeconds(double seconds) {
  // About 63.5 billion seconds separate the reference date from either end
  // of the years 1 to 9999; anything far beyond is refused before the cast,
  // which could not hold it.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
  const QDateTime result =
      referenceDate().addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
  if (!isWritable(result)) return std::nullopt;
  return result;
}

QDateTime nowWholeSeconds() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

}  // namespace korvantis
