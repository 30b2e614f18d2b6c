/*
 * Gives the whole application one fixed dark look: the Fusion style, a palette set role by role,
 * the program's font, and an icon theme whose search path is filled out before the theme is named.
 */
#include "appearance.h"

#include "artifacts/text_styles.h"
#include "symbol_icon.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>

namespace korvantis {

void applyDarkAppearance(QApplication& app) {
  // Fusion paints its controls from the palette, so the colours below take effect on widgets
  // everywhere; a native style may ignore many of them.
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette p;
  const QColor window(30, 30, 32), base(22, 22, 24), text(232, 232, 236), mid(60, 60, 66);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(38, 38, 42));
  p.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(44, 44, 48));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Mid, mid);
  p.setColor(QPalette::Highlight, QColor(10, 132, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor(140, 140, 148));
  p.setColor(QPalette::Link, QColor(64, 156, 255));
  // A colour set without a group goes to the active, inactive and disabled groups alike. These
  // greys must therefore come after the general ones, which would overwrite them.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 116));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 116));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 116));
  app.setPalette(p);
  // Widgets without a font of their own draw with the system face, as the
  // rest of the window does, and share its font engines.
  app.setFont(applicationFont());

  // The offscreen platform leaves the theme search path empty.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir :
       QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString icons = dir + QStringLiteral("/icons");
    // Directories already on the path keep their place, and none is listed twice.
    if (!paths.contains(icons)) paths << icons;
  }
  if (!paths.contains(QStringLiteral("/usr/share/icons"))) paths << QStringLiteral("/usr/share/icons");
  QIcon::setThemeSearchPaths(paths);
  QIcon::setThemeName(QStringLiteral("breeze-dark"));
  addOwnSymbolDrawings();
}

}  // namespace korvantis
