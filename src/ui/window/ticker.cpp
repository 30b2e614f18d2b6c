/*
 * Builds a repeating tick from one-shot clock calls, scheduling the next one before onTick_ runs
 * so that a stop() made inside the callback still cancels it.
 */
#include "ticker.h"

namespace korvantis {

Ticker::Ticker(Clock* clock, qint64 intervalMs, std::function<void()> onTick, QObject* parent)
    : QObject(parent), clock_(clock), interval_(intervalMs), onTick_(std::move(onTick)) {}

Ticker::~Ticker() { stop(); }

void Ticker::start() {
  if (!pending_) schedule();
}

void Ticker::stop() {
  if (pending_) pending_->cancel();
  pending_.reset();
}

void Ticker::schedule() {
  pending_ = clock_->schedule(interval_, this, [this] {
    pending_.reset();
    schedule();
    onTick_();
  });
}

}  // namespace korvantis
