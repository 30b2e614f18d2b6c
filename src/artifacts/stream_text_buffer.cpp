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
  int added = clusters;
  if (!isEmpty()) {
    const QStringView last = chunks_.size() == 1 ? QStringView(chunks_.back()).sliced(head_) : QStringView(chunks_.back());
    added += joinClusterDelta(last, text);
  }
  chunks_.push_back(text);
  count_ += added;
}

QString StreamTextBuffer::takeFront(int n) {
  if (isEmpty() || n <= 0) return QString();
  if (n >= count_) return takeAll();
  count_ -= n;
  QString piece;
  while (n > 0 && !chunks_.empty()) {
    const QString& front = chunks_.front();
    const qsizetype end = graphemeSpanEnd(front, head_, n);
    if (end < front.size()) {
      piece += QStringView(front).sliced(head_, end - head_);
      head_ = end;
      return piece;
    }
    // The take reaches the end of the front chunk: its rest goes whole,
    // unless a cluster goes on into the next chunk; the two are then joined
    // (rarely: a cluster cut by the chunks' border) and the take goes on.
    const QStringView rest = QStringView(front).sliced(head_);
    if (chunks_.size() > 1 && joinClusterDelta(rest, chunks_[1]) != 0) {
      QString joined = rest.toString();
      joined += chunks_[1];
      chunks_.pop_front();
      chunks_.front() = std::move(joined);
      head_ = 0;
      continue;
    }
    n -= clusterCount(rest);
    piece += rest;
    chunks_.pop_front();
    head_ = 0;
  }
  return piece;
}

QString StreamTextBuffer::text() const {
  if (isEmpty()) return QString();
  // One chunk taken from its start: the chunk itself, not a copy.
  if (chunks_.size() == 1 && head_ == 0) return chunks_.front();
  qsizetype size = -head_;
  for (const QString& chunk : chunks_) size += chunk.size();
  QString all;
  all.reserve(size);
  all += QStringView(chunks_.front()).sliced(head_);
  for (auto it = std::next(chunks_.cbegin()); it != chunks_.cend(); ++it) all += *it;
  return all;
}

QString StreamTextBuffer::takeAll() {
  QString all = text();
  clear();
  return all;
}

void StreamTextBuffer::clear() {
  chunks_.clear();
  head_ = 0;
  count_ = 0;
}

}  // namespace korvantis
