#include "text_styles.h"

namespace korvantis {

namespace {

double styleSize(TextStyle style) {
  switch (style) {
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    case TextStyle::footnote: return 10;
    case TextStyle::headline: return 13;
  }
  return 13;
}

}  // namespace

static QFont makeFont(const QString& family, QFont::StyleHint hint, QFont::Weight weight) {
  QFont font(family);
  font.setStyleHint(hint);
  font.setFixedPitch(hint == QFont::Monospace);
  font.setWeight(weight);
  return font;
}

QFont systemFont(double size, QFont::Weight weight) {
  QFont font = makeFont(QStringLiteral("DejaVu Sans"), QFont::SansSerif, weight);
  font.setPixelSize(qMax(1, qRound(size)));
  return font;
}

QFont monospacedFont(double size, QFont::Weight weight) {
  QFont font = makeFont(QStringLiteral("DejaVu Sans Mono"), QFont::Monospace, weight);
  font.setPixelSize(qMax(1, qRound(size)));
  return font;
}

QFont printFont(double pointSize, QFont::Weight weight) {
  QFont font = makeFont(QStringLiteral("DejaVu Sans"), QFont::SansSerif, weight);
  font.setPointSizeF(pointSize);
  return font;
}

QFont textStyleFont(TextStyle style) {
  return systemFont(styleSize(style), style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont textStyleFont(TextStyle style, QFont::Weight weight) { return systemFont(styleSize(style), weight); }

}  // namespace korvantis
