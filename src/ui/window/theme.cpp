/*
 * Turns the window's text styles into fonts and its colours into style sheet text. Some styles
 * have a fixed pixel size here, while the others are passed on to the shared text-style table.
 */
#include "theme.h"


namespace korvantis::theme {

QFont systemFont(double pixelSize, QFont::Weight weight, bool monospaced) {
  // The qualifier matters: a plain systemFont would find this function again and recurse without
  // end.
  return monospaced ? monospacedFont(pixelSize, weight) : korvantis::systemFont(pixelSize, weight);
}

QFont font(TextStyle style, QFont::Weight weight) {
  // Styles of the shared table, and two the window adds.
  switch (style) {
    case TextStyle::title: return systemFont(22, weight);
    case TextStyle::title3: return systemFont(15, weight);
    case TextStyle::subheadline: return systemFont(11, weight);
    case TextStyle::headline:
      // Normal is also the default argument, so it counts as no weight given and textStyleFont
      // picks the headline's own.
      return weight == QFont::Normal ? textStyleFont(korvantis::TextStyle::headline)
                                     : textStyleFont(korvantis::TextStyle::headline, weight);
    case TextStyle::body: return textStyleFont(korvantis::TextStyle::body, weight);
    case TextStyle::callout: return textStyleFont(korvantis::TextStyle::callout, weight);
    case TextStyle::footnote: return textStyleFont(korvantis::TextStyle::footnote, weight);
    case TextStyle::caption: return textStyleFont(korvantis::TextStyle::caption, weight);
    case TextStyle::caption2: return textStyleFont(korvantis::TextStyle::caption2, weight);
    case TextStyle::title2: return systemFont(17, weight);
  }
  return textStyleFont(korvantis::TextStyle::body, weight);
}

QString css(const QColor& c) {
  // Channels are 0 to 255 but alpha is a fraction, so opaque red gives "rgba(255,0,0,1.000)".
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 3));
}

}  // namespace korvantis::theme
