/*
 * Converts dates between QDateTime, ISO 8601 text and seconds counted from 1 January 2001 UTC, and
 * formats them for display. Both conversions back to a date give UTC and return nothing unless the
 * result falls in the years 1 to 9999. Text of the two expected lengths is first read digit by
 * digit, and what that does not take goes to a regular expression; both routes end in
 * dateFromFields, so the range checks are the same. The text form holds whole seconds, while the
 * seconds count keeps milliseconds.
 */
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
  const QDateTime utc = when.toUTC();
  int year = 0, month = 0, day = 0;
  utc.date().getDate(&year, &month, &day);  // the calendar worked out once
  if (!utc.isValid() || year < 1000 || year > 9999)
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
  // Four-digit years by hand: what the format above gives for them.
  const QTime time = utc.time();
  QString text(20, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  // Writes the digits from the right, padded with zeros, then the separator: put(7, 2, ':') gives
  // "07:". The six calls write 14 digits and 6 separators, exactly the 20 characters allocated.
  const auto put = [&](int value, int digits, char16_t after) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[i] = char16_t('0' + value % 10);
    out[digits] = after;
    out += digits + 1;
  };
  put(year, 4, '-');
  put(month, 2, '-');
  put(day, 2, 'T');
  put(time.hour(), 2, ':');
  put(time.minute(), 2, ':');
  put(time.second(), 2, 'Z');
  return text;
}

namespace {

// The date from the fields of its text, offset in seconds east of UTC.
std::optional<QDateTime> dateFromFields(int year, int month, int day, int hour, int minute,
                                        int second, std::optional<std::pair<int, int>> offset,
                                        bool west) {
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int seconds = 0;
  if (offset) {
    const auto [hours, minutes] = *offset;
    if (hours > 23 || minutes > 59) return std::nullopt;
    seconds = (hours * 3600 + minutes * 60) * (west ? -1 : 1);
  }
  QDateTime result(date, time, Qt::UTC);
  // A zone east of UTC is ahead of it, so its offset is subtracted: 12:00:00+02:00 gives 7200
  // seconds and becomes 10:00:00 UTC.
  result = result.addSecs(-seconds);
  // Checked after the shift, which can cross the limit: 0001-01-01T00:00:00+01:00 lands before
  // year 1 and is refused.
  if (!isWritable(result)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<QDateTime> parseIsoDate(const QString& text) {
  // Text with ASCII digits in the places of the shape below, read by hand.
  const qsizetype size = text.size();
  if (size == 20 || size == 25) {
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    const auto number = [&](qsizetype from, int digits) {
      int value = 0;
      for (int i = 0; i < digits; ++i) {
        const char16_t d = c[from + i];
        // -1 marks a character that is not an ASCII digit, so the checks below can tell it from a
        // real zero.
        if (d < '0' || d > '9') return -1;
        value = value * 10 + (d - '0');
      }
      return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const bool fields = c[4] == '-' && c[7] == '-' && c[10] == 'T' && c[13] == ':' &&
                        c[16] == ':' && year >= 0 && month >= 0 && day >= 0 && hour >= 0 &&
                        minute >= 0 && second >= 0;
    if (fields && size == 20 && c[19] == 'Z')
      return dateFromFields(year, month, day, hour, minute, second, std::nullopt, false);
    if (fields && size == 25 && (c[19] == '+' || c[19] == '-') && c[22] == ':') {
      const int hours = number(20, 2), minutes = number(23, 2);
      if (hours >= 0 && minutes >= 0)
        return dateFromFields(year, month, day, hour, minute, second, std::pair{hours, minutes},
                              c[19] == '-');
    }
  }
  static const QRegularExpression shape(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
  const auto m = shape.match(text);
  if (!m.hasMatch()) return std::nullopt;
  std::optional<std::pair<int, int>> offset;
  // Group 7 is the whole zone, 8 its sign, 9 and 10 its hours and minutes. With Z the last three
  // are empty, so west comes out false.
  if (m.captured(7) != QLatin1String("Z")) offset = std::pair{m.captured(9).toInt(), m.captured(10).toInt()};
  return dateFromFields(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                        offset, m.captured(8) == QLatin1String("-"));
}

double referenceSeconds(const QDateTime& when) {
  return double(referenceDate().msecsTo(when.toUTC())) / 1000.0;
}

std::optional<QDateTime> fromReferenceSeconds(double seconds) {
  // About 63.5 billion seconds separate the reference date from either end
  // of the years 1 to 9999; anything far beyond is refused before the cast,
  // which could not hold it.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return std::nullopt;
  // The cast cuts toward zero, so the half takes the sign of the value to round to the nearest
  // millisecond: -0.0006 gives -0.6, then -1.1, then -1.
  const QDateTime result =
      referenceDate().addMSecs(qint64(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
  if (!isWritable(result)) return std::nullopt;
  return result;
}

QDateTime nowWholeSeconds() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Dropping the milliseconds lets the value come back equal from isoDateText and parseIsoDate,
  // whose text has none.
  return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

// Edits the locale's own pattern instead of fixing one: "h:mm:ss AP" loses both s and the colon
// before them and becomes "h:mm AP".
QString shortTimeText(const QTime& time, const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // The seconds, with the separator before them; quoted text stays.
  QString kept;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format.at(i);
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || c != QLatin1Char('s')) {
      kept += c;
      continue;
    }
    while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('s')) ++i;
    if (!kept.isEmpty() && !kept.back().isLetter() && !kept.back().isSpace() && kept.back() != QLatin1Char('\''))
      kept.chop(1);
  }
  return locale.toString(time, kept.trimmed());
}

QString dateAndShortTimeText(const QDateTime& when, const QLocale& locale) {
  const QDateTime local = when.toLocalTime();
  // The order day, month, year is fixed here; the locale supplies the month's name.
  return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
         shortTimeText(local.time(), locale);
}

}  // namespace korvantis
