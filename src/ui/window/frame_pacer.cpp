/*
 * Filters the watched window's update requests: one that comes too early is swallowed, and a
 * single-shot timer later posts a replacement, which passes through the same filter. Switching
 * windows or destroying the pacer posts a held request at once, so the window is not left waiting
 * for it.
 */
#include "frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

namespace korvantis {

FramePacer::FramePacer(QObject* parent) : QObject(parent) {
  due_.setSingleShot(true);
  due_.setTimerType(Qt::PreciseTimer);
  connect(&due_, &QTimer::timeout, this, [this] { askAgain(); });
  since_.start();
}

FramePacer::~FramePacer() { release(); }

void FramePacer::watch(QWidget* window) {
  if (window == window_) return;
  // Comes before window_ changes, because the held request is posted to window_.
  release();
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
  if (due_.isActive()) return true;  // the flush due takes this one in
  const qint64 now = since_.elapsed();
  const bool asked = std::exchange(asked_, false);
  if (last_ >= 0 && now - last_ < kFrameMs) {
    // With the last flush at 100 ms and a request at 106 ms, the timer runs for 10 ms.
    due_.start(int(kFrameMs - (now - last_)));
    return true;
  }
  if (ownTurn_ && !asked) {
    // A timer of the next turn asks again: the work of this turn ends first.
    due_.start(0);
    return true;
  }
  last_ = now;
  return false;
}

void FramePacer::askAgain() {
  if (!window_) return;
  asked_ = true;
  QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void FramePacer::release() {
  if (!due_.isActive()) return;
  due_.stop();
  askAgain();
}

}  // namespace korvantis
