#include "theme.h"

#include <QFontDatabase>

namespace korvantis {

QColor paletteColor(double red, double green, double blue) {
  return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

QColor paletteGray(double white) { return paletteColor(white, white, white); }

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

namespace theme {

QColor indigo() { return paletteColor(0.388, 0.4, 0.945); }
QColor cyan() { return paletteColor(0.024, 0.714, 0.831); }
QColor accentOrange() { return paletteColor(0.851, 0.467, 0.024); }
QColor red() { return paletteColor(0.937, 0.267, 0.267); }
QColor green() { return paletteColor(0.133, 0.773, 0.369); }
QColor violet() { return paletteColor(0.659, 0.333, 0.969); }
QColor grey() { return paletteColor(0.443, 0.443, 0.478); }
QColor cardBackground() { return paletteColor(0.082, 0.086, 0.118); }
QColor nearBlack() { return paletteColor(0.04, 0.043, 0.059); }
QColor rule() { return paletteColor(0.118, 0.125, 0.188); }
QColor white() { return paletteGray(1.0); }

}  // namespace theme

QColor syntaxColor(SyntaxColor color) {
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
  return paletteColor(0.88, 0.88, 0.92);
}

namespace {

int stylePixelSize(TextStyle style) {
  switch (style) {
    case TextStyle::headline: return 14;
    case TextStyle::subheadline: return 12;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 13;
    case TextStyle::caption: return 11;
    case TextStyle::caption2: return 10;
  }
  return 13;
}

}  // namespace

QFont textStyleFont(TextStyle style, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(stylePixelSize(style));
  font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold
                                                                         : weight);
  return font;
}

QFont monospacedFont(int pixelSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

}  // namespace korvantis
