/*
 * Turns literal component values into QColor objects, which callers get by name or by syntax
 * class. Two macros generate the accessors in Theme; each builds its colour through paletteColor
 * or paletteGray on the first call and returns copies of it afterwards. syntaxColor keeps nothing
 * and builds its colour again on each call.
 */
#include "theme.h"

namespace korvantis {

QColor paletteColor(double red, double green, double blue) {
  return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

QColor paletteGray(double white) { return paletteColor(white, white, white); }

// Works on a copy, so the colour passed in stays as it was. The alpha is replaced, not multiplied:
// 0.5 applied to a colour already at 0.5 gives 0.5, not 0.25.
QColor withOpacity(const QColor& color, double opacity) {
  QColor faded = color;
  faded.setAlphaF(float(opacity));
  return faded;
}

namespace Theme {

// The function-local static is initialised once, even when several threads make the first call
// together. Returning by value keeps callers from altering the stored colour.
#define KORVANTIS_COLOR(name, r, g, b)            \
  QColor name() {                                 \
    static const QColor c = paletteColor(r, g, b); \
    return c;                                     \
  }
#define KORVANTIS_GRAY(name, w)               \
  QColor name() {                             \
    static const QColor c = paletteGray(w);   \
    return c;                                 \
  }

// Each line defines a function that theme.h declares, so a new colour needs an entry in both
// places, and here it must stand before the macros are undefined.
KORVANTIS_GRAY(white, 1.0)
KORVANTIS_COLOR(indigo, 0.388, 0.4, 0.945)
KORVANTIS_COLOR(cyan, 0.024, 0.714, 0.831)
KORVANTIS_COLOR(accentOrange, 0.851, 0.467, 0.024)
KORVANTIS_COLOR(red, 0.937, 0.267, 0.267)
KORVANTIS_COLOR(green, 0.133, 0.773, 0.369)
KORVANTIS_COLOR(violet, 0.659, 0.333, 0.969)
KORVANTIS_COLOR(grey, 0.443, 0.443, 0.478)
KORVANTIS_COLOR(cardBackground, 0.082, 0.086, 0.118)
KORVANTIS_COLOR(nearBlack, 0.04, 0.043, 0.059)
KORVANTIS_COLOR(rule, 0.118, 0.125, 0.188)

KORVANTIS_COLOR(diffAddedBackground, 0.04, 0.16, 0.07)
KORVANTIS_COLOR(diffAddedGutter, 0.06, 0.20, 0.09)
KORVANTIS_COLOR(diffAddedText, 0.35, 0.90, 0.50)
KORVANTIS_COLOR(diffAddedAccent, 0.22, 0.72, 0.38)
KORVANTIS_COLOR(diffRemovedBackground, 0.17, 0.04, 0.04)
KORVANTIS_COLOR(diffRemovedGutter, 0.22, 0.06, 0.06)
KORVANTIS_COLOR(diffRemovedText, 0.96, 0.44, 0.44)
KORVANTIS_COLOR(diffRemovedAccent, 0.82, 0.26, 0.26)
KORVANTIS_COLOR(diffHunkBackground, 0.08, 0.10, 0.22)
KORVANTIS_COLOR(diffHunkText, 0.45, 0.56, 0.88)
KORVANTIS_COLOR(diffContextBackground, 0.05, 0.05, 0.08)
KORVANTIS_GRAY(diffContextText, 0.75)
KORVANTIS_COLOR(diffContextGutter, 0.07, 0.07, 0.10)
KORVANTIS_GRAY(diffLineNumber, 0.30)
KORVANTIS_GRAY(diffBorder, 0.14)
KORVANTIS_COLOR(diffHeaderBackground, 0.07, 0.07, 0.11)
KORVANTIS_GRAY(diffIconButton, 0.10)
KORVANTIS_COLOR(diffApplyCapsule, 0.12, 0.30, 0.14)
KORVANTIS_COLOR(diffRollbackCapsule, 0.35, 0.12, 0.12)
KORVANTIS_COLOR(gitDiffSheetBackground, 0.06, 0.06, 0.09)
KORVANTIS_GRAY(gitDiffMetaText, 0.40)

KORVANTIS_COLOR(exportTitle, 0.48, 0.58, 1.0)
KORVANTIS_GRAY(exportBody, 0.0)
KORVANTIS_COLOR(exportPageNumber, 0.557, 0.557, 0.576)

#undef KORVANTIS_COLOR
#undef KORVANTIS_GRAY

}  // namespace Theme

QColor syntaxColor(SyntaxColor color) {
  // Without a default label the compiler can warn when a new SyntaxColor has no case here.
  switch (color) {
    case SyntaxColor::plain: return paletteColor(0.88, 0.88, 0.92);
    case SyntaxColor::keyword: return paletteColor(0.74, 0.58, 0.98);
    case SyntaxColor::string: return paletteColor(0.95, 0.73, 0.36);
    case SyntaxColor::comment: return paletteColor(0.40, 0.45, 0.52);
    case SyntaxColor::number: return paletteColor(0.37, 0.78, 0.98);
    case SyntaxColor::type: return paletteColor(0.26, 0.86, 0.68);
    case SyntaxColor::function: return paletteColor(0.99, 0.85, 0.42);
    case SyntaxColor::builtin: return paletteColor(0.98, 0.50, 0.58);
    case SyntaxColor::decorator: return paletteColor(0.62, 0.81, 0.48);
    case SyntaxColor::property: return paletteColor(0.55, 0.78, 1.00);
  }
  // Reached only by a value outside the enumerators, which gets the same colour as plain.
  return paletteColor(0.88, 0.88, 0.92);
}

}  // namespace korvantis
