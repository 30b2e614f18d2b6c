#pragma once
// Hands what a worker made to an object on its own thread, always from that
// thread's event loop. A continuation attached with a context object runs at
// once, on the stack of the call that attaches it, when the work is already
// done by then: a handler that changes what that call is still using (the
// table that holds the very future, a flag it sets after) goes wrong there,
// up to a lock taken on a future that is gone.
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <type_traits>

namespace korvantis {

// `handler` gets the future (when it takes one) or its result; a canceled
// future, or one that failed, calls nothing.
template <typename T, typename Handler>
void afterFuture(QFuture<T> future, QObject* context, Handler handler) {
  future.then(QtFuture::Launch::Sync,
              [context = QPointer<QObject>(context), handler = std::move(handler)](QFuture<T> done) mutable {
                if (!context || done.isCanceled()) return;
                if constexpr (!std::is_void_v<T>)
                  if (done.resultCount() == 0) return;
                QMetaObject::invokeMethod(
                    context.data(),
                    [handler = std::move(handler), done = std::move(done)]() mutable {
                      if constexpr (std::is_invocable_v<Handler&, QFuture<T>>)
                        handler(std::move(done));
                      else if constexpr (std::is_void_v<T>)
                        handler();
                      else
                        handler(done.takeResult());
                    },
                    Qt::QueuedConnection);
              });
}

}  // namespace korvantis
