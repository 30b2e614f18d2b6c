#pragma once
// The output side of one process run: decodes the bytes of both streams in
// the order they were read, hands each decoded chunk to the run's handler
// (never after the run has been stopped or finished) and builds the final
// texts. Not shared between threads: one thread at a time drives it (the
// pipe reader's).
#include "process/process_runner.h"
#include "process/utf8_stream_decoder.h"

#include <QByteArray>
#include <QString>
#include <utility>

namespace korvantis {

class OutputAssembler {
 public:
  explicit OutputAssembler(ProcessOutputHandler onOutput);

  // Decodes bytes read from one stream; nothing once stopped or finished.
  void append(const QByteArray& bytes, bool isStderr);
  // After the last append: flushes an unfinished character (as U+FFFD) and
  // gives both texts; the handler is not called any more.
  std::pair<QString, QString> finish();
  // Drops the texts and all later output; the handler is not called any more.
  void stop();

 private:
  ProcessOutputHandler onOutput_;
  Utf8StreamDecoder stdoutDecoder_;
  Utf8StreamDecoder stderrDecoder_;
  QString stdout_;
  QString stderr_;
  bool over_ = false;
};

}  // namespace korvantis
