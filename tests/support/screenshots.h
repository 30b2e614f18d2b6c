#pragma once
// Screen tests save what they looked at, to be looked at by a person, when
// KORVANTIS_SCREENSHOT_DIR names a folder.
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace korvantis::test {

inline void saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace korvantis::test
