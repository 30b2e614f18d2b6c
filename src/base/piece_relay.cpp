/*
 * Gathers pieces under a mutex and delivers them joined on the context's thread. The first piece
 * posts a take; each take that finds text books another on the next frame step, and one that finds
 * none ends the chain.
 */
#include "piece_relay.h"

#include "base/frame_step.h"

#include <QCoreApplication>
#include <utility>

namespace korvantis {

PieceRelay::PieceRelay(Clock& clock, QObject* context, std::function<void(const QString&)> take)
    : clock_(clock), context_(context), take_(std::move(take)) {}

std::shared_ptr<PieceRelay> PieceRelay::make(Clock& clock, QObject* context,
                                             std::function<void(const QString&)> take) {
  std::shared_ptr<PieceRelay> relay(new PieceRelay(clock, context, std::move(take)));
  // Held weakly, so the relay does not keep itself alive.
  relay->self_ = relay;
  return relay;
}

void PieceRelay::hand(const QString& piece) {
  if (piece.isEmpty()) return;
  {
    const std::lock_guard lock(mutex_);
    waiting_.append(piece);
    // While a take is booked, appending is enough: that take will find the piece.
    if (std::exchange(booked_, true)) return;
  }
  QMetaObject::invokeMethod(
      context_.data(), [relay = self_.lock()] { takeWaiting(relay); }, Qt::QueuedConnection);
}

void PieceRelay::flush() {
  if (!context_) return;
  // This runs every queued call waiting for the context, not just the relay's.
  QCoreApplication::sendPostedEvents(context_.data(), QEvent::MetaCall);
  takeWaiting(self_.lock());
}

void PieceRelay::takeWaiting(const std::shared_ptr<PieceRelay>& relay) {
  QString text;
  {
    const std::lock_guard lock(relay->mutex_);
    text.swap(relay->waiting_);
    // Nothing came since the last take: the next piece is posted at once.
    if (text.isEmpty()) {
      relay->booked_ = false;
      return;
    }
  }
  if (!relay->context_) return;
  // Called with the mutex released, so other threads can go on handing pieces over.
  relay->take_(text);
  // What comes meanwhile is taken at the next step.
  if (relay->context_)
    FrameStep::of(relay->clock_).next(relay->context_.data(), [relay] { takeWaiting(relay); });
}

}  // namespace korvantis
