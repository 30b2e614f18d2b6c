#include "text_styles.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <climits>
#include <cstdlib>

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
    case TextStyle::subheadline: return 11;
  }
  return 13;
}

}  // namespace

// The weight of the upright face that `family` draws `weight` with: the
// nearest weight it has, as the font matcher picks it. Asking for that weight
// draws the same face, and fonts that land on one face share one font engine
// (its set-up and its cache of glyphs) instead of loading one each.
static QFont::Weight drawnWeight(const QString& family, QFont::Weight weight) {
  // Only a GUI application has a font database.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return weight;
  static QMutex mutex;
  static QHash<QString, QList<int>> weightsOf;
  QMutexLocker lock(&mutex);
  auto it = weightsOf.find(family);
  if (it == weightsOf.end()) {
    QList<int> weights;
    const QStringList styles = QFontDatabase::styles(family);
    for (const QString& style : styles) {
      const int available = QFontDatabase::weight(family, style);
      if (available > 0 && QFontDatabase::font(family, style, 12).style() == QFont::StyleNormal)
        weights << available;
    }
    it = weightsOf.insert(family, weights);
  }
  int best = -1, bestDistance = INT_MAX;
  bool tie = false;
  for (const int available : *it) {
    const int distance = std::abs(int(weight) - available) / 10;
    if (available == best) continue;
    if (distance < bestDistance) {
      best = available;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  // A family the database does not know, or a weight half-way between two
  // faces, is asked for as it is.
  if (best < 0 || tie) return weight;
  return QFont::Weight(best);
}

// The family and its kind, without a weight or size.
static QFont faceFont(const QString& family, QFont::StyleHint hint) {
  QFont font(family);
  font.setStyleHint(hint);
  // Only the monospaced face names its pitch. The fonts of rich text leave
  // the pitch of a proportional font unset, and a font engine is shared only
  // by fonts that ask alike: a label and a reply's text at one size draw with
  // one engine and one cache of glyphs.
  if (hint == QFont::Monospace) font.setFixedPitch(true);
  return font;
}

static QFont makeFont(const QString& family, QFont::StyleHint hint, QFont::Weight weight) {
  QFont font = faceFont(family, hint);
  font.setWeight(drawnWeight(family, weight));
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

QFont applicationFont() {
  // As systemFont(12), built without the font database (DejaVu Sans has a
  // regular face), so that it can be set before the font configuration is read.
  QFont font = faceFont(QStringLiteral("DejaVu Sans"), QFont::SansSerif);
  font.setWeight(QFont::Normal);
  font.setPixelSize(12);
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
