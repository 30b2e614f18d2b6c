#include "ui/window/appearance.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationName(QStringLiteral("Korvantis"));
  QApplication::setApplicationVersion(QStringLiteral(KORVANTIS_VERSION));
  korvantis::applyDarkAppearance(app);

  korvantis::SkeletonWindow window;
  window.show();
  return QApplication::exec();
}
