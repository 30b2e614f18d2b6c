#include "theme.h"

#include <QFontDatabase>

namespace korvantis::theme {

namespace {

double pixelSizeOf(TextStyle style) {
  switch (style) {
    case TextStyle::title: return 22;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
  }
  return 13;
}

}  // namespace

QFont systemFont(double pixelSize, QFont::Weight weight, bool monospaced) {
  QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  f.setWeight(weight);
  return f;
}

QFont font(TextStyle style, QFont::Weight weight) {
  QFont::Weight w = weight;
  if (style == TextStyle::headline && weight == QFont::Normal) w = QFont::DemiBold;
  return systemFont(pixelSizeOf(style), w);
}

QString css(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 3));
}

}  // namespace korvantis::theme
