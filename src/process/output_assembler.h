#pragma once
// The output side of one process run: decodes the bytes of both streams on a
// background thread, in arrival order, so that reading the pipes and decoding
// overlap and a flood of output never occupies the caller's thread. Hands
// each decoded chunk to the run's handler (one chunk at a time, never after
// the run has been stopped) and builds the final texts.
#include "process/process_runner.h"
#include "process/utf8_stream_decoder.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace korvantis {

class OutputAssembler : public std::enable_shared_from_this<OutputAssembler> {
 public:
  explicit OutputAssembler(ProcessOutputHandler onOutput);

  // Queues bytes read from one stream.
  void append(QByteArray bytes, bool isStderr);
  // After the last append: decodes what is queued, flushes an unfinished
  // character and calls `done` with both texts, on the background thread.
  void finish(std::function<void(QString stdoutText, QString stderrText)> done);
  // Drops queued and later output; calls `done` on the background thread once
  // no handler call can happen any more.
  void stop(std::function<void()> done);

 private:
  struct Item {
    enum class Kind { data, finish, stop } kind = Kind::data;
    QByteArray bytes;
    bool isStderr = false;
    std::function<void(QString, QString)> finished;
    std::function<void()> stopped;
  };
  void enqueue(Item item);
  void drain();
  void decode(const QByteArray& bytes, bool isStderr);

  QMutex mutex_;
  std::deque<Item> queue_;
  bool draining_ = false;
  std::atomic<bool> dropping_{false};

  // Touched only by the (single) drain in progress.
  ProcessOutputHandler onOutput_;
  Utf8StreamDecoder stdoutDecoder_;
  Utf8StreamDecoder stderrDecoder_;
  QString stdout_;
  QString stderr_;
  bool stopped_ = false;
};

}  // namespace korvantis
