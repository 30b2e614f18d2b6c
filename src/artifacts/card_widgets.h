#pragma once
// Small building blocks shared by the cards: tinted symbols, rounded card
// frames, capsule badges and the copy action (plain-text and elided labels
// come from the window's own pieces).
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>

#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

namespace korvantis {

// A flat button showing a tinted symbol.
QToolButton* makeSymbolButton(const QString& symbol, const QColor& color, int iconSize,
                              const QString& accessibleName, QWidget* parent = nullptr);
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color);

// Makes a text edit a read-only, selectable, frameless text on the card's
// own background, without scroll bars and without margins; `wrap` chooses
// between wrapping at the width and one line per paragraph.
void setUpReadOnlyText(QTextEdit* edit, bool wrap);

// A one-pixel line in the rule colour at the given opacity.
class RuleLine : public QWidget {
 public:
  RuleLine(Qt::Orientation orientation, double opacity, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_;
};

// Clears the clipboard, then puts the text on it as a plain string.
void copyPlainText(const QString& text);

// A text in a capsule of its own colour.
class CapsuleLabel : public QLabel {
 public:
  CapsuleLabel(const QString& text, const QFont& font, QColor foreground, QColor background,
               int horizontalInset, int verticalInset, QWidget* parent = nullptr);
  void setColors(QColor foreground, QColor background, QColor border = Qt::transparent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor border_ = Qt::transparent;
};

// A rounded card: background, 1-pixel outline and children clipped inside.
class CardFrame : public QFrame {
 public:
  CardFrame(QColor background, QColor border, int radius, QWidget* parent = nullptr);
  void setColors(QColor background, QColor border);
  QColor background() const { return background_; }
  QColor border() const { return border_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor border_;
  int radius_;
};

}  // namespace korvantis
