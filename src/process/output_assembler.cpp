#include "output_assembler.h"

#include <QThreadPool>

namespace korvantis {

namespace {

// Threads for decoding process output; separate from the global pool so that
// long computations elsewhere never hold up a child's output.
QThreadPool& decodingPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(4);
    return p;
  }();
  return *pool;
}

}  // namespace

OutputAssembler::OutputAssembler(ProcessOutputHandler onOutput) : onOutput_(std::move(onOutput)) {}

void OutputAssembler::append(QByteArray bytes, bool isStderr) {
  if (bytes.isEmpty() || dropping_.load()) return;
  Item item;
  item.bytes = std::move(bytes);
  item.isStderr = isStderr;
  enqueue(std::move(item));
}

void OutputAssembler::finish(std::function<void(QString, QString)> done) {
  Item item;
  item.kind = Item::Kind::finish;
  item.finished = std::move(done);
  enqueue(std::move(item));
}

void OutputAssembler::stop(std::function<void()> done) {
  dropping_.store(true);
  Item item;
  item.kind = Item::Kind::stop;
  item.stopped = std::move(done);
  enqueue(std::move(item));
}

void OutputAssembler::enqueue(Item item) {
  {
    QMutexLocker lock(&mutex_);
    queue_.push_back(std::move(item));
    if (draining_) return;
    draining_ = true;
  }
  decodingPool().start([self = shared_from_this()] { self->drain(); });
}

void OutputAssembler::drain() {
  for (;;) {
    Item item;
    {
      QMutexLocker lock(&mutex_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    switch (item.kind) {
      case Item::Kind::data:
        if (!stopped_ && !dropping_.load()) decode(item.bytes, item.isStderr);
        break;
      case Item::Kind::finish:
        if (!stopped_) {
          // An unfinished character at the end of a stream becomes U+FFFD.
          for (bool isStderr : {false, true}) {
            const QString rest = (isStderr ? stderrDecoder_ : stdoutDecoder_).finish();
            if (rest.isEmpty()) continue;
            (isStderr ? stderr_ : stdout_) += rest;
            if (onOutput_) onOutput_(rest, isStderr);
          }
        }
        onOutput_ = nullptr;
        item.finished(std::move(stdout_), std::move(stderr_));
        break;
      case Item::Kind::stop:
        stopped_ = true;
        onOutput_ = nullptr;
        stdout_.clear();
        stderr_.clear();
        item.stopped();
        break;
    }
  }
}

void OutputAssembler::decode(const QByteArray& bytes, bool isStderr) {
  QString& text = isStderr ? stderr_ : stdout_;
  const qsizetype added = (isStderr ? stderrDecoder_ : stdoutDecoder_).appendTo(text, bytes);
  if (added > 0 && onOutput_)
    onOutput_(QString(text.constData() + text.size() - added, added), isStderr);
}

}  // namespace korvantis
