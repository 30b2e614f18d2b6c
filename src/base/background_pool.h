#pragma once
// The threads that do the program's own background work: parsing and
// searching long texts, reading and writing files, letting large values go.
// Kept apart from Qt's global pool, which the window's painting waits on for
// its parallel fills: work of seconds there held the window's paint.
#include <QThreadPool>

namespace korvantis {

inline QThreadPool& backgroundPool() {
  static QThreadPool pool;
  return pool;
}

}  // namespace korvantis
