#pragma once
// The page a reply shows in the preview: its last fenced block whose body
// is not blank, when that block is a page (html, svg, jsx… or markup that
// reads as a page). A reply that streams grows at its end, so the scan
// keeps where it got to and looks only at what was added since.
#include <QString>
#include <optional>

namespace korvantis {

class PreviewPageScan {
 public:
  // The page of `text`. `goesOn` says that `text` is the text last scanned
  // with more added at its end; otherwise it is scanned from its start.
  std::optional<QString> pageOf(const QString& text, bool goesOn);
  // Scans `text` as pageOf does, without taking its page out.
  void follow(const QString& text, bool goesOn);

 private:
  struct Block {
    QString language;  // lower case
    qsizetype start = 0, end = 0;
  };
  // The last block; the closed ones are final, an open one (the text ends
  // inside it) is looked at again once more has come. Fence lines are told
  // as every reader of replies tells them (isFenceLine).
  std::optional<Block> scan(const QString& text);

  qsizetype from_ = 0;         // the start of the first line not read whole yet
  std::optional<Block> open_;  // the block that the lines read so far end inside
  std::optional<Block> closed_;  // the last closed block with a body
};

}  // namespace korvantis
