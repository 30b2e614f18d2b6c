#include "caret_rest.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextEdit>
#include <QWidget>

namespace korvantis {

CaretRest::CaretRest(Clock* clock, QObject* parent)
    : QObject(parent), clock_(clock), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
  lastInput_ = clock_->monotonicMs();
  qApp->installEventFilter(this);
  check();
}

CaretRest::~CaretRest() {
  if (check_) check_->cancel();
  setBlinking(true);
}

bool CaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
      lastInput_ = clock_->monotonicMs();
      if (resting_) {
        setBlinking(true);
        check();
      }
      break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

// Rests the caret when the last input is old enough, or looks again when it
// will be. Between inputs this runs once.
void CaretRest::check() {
  const qint64 left = lastInput_ + kRestAfterMs - clock_->monotonicMs();
  if (left <= 0) {
    setBlinking(false);
    return;
  }
  if (check_) check_->cancel();
  check_ = clock_->schedule(left, this, [this] { check(); });
}

void CaretRest::setBlinking(bool on) {
  if (resting_ == !on) return;
  resting_ = !on;
  // A text view's caret keeps the blink it had when the view got the focus:
  // the view with the focus is told again (line edits take the new blink at
  // their next focus).
  QGuiApplication::styleHints()->setCursorFlashTime(on ? flashTime_ : 0);
  QWidget* focused = QApplication::focusWidget();
  if (qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QTextEdit*>(focused)) {
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(focused, &out);
    QCoreApplication::sendEvent(focused, &in);
  }
}

}  // namespace korvantis
