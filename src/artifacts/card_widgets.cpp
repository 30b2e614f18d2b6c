/*
 * Sets up and paints the small parts cards are built from. Buttons and text edits are stock Qt
 * widgets configured by free functions, while the capsule and the frame keep their own colours and
 * read them at each paint, so a colour change is stored and then followed by a repaint request.
 * The rule asks the theme for its colour whenever it paints and stores just its opacity. Widgets
 * and the clipboard belong to the GUI thread, and so do these calls.
 */
#include "card_widgets.h"

#include "artifacts/theme.h"
#include "ui/window/symbol_icon.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

namespace korvantis {

QToolButton* makeSymbolButton(const QString& symbol, const QColor& color, int iconSize,
                              const QString& accessibleName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(iconSize, iconSize));
  button->setAccessibleName(accessibleName);
  // Comes after setIconSize, because the pixmap is drawn at the button's current icon width.
  setSymbol(button, symbol, color);
  return button;
}

void setSymbol(QToolButton* button, const QString& symbol, const QColor& color) {
  button->setIcon(QIcon(symbolPixmap(symbol, color, button->iconSize().width())));
  // A QIcon does not tell which symbol it was made from, so the name is kept as a property.
  button->setProperty("symbol", symbol);
}

void setUpReadOnlyText(QTextEdit* edit, bool wrap) {
  edit->setReadOnly(true);
  edit->setAcceptRichText(false);
  // Must follow setReadOnly, which resets these flags and would drop selection by keyboard.
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit->setFrameShape(QFrame::NoFrame);
  edit->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With no scroll bars and a fixed vertical policy the edit does not grow with its text: the
  // owner has to set the height, or long text is cut off.
  edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A transparent base through the palette: a style sheet per text would
  // cost a style of its own for every card.
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  edit->setPalette(pal);
  edit->setAutoFillBackground(false);
  edit->viewport()->setAutoFillBackground(false);
  edit->document()->setDocumentMargin(0);
  edit->document()->setUndoRedoEnabled(false);
}

RuleLine::RuleLine(Qt::Orientation orientation, double opacity, QWidget* parent)
    : QWidget(parent), opacity_(opacity) {
  if (orientation == Qt::Horizontal) setFixedHeight(1);
  else setFixedWidth(1);
}

void RuleLine::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), withOpacity(Theme::rule(), opacity_));
}

void copyPlainText(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

CapsuleLabel::CapsuleLabel(const QString& text, const QFont& font, QColor foreground,
                           QColor background, int horizontalInset, int verticalInset,
                           QWidget* parent)
    : QLabel(parent), background_(background) {
  // Keeps QLabel from detecting markup, so text with tags shows as typed.
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(font);
  setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setLabelColor(this, foreground);
}

// Leaving out the border makes it transparent, which removes one set earlier.
void CapsuleLabel::setColors(QColor foreground, QColor background, QColor border) {
  background_ = background;
  border_ = border;
  setLabelColor(this, foreground);
  update();
}

void CapsuleLabel::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLabel opens its own on the same widget; the text
    // then lands on top of the capsule.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path, so half a pixel is taken off each side: a 40 × 20
    // label gives a 39 × 19 shape with radius 9.5, and its outline stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(border_.alpha() ? QPen(border_, 1) : Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(r, radius, radius);
  }
  QLabel::paintEvent(event);
}

CardFrame::CardFrame(QColor background, QColor border, int radius, QWidget* parent)
    : QFrame(parent), background_(background), border_(border), radius_(radius) {
  setFrameShape(QFrame::NoFrame);
  setAttribute(Qt::WA_StyledBackground, false);
}

void CardFrame::setColors(QColor background, QColor border) {
  background_ = background;
  border_ = border;
  update();
}

// Painted in bands of a few dozen rows: the raster engine hands a fill of
// more rows than that, when it is not opaque, to its thread pool, and waking
// the pool for every card costs more than the painting. The bands are cut
// by clipping only, so the pixels are the same as in one pass.
void CardFrame::paintEvent(QPaintEvent* event) {
  constexpr int kBandRows = 64;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, radius_, radius_);
  const QRect dirty = event->rect();
  // For 150 dirty rows from 0 the bands start at 0, 64 and 128 and are 64, 64 and 22 rows high.
  // They must not overlap, or a translucent colour would be blended twice.
  for (int y = dirty.top(); y <= dirty.bottom(); y += kBandRows) {
    p.setClipRect(QRect(dirty.left(), y, dirty.width(), std::min(kBandRows, dirty.bottom() + 1 - y)));
    p.fillPath(path, background_);
    p.setPen(QPen(border_, 1));
    p.drawPath(path);
  }
}

}  // namespace korvantis
