#pragma once
// The program's colours by name: literal sRGB values at full opacity, faded
// with an opacity where a view says so. Views take their colours from here,
// never from literals of their own.
#include <QColor>

namespace korvantis {

// An sRGB colour of three components in 0…1, opacity 1.
QColor paletteColor(double red, double green, double blue);
// The sRGB grey whose three components are `white`, opacity 1.
QColor paletteGray(double white);
// The colour with its alpha set to `opacity` (0…1).
QColor withOpacity(const QColor& color, double opacity);

namespace Theme {

// Shared accents of the artifact and code views.
QColor indigo();
QColor cyan();
QColor accentOrange();
QColor red();
QColor green();
QColor violet();
QColor grey();
QColor cardBackground();
QColor nearBlack();
QColor rule();  // mostly used at opacity 0.8
QColor white();

// The diff card.
QColor diffAddedBackground();
QColor diffAddedGutter();
QColor diffAddedText();
QColor diffAddedAccent();
QColor diffRemovedBackground();
QColor diffRemovedGutter();
QColor diffRemovedText();
QColor diffRemovedAccent();
QColor diffHunkBackground();
QColor diffHunkText();
QColor diffContextBackground();
QColor diffContextText();
QColor diffContextGutter();
QColor diffLineNumber();
QColor diffBorder();
QColor diffHeaderBackground();  // file header and raw fallback
QColor diffIconButton();
QColor diffApplyCapsule();
QColor diffRollbackCapsule();

// The git tab's diff sheet (its line colours are the diff card's).
QColor gitDiffSheetBackground();
QColor gitDiffMetaText();

// Exported replies.
QColor exportTitle();
QColor exportBody();
QColor exportPageNumber();

}  // namespace Theme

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

}  // namespace korvantis
