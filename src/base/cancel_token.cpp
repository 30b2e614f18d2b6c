/*
 * Shares one heap-held flag and signal among the copies of a token, so cancelling through one copy
 * is seen through the others.
 */
#include "cancel_token.h"

#include <QMetaObject>

namespace korvantis {

CancelToken::CancelToken() : state_(std::make_shared<CancelState>()) {}

void CancelToken::cancel() const {
  // exchange() returns the earlier value, so repeated calls emit the signal once.
  if (!state_->flag.exchange(true)) Q_EMIT state_->cancelled();
}

bool CancelToken::isCancelled() const { return state_->flag.load(); }

QMetaObject::Connection CancelToken::onCancel(const QObject* context,
                                              std::function<void()> fn) const {
  auto connection = QObject::connect(state_.get(), &CancelState::cancelled, context, fn,
                                     Qt::AutoConnection);
  // Checked after connecting, so a cancel that comes between is not missed.
  if (isCancelled()) {
    QObject::disconnect(connection);
    QMetaObject::invokeMethod(const_cast<QObject*>(context), fn, Qt::QueuedConnection);
    return {};
  }
  return connection;
}

}  // namespace korvantis
