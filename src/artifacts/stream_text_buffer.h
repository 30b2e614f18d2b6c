#pragma once
// A queue of text taken from the front in whole grapheme clusters. Keeps
// its length in clusters as text comes and goes, and takes from the front
// without moving the rest, so a large backlog costs nothing per take.
#include <QString>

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

  bool isEmpty() const { return head_ >= text_.size(); }
  // Length in grapheme clusters.
  int graphemeCount() const { return count_; }
  QString text() const { return text_.mid(head_); }

 private:
  QString text_;
  qsizetype head_ = 0;
  int count_ = 0;
};

}  // namespace korvantis
