#pragma once
// Cooperative cancellation shared between the code that starts an operation
// and the operation itself. Copies share one flag. cancel() may be called from
// any thread; isCancelled() is cheap and thread-safe.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

namespace korvantis {

class CancelState : public QObject {
  Q_OBJECT
 public:
  std::atomic<bool> flag{false};
 Q_SIGNALS:
  void cancelled();
};

class CancelToken {
 public:
  CancelToken();

  void cancel() const;
  bool isCancelled() const;

  // Calls fn on the context object's thread once the token is cancelled. When
  // it is already cancelled, fn is queued at once. Disconnect with the result.
  QMetaObject::Connection onCancel(const QObject* context, std::function<void()> fn) const;

  // The object that emits cancelled(), for awaiting the signal directly.
  CancelState* state() const { return state_.get(); }

 private:
  std::shared_ptr<CancelState> state_;
};

}  // namespace korvantis
