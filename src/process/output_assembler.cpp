/*
 * Each stream has its own decoder and text, so bytes of one stream arriving between two halves of
 * the other's character do not disturb it.
 */
#include "output_assembler.h"

namespace korvantis {

OutputAssembler::OutputAssembler(ProcessOutputHandler onOutput) : onOutput_(std::move(onOutput)) {}

void OutputAssembler::append(const QByteArray& bytes, bool isStderr) {
  if (over_ || bytes.isEmpty()) return;
  QString& text = isStderr ? stderr_ : stdout_;
  const qsizetype added = (isStderr ? stderrDecoder_ : stdoutDecoder_).appendTo(text, bytes);
  // A read that only begins a character may add nothing, and the handler is not called. Otherwise
  // it gets just the new tail: 3 units added to make 10 are units 7 to 9.
  if (added > 0 && onOutput_)
    onOutput_(QString(text.constData() + text.size() - added, added), isStderr);
}

std::pair<QString, QString> OutputAssembler::finish() {
  if (over_) return {};
  for (bool isStderr : {false, true}) {
    const QString rest = (isStderr ? stderrDecoder_ : stdoutDecoder_).finish();
    if (rest.isEmpty()) continue;
    (isStderr ? stderr_ : stdout_) += rest;
    if (onOutput_) onOutput_(rest, isStderr);
  }
  over_ = true;
  onOutput_ = nullptr;
  return {std::move(stdout_), std::move(stderr_)};
}

void OutputAssembler::stop() {
  over_ = true;
  onOutput_ = nullptr;
  stdout_.clear();
  stderr_.clear();
}

}  // namespace korvantis
