/*
 * Builds the flat, styled buttons of several views and the one-colour symbols they carry. The
 * button functions set font, cursor and style sheet on a new QPushButton and return it, owned by
 * its parent if one is given. onboardingSymbol draws a symbol afresh on each call, which suits
 * icons that are set once, while cachedSymbol keeps the result for code that paints the same
 * symbol frame after frame.
 */
#include "view_buttons.h"

#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace korvantis {

namespace {

// Closes with a semicolon, since it is pasted into a style rule as whole declarations.
QString padding(ButtonSize size) {
  return size == ButtonSize::small ? QStringLiteral("padding:2px 9px;border-radius:5px;")
                                   : QStringLiteral("padding:6px 14px;border-radius:7px;");
}

QFont buttonFont(ButtonSize size) {
  return size == ButtonSize::small ? theme::font(theme::TextStyle::caption, QFont::Medium)
                                   : theme::font(theme::TextStyle::body, QFont::Medium);
}

}  // namespace

QPushButton* prominentButton(const QString& text, const QColor& tint, ButtonSize size, QWidget* parent) {
  // An ampersand in a QPushButton's text marks a shortcut key, so labels pass through
  // escapeMnemonic first.
  auto* button = new QPushButton(escapeMnemonic(text), parent);
  button->setFont(buttonFont(size));
  button->setCursor(Qt::PointingHandCursor);
  // A pressed button is usually hovered too, and of two equally specific rules the later one wins,
  // so the pressed rule has to stay last. The arguments go in with one arg call, which does not
  // search inserted text for further place markers.
  button->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;%2}"
                                       "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}")
                            .arg(theme::css(tint), padding(size), theme::css(tint.lighter(112)),
                                 theme::css(tint.darker(115))));
  return button;
}

QPushButton* borderedButton(const QString& text, ButtonSize size, QWidget* parent) {
  auto* button = new QPushButton(escapeMnemonic(text), parent);
  button->setFont(buttonFont(size));
  button->setCursor(Qt::PointingHandCursor);
  // Translucent white, so the chip takes on the backdrop's colour; hovering raises the alpha from
  // 0.08 to 0.14.
  const QColor fill = theme::rgb(1, 1, 1, 0.08);
  button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;%4}"
                                       "QPushButton:hover{background:%5;}")
                            .arg(theme::css(theme::primaryText()), theme::css(fill),
                                 theme::css(theme::rgb(1, 1, 1, 0.12)), padding(size),
                                 theme::css(theme::rgb(1, 1, 1, 0.14))));
  return button;
}

// The size follows the button's font, so the font has to be set before this call: a line height of
// 18 gives a symbol of 16.
void setButtonSymbol(QPushButton* button, const QString& symbol, const QColor& color, bool trailing) {
  const int size = button->fontMetrics().height() - 2;
  button->setIcon(QIcon(onboardingSymbol(symbol, color, size)));
  button->setIconSize(QSize(size, size));
  // The icon precedes the text in layout direction, so right-to-left puts it behind the label. The
  // direction is set in both cases, which also undoes an earlier trailing symbol.
  button->setLayoutDirection(trailing ? Qt::RightToLeft : Qt::LeftToRight);
}

QPushButton* plainSymbolButton(const QString& symbol, const QColor& color, int size, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // The colour is drawn into the pixmap, so the style sheet needs none, and a new colour needs a
  // new icon.
  button->setIcon(QIcon(onboardingSymbol(symbol, color, size)));
  button->setIconSize(QSize(size, size));
  button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:2px;}"));
  return button;
}

QPushButton* plainTextButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(escapeMnemonic(text), parent);
  button->setFlat(true);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:2px;color:%1;}")
                            .arg(theme::css(color)));
  return button;
}

QPixmap onboardingSymbol(const QString& symbol, const QColor& color, int size) {
  static const QString letterCircle = QStringLiteral(".circle.fill");
  // Exactly one letter before the suffix: "c.circle.fill" has 1 + 12 characters and matches,
  // "star.circle.fill" has 16 and goes on to the theme's icons.
  if (symbol.size() == 1 + letterCircle.size() && symbol.endsWith(letterCircle) && symbol.at(0).isLetter()) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // At a device pixel ratio of 2 a size of 18 becomes 36 × 36 pixels, while the painter still
    // counts in 18.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    QFont font = theme::systemFont(size * 0.62, QFont::Bold);
    QPainterPath letter;
    const QString text = symbol.left(1).toUpper();
    const QFontMetricsF metrics(font);
    const QRectF box = metrics.tightBoundingRect(text);
    // addText takes the baseline's origin, not the box's corner, so the glyph's own left and top
    // are taken off. For size 20 and a box 10 × 12 with left 1 and top -12 this gives (4, 16), and
    // the letter fills 5 to 15 across and 4 to 16 down.
    letter.addText(QPointF((size - box.width()) / 2 - box.left(), (size - box.height()) / 2 - box.top()), font, text);
    // The letter is a hole, not a second colour: the backdrop shows through it.
    p.fillPath(circle.subtracted(letter), color);
    return pixmap;
  }
  // Small sizes are drawn from the 16-pixel icons: some themes carry other
  // pictures (a badge on a square) at their smallest sizes.
  if (size >= 16) return tintedSymbol(symbol, color, size);
  return tintedSymbol(symbol, color, 16).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The reference points into the hash, and a later call that adds an entry may move it, so use it
// before asking for another symbol. Entries are never dropped, which suits a small fixed set of
// colours and sizes but not a colour that changes with each frame. The hash has no lock; call this
// from the GUI thread, where pixmaps belong.
const QPixmap& cachedSymbol(const QString& symbol, const QColor& color, int size) {
  static QHash<QString, QPixmap> cache;
  // HexArgb includes the alpha, so the same tint at two opacities gets two entries.
  const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, onboardingSymbol(symbol, color, size));
  return it.value();
}

}  // namespace korvantis
