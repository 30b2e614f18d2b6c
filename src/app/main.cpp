#include "orchestration/app_view_model.h"
#include "preview/live_preview_window.h"
#include "preview/preview_window_controller.h"
#include "process/service_provider.h"
#include "process/terminal_view.h"
#include "ui/window/appearance.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationVersion(QStringLiteral(KORVANTIS_VERSION));
  korvantis::applyDarkAppearance(app);
  korvantis::LivePreviewWindow::install(korvantis::PreviewWindowController::shared());

  // Until the main window exists, its main area shows the embedded terminal.
  korvantis::AppViewModel viewModel(korvantis::ServiceProvider::live());
  korvantis::SkeletonWindow window;
  window.setMainArea(new korvantis::TerminalView(&viewModel));
  window.show();
  return QApplication::exec();
}
