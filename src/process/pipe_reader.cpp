#include "pipe_reader.h"

#include "base/thread_priority.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unordered_map>
#include <unistd.h>

namespace korvantis {

namespace {

// One wake-up reads at most this much from a pipe, so that a flood on one
// pipe leaves room for the others and for posted tasks.
constexpr qsizetype kMaxReadPerWake = qsizetype(4) * 1024 * 1024;
constexpr qsizetype kMinRead = 4096;
// Small reads that come quicker than this apart (a child that writes a line
// at a time, a hundred times a second) are taken a pause of this length
// apart, a few pieces at once: a wake-up costs more than the reading, and
// the window takes the pieces together at its frame steps anyway. A child
// that fills the pipe is read on at once, and one that writes now and then
// wakes the reader as it writes.
constexpr qsizetype kSmallRead = 16 * 1024;
constexpr auto kSmallReadPause = std::chrono::milliseconds(20);

}  // namespace

struct PipeReader::State {
  struct Pipe {
    FileDescriptor fd;
    Sink sink;
  };

  FileDescriptor poller;
  FileDescriptor wakeUp;
  std::atomic<quint64> nextId{1};
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  std::unordered_map<quint64, Pipe> pipes;  // the reader's thread only

  void run() {
    // Decoding a flood of output yields to the window's thread.
    runThisThreadInBackground();
    epoll_event events[32];
    std::chrono::steady_clock::time_point lastSmallRead;
    bool pausing = false;  // small reads come quickly: a pause, then what came meanwhile
    for (;;) {
      const int count = ::epoll_wait(poller.get(), events, 32, pausing ? 0 : -1);
      if (count < 0) continue;  // EINTR
      if (count == 0) {
        pausing = false;  // nothing came during the pause: waited for again
        continue;
      }
      qsizetype largest = -1;
      for (int i = 0; i < count; ++i) {
        if (events[i].data.u64 == 0) runTasks();
        else largest = std::max(largest, readPipe(events[i].data.u64));
      }
      if (largest < 0) continue;  // only tasks
      const auto now = std::chrono::steady_clock::now();
      const bool small = largest > 0 && largest < kSmallRead;
      pausing = small && (pausing || now - lastSmallRead < kSmallReadPause);
      if (small) lastSmallRead = now;
      if (pausing) std::this_thread::sleep_for(kSmallReadPause);
    }
  }

  void runTasks() {
    quint64 counter = 0;
    while (::read(wakeUp.get(), &counter, sizeof counter) < 0 && errno == EINTR) {
    }
    for (;;) {
      std::deque<std::function<void()>> batch;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        batch.swap(tasks);
      }
      for (auto& task : batch) task();
    }
  }

  // Reads what the pipe holds, up to the limit, in one read and hands it
  // on; what comes later wakes the loop again. The end of the pipe closes it.
  // Returns the bytes read (0 at the end or on a failure).
  qsizetype readPipe(quint64 id, qsizetype limit = kMaxReadPerWake) {
    const auto it = pipes.find(id);
    if (it == pipes.end()) return 0;
    const int fd = it->second.fd.get();
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) < 0) available = 0;
    QByteArray bytes(std::min(std::max<qsizetype>(available, kMinRead), limit), Qt::Uninitialized);
    ssize_t got = 0;
    do got = ::read(fd, bytes.data(), size_t(bytes.size()));
    while (got < 0 && errno == EINTR);
    if (got > 0) {
      bytes.resize(got);
      it->second.sink(std::move(bytes));
      return got;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) remove(id);
    return 0;
  }

  void remove(quint64 id) {
    const auto it = pipes.find(id);
    if (it == pipes.end()) return;
    ::epoll_ctl(poller.get(), EPOLL_CTL_DEL, it->second.fd.get(), nullptr);
    pipes.erase(it);  // closes the descriptor
  }

  void post(std::function<void()> task) {
    bool first = false;
    {
      std::lock_guard lock(mutex);
      first = tasks.empty();
      tasks.push_back(std::move(task));
    }
    if (!first) return;  // a wake-up is already on its way
    const quint64 one = 1;
    while (::write(wakeUp.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
};

PipeReader::PipeReader() : state_(new State) {
  state_->poller.reset(::epoll_create1(EPOLL_CLOEXEC));
  state_->wakeUp.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;
  ::epoll_ctl(state_->poller.get(), EPOLL_CTL_ADD, state_->wakeUp.get(), &event);
  std::thread thread([state = state_] { state->run(); });
  ::pthread_setname_np(thread.native_handle(), "pipe reader");
  thread.detach();
}

PipeReader& PipeReader::shared() {
  static PipeReader* reader = new PipeReader;  // its thread runs until the program ends
  return *reader;
}

quint64 PipeReader::watch(FileDescriptor fd, Sink sink) {
  const quint64 id = state_->nextId++;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  auto pipe = std::make_shared<State::Pipe>(State::Pipe{std::move(fd), std::move(sink)});
  state_->post([state = state_, id, pipe] {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    if (::epoll_ctl(state->poller.get(), EPOLL_CTL_ADD, pipe->fd.get(), &event) != 0) return;
    state->pipes.emplace(id, std::move(*pipe));
  });
  return id;
}

void PipeReader::post(std::function<void()> task) { state_->post(std::move(task)); }

void PipeReader::close(quint64 id, bool drain) {
  if (drain) {
    // What is in the pipe now, however much; a writer that goes on writing
    // is not waited for.
    int available = 0;
    const auto it = state_->pipes.find(id);
    if (it != state_->pipes.end() && ::ioctl(it->second.fd.get(), FIONREAD, &available) == 0 && available > 0)
      state_->readPipe(id, available);
  }
  state_->remove(id);
}

}  // namespace korvantis
