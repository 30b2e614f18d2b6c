#include "base/memory.h"
#include "integrations/desktop_screen_capture.h"
#include "orchestration/app_view_model.h"
#include "preview/live_preview_window.h"
#include "preview/preview_window_controller.h"
#include "process/service_provider.h"
#include "ui/window/appearance.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/symbol_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <thread>
#include <utility>

namespace {

// Calls `done` once: on the turn after the window's first expose (whose
// handling paints the first frame), or after five seconds when no frame
// comes (a window that is not shown).
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWindow* window, std::function<void()> done) : done_(std::move(done)) {
    if (window) window->installEventFilter(this);
    QTimer::singleShot(window ? 5000 : 0, this, [this] { finish(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void finish() {
    if (!done_) return;
    const std::function<void()> done = std::exchange(done_, nullptr);
    done();
  }
  std::function<void()> done_;
};

}  // namespace

int main(int argc, char* argv[]) {
  korvantis::tuneAllocator();
  // The heap that the window's start grows into (about 4 MiB with a large
  // session) is faulted in beside it.
  korvantis::faultInHeapAhead(4 << 20);
  // Reading the font configuration and the font caches is the largest single
  // step before the first paint, and the first label needs it. It runs beside
  // the start of the application, and is waited for before the window's
  // views are made (nothing before them looks up a font).
  std::thread fontConfiguration([] { FcInit(); });
  QApplication app(argc, argv);
  // Connecting to the session bus waits for the bus daemon's answers; the
  // first use (the accessibility bridge, at the first label) finds it made.
  std::thread sessionBus([] { QDBusConnection::sessionBus(); });
  QApplication::setOrganizationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationVersion(QStringLiteral(KORVANTIS_VERSION));
  // The window's close, SIGTERM and SIGINT all end through the quit handling.
  QApplication::setQuitOnLastWindowClosed(false);
  korvantis::applyDarkAppearance(app);
  // The tinted symbols drawn at the last start are read back, not drawn again.
  korvantis::setSymbolPixmapFile(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/symbol-pixmaps"));
  korvantis::LivePreviewWindow previewWindow(korvantis::PreviewWindowController::shared());

  korvantis::AppViewModelEnvironment environment;
  environment.screenCapture = std::make_shared<korvantis::DesktopScreenCapture>();
  korvantis::AppViewModel viewModel(korvantis::ServiceProvider::live(), std::move(environment));
  fontConfiguration.join();
  korvantis::KorvantisApp korvantisApp(&viewModel);
  QObject::connect(&korvantisApp, &korvantis::KorvantisApp::readyToQuit, &app, &QCoreApplication::quit);
  sessionBus.join();
  korvantisApp.show();
  // The start ends with the first frame.
  FirstFrameWatch firstFrame(korvantisApp.window()->windowHandle(), korvantis::endHeapFaultIn);
  return QApplication::exec();
}
