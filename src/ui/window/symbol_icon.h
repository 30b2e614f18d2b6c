#pragma once
// Icons by symbol name ("terminal.fill", "xmark", ...), drawn from the icon
// theme through one table, with one fallback icon for names it lacks.
#include <QIcon>
#include <QString>

namespace korvantis {

// The theme icon name for a symbol name; the fallback name when the table
// has no entry.
QString symbolIconName(const QString& symbolName);
QIcon symbolIcon(const QString& symbolName);

}  // namespace korvantis
