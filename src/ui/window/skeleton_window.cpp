#include "skeleton_window.h"

#include "frame_pacer.h"

#include <QGuiApplication>
#include <QScreen>

namespace korvantis {

SkeletonWindow::SkeletonWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Korvantis"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight);
  auto* empty = new QWidget(this);
  empty->setObjectName(QStringLiteral("mainArea"));
  setCentralWidget(empty);
  // Streamed output, progress rings and the like each ask for a repaint at
  // every step of their own: the window paints them together, once a frame.
  (new FramePacer(this))->watch(this);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kDefaultWidth / 2, kDefaultHeight / 2));
  }
}

void SkeletonWindow::setMainArea(QWidget* widget) {
  widget->setObjectName(QStringLiteral("mainArea"));
  setCentralWidget(widget);
}

}  // namespace korvantis
