#pragma once
// The one table of colours and the one table of text styles that the cards,
// code views and the artifact centre draw with. No view writes a colour or a
// font of its own; it names an entry here.
#include <QColor>
#include <QFont>

namespace korvantis {

// An opaque sRGB colour from components on a 0…1 scale.
QColor paletteColor(double red, double green, double blue);
// An opaque grey of the given level (0 black … 1 white).
QColor paletteGray(double white);
// The colour with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

namespace theme {

QColor indigo();          // 0.388, 0.4, 0.945
QColor cyan();            // 0.024, 0.714, 0.831
QColor accentOrange();    // 0.851, 0.467, 0.024
QColor red();             // 0.937, 0.267, 0.267
QColor green();           // 0.133, 0.773, 0.369
QColor violet();          // 0.659, 0.333, 0.969
QColor grey();            // 0.443, 0.443, 0.478
QColor cardBackground();  // 0.082, 0.086, 0.118
QColor nearBlack();       // 0.04, 0.043, 0.059
QColor rule();            // 0.118, 0.125, 0.188
QColor white();

}  // namespace theme

// Colour classes of highlighted code, in the order of the code palette.
enum class SyntaxColor : quint8 {
  plain,
  keyword,
  string,
  comment,
  number,
  type,
  function,
  builtin,
  decorator,
  property,
};
QColor syntaxColor(SyntaxColor color);

// Text styles of the platform, mapped to fonts once here. Sizes are pixels.
enum class TextStyle { headline, subheadline, body, callout, caption, caption2 };
QFont textStyleFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The monospaced system font at a pixel size.
QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);

}  // namespace korvantis
