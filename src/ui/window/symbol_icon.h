#pragma once
// Icons by symbol name ("terminal.fill", "xmark", ...), drawn from the icon
// theme through one table, with one fallback icon for names it lacks. Where
// the theme has no fitting picture, the table names one of the program's own
// drawings, which are looked up like the theme's icons once
// addOwnSymbolDrawings has made them known.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>

namespace korvantis {

// The theme icon name for a symbol name; the fallback name when the table
// has no entry.
QString symbolIconName(const QString& symbolName);
// Every symbol name of the table, sorted.
QStringList symbolNames();
// Adds the folder of the program's own drawings to the icon lookup (as a
// place for icons outside the theme); done with the icon theme's set-up.
void addOwnSymbolDrawings();
// The theme's icon of the symbol (or the fallback icon). Its pictures and
// answers come from the file of setSymbolPixmapFile when an earlier start
// kept them; the theme is looked up only for the others.
QIcon symbolIcon(const QString& symbolName);
// The symbol's one-colour picture, `size` device pixels, for tinting.
QPixmap symbolShape(const QString& symbolName, const QSize& size);
// The symbol drawn in one colour (its shape, tinted), size × size pixels.
QPixmap symbolPixmap(const QString& symbolName, const QColor& color, int size);
// symbolIcon(symbolName).pixmap(size, size), drawn once like the tinted ones.
QPixmap symbolIconPixmap(const QString& symbolName, int size);
// A pixmap of a symbol drawn once by `draw` for each kind of drawing, colour
// and size, and kept while the icon theme stays.
QPixmap cachedSymbolPixmap(const QString& kind, const QString& symbolName, const QColor& color, int size,
                           const std::function<QPixmap()>& draw);

// Keeps the pixmaps of cachedSymbolPixmap and the symbol icons' answers in
// the file at `path` too, for the next start: read at the first pixmap asked
// for, written a little after new ones were drawn. The file holds only while
// the program, Qt and the icon theme stay the same. An empty path turns the
// file off. Either way what was kept in memory is forgotten.
void setSymbolPixmapFile(const QString& path);
// Writes the file now when pixmaps were drawn since it was read or written.
void saveSymbolPixmapFile();

}  // namespace korvantis
