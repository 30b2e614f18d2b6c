#pragma once
// A queue of text taken from the front in whole grapheme clusters. Keeps
// its length in clusters as text comes and goes. The text is kept as the
// chunks it came in, shared with whoever gave them: a chunk appended costs
// nothing however long the queue is, and a take copies what it takes only
// (one long run of text, grown and cut at its front, was copied whole
// whenever it grew past its room or its taken front was dropped).
#include <QString>
#include <deque>

namespace korvantis {

class StreamTextBuffer {
 public:
  void append(const QString& text);
  // The same for a text whose length in clusters is known.
  void append(const QString& text, int clusters);
  // Takes up to n clusters from the front.
  QString takeFront(int n);
  QString takeAll();
  void clear();

  bool isEmpty() const { return chunks_.empty(); }
  // Length in grapheme clusters.
  int graphemeCount() const { return count_; }
  QString text() const;

 private:
  // Never an empty chunk; the front one is taken up to head_.
  std::deque<QString> chunks_;
  qsizetype head_ = 0;
  int count_ = 0;
};

}  // namespace korvantis
