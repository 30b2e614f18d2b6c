#pragma once
// Icons by symbol name ("terminal.fill", "xmark", ...), drawn from the icon
// theme through one table, with one fallback icon for names it lacks.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <functional>

namespace korvantis {

// The theme icon name for a symbol name; the fallback name when the table
// has no entry.
QString symbolIconName(const QString& symbolName);
QIcon symbolIcon(const QString& symbolName);
// The symbol drawn in one colour (its shape, tinted), size × size pixels.
QPixmap symbolPixmap(const QString& symbolName, const QColor& color, int size);
// A pixmap of a symbol drawn once by `draw` for each kind of drawing, colour
// and size, and kept while the icon theme stays.
QPixmap cachedSymbolPixmap(const QString& kind, const QString& symbolName, const QColor& color, int size,
                           const std::function<QPixmap()>& draw);

}  // namespace korvantis
