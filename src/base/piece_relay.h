#pragma once
// Text that one thread produces in pieces (a child's output, read as it
// comes) and the main thread takes in. Each piece could be handed over on
// its own, but an agent may write a hundred times a second and the window
// shows about thirty steps (FrameStep): pieces that come while the main
// thread has not taken the earlier ones wait and go together. The first
// piece after a pause is posted at once; while pieces keep coming, what
// came meanwhile is taken at each step, with the step's other changes.
#include "base/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace korvantis {

class PieceRelay {
 public:
  // `take` runs on the context's thread with the text of the pieces that
  // came since the last take, in order; never after the context is gone.
  static std::shared_ptr<PieceRelay> make(Clock& clock, QObject* context, std::function<void(const QString&)> take);

  // Any thread.
  void hand(const QString& piece);
  // The context's thread: what is waiting is taken now, and also what was
  // already posted.
  void flush();

 private:
  PieceRelay(Clock& clock, QObject* context, std::function<void(const QString&)> take);
  static void takeWaiting(const std::shared_ptr<PieceRelay>& relay);

  Clock& clock_;
  QPointer<QObject> context_;
  std::function<void(const QString&)> take_;
  std::weak_ptr<PieceRelay> self_;
  std::mutex mutex_;
  QString waiting_;
  bool booked_ = false;  // a take is posted or booked on a step
};

}  // namespace korvantis
