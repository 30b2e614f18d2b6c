#pragma once
// Lets a large value go on a worker thread. A parsed long text is made of
// hundreds of thousands of small allocations: freeing them held the window's
// thread for hundreds of milliseconds where a view over it went away.
#include "base/background_pool.h"
#include "base/thread_priority.h"

#include <QThreadPool>
#include <memory>
#include <utility>

namespace korvantis {

template <typename T>
void disposeOffThread(T value) {
  auto held = std::make_shared<T>(std::move(value));
  backgroundPool().start([held]() mutable {
    runThisThreadInBackground(kAwaitedWorkNiceSteps);
    held.reset();
  });
}

}  // namespace korvantis
