#pragma once
// The small progress ring of a running task: a faint track, an arc from the
// top growing clockwise, and a dot in the centre.
#include "base/clock.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace korvantis {

class CircularProgress : public QWidget {
  Q_OBJECT
 public:
  explicit CircularProgress(QWidget* parent = nullptr, Clock* clock = &Clock::system());
  // Clamped to 0…1; a change eases over 0.4 s while the ring is shown. The
  // arc is redrawn as it moves by a degree: a running task's progress creeps
  // on with every piece of output, and a change smaller than that is taken
  // in without an animation or a repaint. The easing moves at the clock's
  // slow frame steps, so the ring paints in the passes of the other views
  // that move then rather than at times of its own.
  void setProgress(double progress);
  static constexpr double kRedrawStep = 1.0 / 360;
  static constexpr qint64 kEaseMs = 400;
  void setColor(const QColor& color);
  double progress() const { return target_; }
  // The fraction of the circle the arc spans now.
  double shownProgress() const { return shown_; }
  bool isAnimating() const;
  QColor color() const { return color_; }
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The track and the centre dot, which only the size, the colour and the
  // pixel ratio change: a running task's ring is painted at every frame of
  // its arc's easing, and stroking its circles was most of that.
  const QPixmap& stillParts();
  void redraw();
  void easeStep();
  void stopEasing();

  QPixmap still_;
  QColor stillColor_;
  double target_ = 0;
  double shown_ = 0;
  double drawn_ = 0;  // the progress last asked to be drawn
  QColor color_;
  Clock* clock_;
  ScheduledCallHandle step_;  // the next step of the easing, while it eases
  double easeFrom_ = 0;
  qint64 easeStartMs_ = 0;
};

}  // namespace korvantis
