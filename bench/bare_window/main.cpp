// The bare window the program's start is compared with: a plain Qt widget
// window of the program's size, in a program that links Qt Widgets only.
// With KORVANTIS_BARE_LABEL set it also shows one line of text, in both of
// the program's scripts: the least that a window with text starts with (the
// font configuration, a font and its glyphs, the accessibility bridge that a
// label's text wakes).
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(1280, 820);
  if (qEnvironmentVariableIsSet("KORVANTIS_BARE_LABEL")) {
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Korvantis — агенты")));
  }
  window.show();
  return QApplication::exec();
}
