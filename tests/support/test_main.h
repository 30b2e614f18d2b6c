#pragma once
// Runs a coroutine to its end inside a test (the event loop keeps turning).
#include <QCoroTask>

namespace korvantis::test {

template <typename T>
T await(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

}  // namespace korvantis::test
