#include "stream_text_buffer.h"

#include "artifacts/text_lines.h"
#include "base/text.h"

namespace korvantis {

void StreamTextBuffer::append(const QString& text) {
  if (!text.isEmpty()) append(text, clusterCount(text));
}

void StreamTextBuffer::append(const QString& text, int clusters) {
  if (text.isEmpty()) return;
  // A cluster split between two chunks is counted once.
  const int added = clusters + (isEmpty() ? 0 : joinClusterDelta(text_, text));
  if (head_ > 0 && head_ * 2 > text_.size()) {
    text_.remove(0, head_);
    head_ = 0;
  }
  text_ += text;
  count_ += added;
}

QString StreamTextBuffer::takeFront(int n) {
  if (isEmpty() || n <= 0) return QString();
  if (n >= count_) return takeAll();
  const qsizetype end = graphemeSpanEnd(text_, head_, n);
  QString piece = text_.mid(head_, end - head_);
  head_ = end;
  count_ -= n;
  if (isEmpty()) clear();
  return piece;
}

QString StreamTextBuffer::takeAll() {
  QString all = text();
  clear();
  return all;
}

void StreamTextBuffer::clear() {
  text_.clear();
  head_ = 0;
  count_ = 0;
}

}  // namespace korvantis
