#include "artifacts/user_file_temporaries.h"
#include "base/memory.h"
#include "integrations/desktop_screen_capture.h"
#include "model/app_support.h"
#include "model/crypto_library.h"
#include "orchestration/app_view_model.h"
#include "preview/live_preview_window.h"
#include "preview/preview_window_controller.h"
#include "process/service_provider.h"
#include "ui/window/appearance.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/single_instance.h"
#include "ui/window/symbol_icon.h"

#include <QApplication>
#include <QStandardPaths>
#include <memory>
#include <utility>

int main(int argc, char* argv[]) {
  korvantis::tuneAllocator();
  // Before anything uses the cipher library, QtNetwork's TLS included.
  korvantis::initCryptoLibrary();
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationVersion(QStringLiteral(KORVANTIS_VERSION));
  // One copy per data folder: a later start brings the running window forward and ends here.
  if (!korvantis::SingleInstance::claim()) return 0;
  // Before any store or setting is read: what saves cut short by a kill
  // left is cleared, and a settings file that does not read is set aside.
  korvantis::removeLeftoverTemporaries();
  korvantis::checkSettingsFile();
  // The window's close, SIGTERM and SIGINT all end through the quit handling.
  QApplication::setQuitOnLastWindowClosed(false);
  korvantis::applyDarkAppearance(app);
  // The tinted symbols drawn at the last start are read back, not drawn again.
  korvantis::setSymbolPixmapFile(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/symbol-pixmaps"));
  // What a write into the user's files left when the program was killed.
  korvantis::UserFileTemporaries::shared().removeLeftoversInBackground();
  korvantis::LivePreviewWindow previewWindow(korvantis::PreviewWindowController::shared());

  korvantis::AppViewModelEnvironment environment;
  environment.screenCapture = std::make_shared<korvantis::DesktopScreenCapture>();
  korvantis::AppViewModel viewModel(korvantis::ServiceProvider::live(), std::move(environment));
  korvantis::KorvantisApp korvantisApp(&viewModel);
  QObject::connect(&korvantisApp, &korvantis::KorvantisApp::readyToQuit, &app, &QCoreApplication::quit);
  korvantisApp.show();
  return QApplication::exec();
}
