#include "terminal_pty_reader.h"

#include "process/utf8_stream_decoder.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvantis {

namespace {

constexpr qsizetype kReadBufferSize = 4096;
// Reads taken in one round before the output is handed over.
constexpr int kReadsPerRound = 16;
// Text (UTF-16 units) waiting for the window's thread before reading pauses.
constexpr qsizetype kMaxWaiting = qsizetype(1) << 20;
// While output keeps coming, it is handed over at most this often (the view
// shows it once a frame anyway); output after a pause goes at once.
constexpr qint64 kHandOverGapMs = 8;
// How much below the window's thread the background threads run.
constexpr int kBackgroundNice = 4;

// Adds the output of one round to what waits: text joins the last part,
// unless it asks for a clear first.
void gather(QList<ANSIRendered>& into, ANSIRendered&& part) {
  if (part.text.isEmpty() && !part.clearRequested) return;
  if (!into.isEmpty() && !part.clearRequested) {
    into.last().text.append(part.text);
  } else {
    into.append(std::move(part));
  }
}

}  // namespace

void runBelowWindowPriority() {
  const pid_t thread = pid_t(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, id_t(thread));
  if (errno == 0) ::setpriority(PRIO_PROCESS, id_t(thread), current + kBackgroundNice);
}

struct PtyReader::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  QList<ANSIRendered> waiting;
  qsizetype waitingUnits = 0;
  bool finished = false;
  bool posted = false;  // a hand-over is on its way to the window's thread
  bool readerPaused = false;
  bool stop = false;
};

PtyReader::PtyReader(int fd, QObject* context, Deliver deliver)
    : fd_(fd),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([this, context, deliver = std::move(deliver)] { run(context, deliver); });
}

PtyReader::~PtyReader() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  const quint64 one = 1;
  if (wakeFd_ >= 0) {
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
  thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PtyReader::run(QObject* context, const Deliver& deliver) {
  runBelowWindowPriority();
  Utf8StreamDecoder decoder;
  ANSIRenderer renderer;
  char buffer[kReadBufferSize];
  const std::shared_ptr<Shared> shared = shared_;
  // Takes everything waiting, on the window's thread.
  const auto handOver = [shared, deliver] {
    QList<ANSIRendered> parts;
    bool finished, resume;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->stop) return;
      parts.swap(shared->waiting);
      shared->waitingUnits = 0;
      shared->posted = false;
      finished = shared->finished;
      shared->finished = false;
      resume = shared->readerPaused;
    }
    if (resume) shared->wake.notify_all();
    if (!parts.isEmpty() || finished) deliver(parts, finished);
  };
  QElapsedTimer clock;
  clock.start();
  qint64 lastHandOver = -kHandOverGapMs;
  bool unposted = false;  // output gathered but not yet asked to be taken
  bool finished = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->readerPaused = true;
      // Too much waits to be taken: wait for the hand-over on its way (one
      // not yet asked for is asked for below, within the gap).
      shared->wake.wait(lock, [&] {
        return shared->stop || shared->waitingUnits < kMaxWaiting || !shared->posted;
      });
      shared->readerPaused = false;
      if (shared->stop) return;
    }
    if (!finished) {
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      // Without an eventfd, stop is noticed by polling the flag.
      int timeout = wakeFd_ >= 0 ? -1 : 100;
      if (unposted) timeout = int(qBound(qint64(0), lastHandOver + kHandOverGapMs - clock.elapsed(), kHandOverGapMs));
      const int ready = ::poll(fds, wakeFd_ >= 0 ? 2 : 1, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0 && fds[1].revents) return;
      QList<ANSIRendered> round;
      qsizetype units = 0;
      for (int n = 0; ready > 0 && n < kReadsPerRound; ++n) {
        const ssize_t r = ::read(fd_, buffer, sizeof buffer);
        if (r > 0) {
          QString text;
          decoder.appendTo(text, QByteArrayView(buffer, r));
          ANSIRendered part = renderer.render(text);
          units += part.text.length();
          gather(round, std::move(part));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        finished = true;  // end of file, or the terminal has no other side any more
        ANSIRendered part = renderer.render(decoder.finish());
        part.text.append(renderer.finish().text);
        gather(round, std::move(part));
        break;
      }
      if (!round.isEmpty() || finished) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->stop) return;
        for (ANSIRendered& part : round) gather(shared->waiting, std::move(part));
        shared->waitingUnits += units;
        shared->finished = finished;
        unposted = true;
      }
    }
    if (!unposted || (!finished && clock.elapsed() - lastHandOver < kHandOverGapMs)) continue;
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      post = !shared->posted;
      shared->posted = true;
    }
    // A hand-over still on its way takes what was gathered since as well.
    if (post) QMetaObject::invokeMethod(context, handOver, Qt::QueuedConnection);
    lastHandOver = clock.elapsed();
    unposted = false;
    if (finished) return;
  }
}

}  // namespace korvantis
