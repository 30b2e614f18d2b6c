/*
 * Turns plain values into short texts for the window. Times are cut to whole seconds before they
 * are split into minutes and seconds; there is no step to hours. Nothing is kept between calls.
 */
#include "window_texts.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace korvantis {

// NaN and infinities give 0, since casting them to an integer is undefined. 59.9 gives 59.
qint64 wholeSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return qint64(std::trunc(seconds));
}

std::optional<QString> miniTaskElapsedText(const TaskItem& task) {
  if (!task.finishedAt) return std::nullopt;
  // A task without a start time counts from its creation.
  const QDateTime start = task.startedAt.value_or(task.createdAt);
  const double elapsed = double(start.msecsTo(*task.finishedAt)) / 1000.0;
  const qint64 s = wholeSeconds(elapsed);
  if (s < 60) return QStringLiteral("%1s").arg(s);
  return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
}

QString runningTimeShort(qint64 s) {
  if (s < 60) return QStringLiteral("%1s").arg(s);
  // Minutes run on past an hour: 3725 s reads "62:05".
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString runningTimeTimer(qint64 s, AppLanguage language) {
  if (s / 60 < 1) return QString::number(s) + bilingual(language, QStringLiteral("s"), QStringLiteral("с"));
  return runningTimeShort(s);
}

// cleanPath drops a closing slash, which would otherwise leave an empty name.
QString folderName(const QString& path) { return QFileInfo(QDir::cleanPath(path)).fileName(); }

QString statusBarModeLabel(bool teamFlowMode, bool orchestratedMode, bool autoRoute,
                           const std::optional<LocalAgent>& selectedAgent, AppLanguage language) {
  if (teamFlowMode) return QStringLiteral("Flow");
  if (orchestratedMode) return bilingual(language, QStringLiteral("Team"), QStringLiteral("Команда"));
  if (autoRoute) return QStringLiteral("Auto");
  if (selectedAgent) return selectedAgent->name;
  return QStringLiteral("—");
}

}  // namespace korvantis
