/*
 * Splits a line of UTF-16 terminal text into rows of a given column count. One walk over the code
 * points adds up cell widths and reports each offset where a new row begins; listing the starts
 * and counting the rows both run that walk, so they agree on the breaks. Widths come from the
 * Unicode category and a sorted range table, and nothing is kept between calls.
 */
#include "terminal_screen_rows.h"

#include <QChar>
#include <algorithm>

namespace korvantis {

namespace {

// Both ends are inclusive. The table must stay sorted and without overlaps, because the lookup is
// a binary search.
struct Range {
  char32_t first, last;
};

// Characters that take two cells: the wide and full-width East Asian scripts
// and the emoji shown as pictures by default.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool isWide(char32_t c) {
  // Finds the first range that starts after c, so only the one before it can hold c. For 0x303F
  // that is 0x2E80 to 0x303E, which ends too early: not wide.
  const auto it = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                   [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kWide) && c <= std::prev(it)->last;
}

// Walks the line's code points, calling `rowStart(offset)` at each row after
// the first; returns the number of rows.
template <typename F>
qsizetype walkRows(QStringView text, int columns, F rowStart) {
  columns = std::max(1, columns);
  qsizetype rows = 1;
  int cells = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size;) {
    const char16_t u = text[i].unicode();
    int width;
    qsizetype step = 1;
    if (u >= 0x20 && u < 0x7F) {
      width = 1;
    } else if (u == u'\t') {
      // From cell 5 a tab takes 3 cells, up to the stop at 8.
      width = kTerminalTabWidth - cells % kTerminalTabWidth;
      if (cells + width > columns && cells < columns) width = columns - cells;  // a tab never breaks a row
    } else {
      char32_t c = u;
      // A surrogate without its partner is measured by itself and advances one unit.
      if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
        c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
        step = 2;
      }
      width = terminalCellWidth(c);
    }
    // Without the test for cells > 0, a wide character in a one-column row would start an empty
    // row before itself. Zero-width marks stay on a full row with the character they follow.
    if (width > 0 && cells + width > columns && cells > 0) {
      rowStart(i);
      ++rows;
      cells = 0;
      // The tab was measured from the old row's position; on the new row it starts at cell 0.
      if (u == u'\t') width = std::min(kTerminalTabWidth, columns);
    }
    cells += width;
    i += step;
  }
  return rows;
}

}  // namespace

int terminalCellWidth(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;  // control characters
  if (c < 0x300) return c == 0xAD ? 0 : 1;
  switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
      return 0;
    default:
      break;
  }
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the syllable
  return isWide(c) ? 2 : 1;
}

QList<qsizetype> terminalRowStarts(QStringView text, int columns) {
  QList<qsizetype> starts{0};
  walkRows(text, columns, [&](qsizetype at) { starts.append(at); });
  return starts;
}

qsizetype terminalRowCount(QStringView text, int columns) {
  // Lines no longer than a row of single cells need no walk.
  if (text.size() <= columns) {
    // Units equal cells only for printable ASCII: 40 ideographs fit 60 units but need 80 cells, so
    // two rows.
    bool plain = true;
    for (QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 0x20 || u >= 0x7F) {
        plain = false;
        break;
      }
    }
    if (plain) return 1;
  }
  return walkRows(text, columns, [](qsizetype) {});
}

}  // namespace korvantis
