#pragma once
// How a line of terminal text breaks into rows of a given number of columns.
// Each character takes the cells it takes on a terminal: most one, wide East
// Asian characters and emoji two, combining marks and format characters
// none; a tab reaches the next multiple of eight. The breaks depend on the
// text and the number of columns only, so they are the same whichever thread
// works them out and whatever the fonts measure.
#include <QList>
#include <QStringView>

namespace korvantis {

// Cells the code point takes (a tab: see terminalRowStarts).
int terminalCellWidth(char32_t codePoint);

// Where each row of the line starts (the first is 0); at least one row.
QList<qsizetype> terminalRowStarts(QStringView text, int columns);

// The number of rows, without listing them.
qsizetype terminalRowCount(QStringView text, int columns);

inline constexpr int kTerminalTabWidth = 8;

}  // namespace korvantis
