#pragma once
// Terminal output waiting to be applied to the screen model, worked out as
// far as it can be without the text it goes onto.
#include "process/ansi_renderer.h"

namespace korvantis {

class TerminalScreenModel;

// Applied in this order: erase everything, erase the last line, delete up to
// `backspaces` code points of the last line, append `text`. Carriage returns
// and backspaces are resolved as they come, so `text` holds line breaks and
// printable output only; and once it is longer than the cap, its start is
// dropped, as the cap would cut it anyway.
class TerminalPendingEdit {
 public:
  TerminalPendingEdit(qsizetype capLength, qsizetype keptLength)
      : capLength_(capLength), keptLength_(keptLength) {}

  void append(const StyledText& chunk);
  void clear();
  bool isEmpty() const { return !clearAll && !eraseLastLine && backspaces == 0 && text.isEmpty(); }
  // Applies the edit to the model (the cap included) and empties it.
  void applyTo(TerminalScreenModel& model);

  bool clearAll = false;
  bool eraseLastLine = false;
  int backspaces = 0;
  StyledText text;

 private:
  void applyControlCharacters(const StyledText& chunk);
  void carriageReturn();
  void backspace();

  qsizetype capLength_;
  qsizetype keptLength_;
};

}  // namespace korvantis
