#pragma once
// Where the view of a long list was: the row at its top and how far into
// it, or the row whose end it kept at its bottom, or the list's end. A tab
// keeps it while the user is on another tab, and its new view shows that
// place again (LazyColumn::showPlace).
#include <QString>
#include <QtGlobal>

namespace korvantis {

struct ListPlace {
  enum class At {
    row,     // `offset` pixels into row `key` at the view's top
    rowEnd,  // the end of row `key` at the view's bottom, following it as it grows
    end,     // the list's end at the view's bottom, following it as it grows
  };
  At at = At::row;
  QString key;
  qint64 offset = 0;
  // The same place in a row that shows a part of itself (a long reply):
  // its part and how far into it (a part below 0: none).
  int part = -1;
  qint64 partOffset = 0;
  // How many of the newest items the list held, where it holds a window of
  // them (the chat's messages); 0 where it holds all.
  int window = 0;
  // The user moved the view there (rather than leaving it where it began).
  bool chosen = false;

  bool operator==(const ListPlace&) const = default;
};

}  // namespace korvantis
