#pragma once
// The program's fonts by text style and by size: the system face (DejaVu
// Sans) and the monospaced face (DejaVu Sans Mono). Sizes are points, which
// the views take as device-independent pixels. Views take their fonts from
// here, never from literals of their own.
#include <QFont>

namespace korvantis {

enum class TextStyle { body, callout, caption, caption2, footnote, headline, subheadline };

// Screen fonts: the size is in device-independent pixels (rounded).
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double size, QFont::Weight weight = QFont::Normal);
// The application's default font, which widgets without a font of their own
// draw with: the system face at 12 px, the size the platform's default has.
QFont applicationFont();
// Fonts of printed documents (PDF): the size is in typographic points.
QFont printFont(double pointSize, QFont::Weight weight = QFont::Normal);
// A named style; `weight` overrides the style's own weight when given.
QFont textStyleFont(TextStyle style);
QFont textStyleFont(TextStyle style, QFont::Weight weight);

}  // namespace korvantis
