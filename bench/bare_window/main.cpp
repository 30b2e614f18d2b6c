// The bare window the program's start is compared with: a plain Qt widget
// window of the program's size, in a program that links Qt Widgets only.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(1280, 820);
  window.show();
  return QApplication::exec();
}
