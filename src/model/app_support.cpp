#include "app_support.h"

#include "base/paths.h"

namespace korvantis {

QString appSupportFileURL(const QString& name) { return dataFolder() + QLatin1Char('/') + name; }

std::unique_ptr<QSettings> openSettings() {
  return std::make_unique<QSettings>(QStringLiteral("Korvantis"), QStringLiteral("Korvantis"));
}

}  // namespace korvantis
