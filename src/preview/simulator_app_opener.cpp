/*
 * Checks that the application path exists on disk, then passes it to QDesktopServices as a local
 * file URL; callers get no result either way.
 */
#include "simulator_app_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace korvantis {

namespace {

class DesktopSimulatorAppOpener : public SimulatorAppOpener {
 public:
  void open(const QString& applicationPath) override {
    if (!QFileInfo::exists(applicationPath)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(applicationPath));
  }
};

}  // namespace

std::shared_ptr<SimulatorAppOpener> makeDefaultSimulatorAppOpener() {
  return std::make_shared<DesktopSimulatorAppOpener>();
}

}  // namespace korvantis
