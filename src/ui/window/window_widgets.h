#pragma once
// Small pieces the window's rows and bars are made of: plain-text labels,
// tinted symbols, the ON/OFF pill, dots, a rounded card that paints its
// own background and outline, and a scroll bar painted only as it changes.
#include "theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <array>
#include <optional>
#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace korvantis {

// A label that never interprets its text as markup.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
// plainLabel's text wrapped at word ends (a WrappedLabel).
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// A symbol drawn in one colour, `size` pixels square.
QPixmap tintedSymbol(const QString& symbolName, const QColor& color, int size);
// A label of that size showing the symbol, drawn when the label is first shown.
QLabel* symbolLabel(const QString& symbolName, const QColor& color, int size,
                    QWidget* parent = nullptr);
// Makes the animation run to and fro for ever, each run reversing the last,
// while `owner` is visible; the owner starts it.
void repeatBackAndForth(QVariantAnimation* animation, QWidget* owner);
// A line one pixel high across its column, in `color`.
QWidget* hairlineDivider(QWidget* parent, const QColor& color = theme::hairline());
// "&" doubled, for texts from outside shown on buttons and menu entries.
QString escapeMnemonic(QString text);

// Everything a label's measure of its text depends on: a measure kept is
// good while these stay the same.
struct LabelMeasure {
  QString text;
  QFont font;
  QMargins margins;
  QSize minimum;
  int margin = 0;
  int indent = 0;
  int frame = 0;
  qint64 pixmap = 0;
  Qt::Alignment alignment;
  Qt::TextFormat format = Qt::AutoText;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  bool wrap = false;
  static LabelMeasure of(const QLabel& label);
  bool operator==(const LabelMeasure&) const = default;
};

// A label that wraps its text at word ends and remembers the heights it gave
// for the last few widths. While a window settles, its layouts ask each label
// for its height at the same few widths again and again, and a QLabel lays its
// whole text out anew for every answer. The heights are forgotten whenever
// anything they depend on (text, font, margins, alignment) is no longer what
// they were measured with.
class WrappedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappedLabel(QWidget* parent = nullptr);
  int heightForWidth(int width) const override;

 private:
  mutable LabelMeasure measured_;
  mutable std::array<std::pair<int, int>, 8> heights_{};
  mutable int count_ = 0;
  mutable int next_ = 0;
};

// A label for a line of plain text (plainLabel's). A QLabel measures its text
// three times for its size hints (at no width, any width and its own), which
// for a line of plain text all come out the same: this one measures it once
// and keeps the answer until anything it depends on (text, font, margins,
// alignment, minimum size) changes. Labels of any other kind (wrapped, rich or
// selectable text, a picture) measure as a QLabel does.
class OneLineLabel : public QLabel {
  Q_OBJECT
 public:
  explicit OneLineLabel(QWidget* parent = nullptr);
  OneLineLabel(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  bool isOneLine() const;
  QSize measure() const;

  mutable std::optional<LabelMeasure> measured_;
  mutable QSize size_;
};

// A one-line plain-text label that cuts its text with "…" to its width.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  ElidedLabel(const QFont& font, const QColor& color, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  QString full_;
};

// A rounded rectangle (or capsule when radius < 0) with a fill and an outline.
class RoundedFrame : public QWidget {
  Q_OBJECT
 public:
  explicit RoundedFrame(QWidget* parent = nullptr);
  void setFill(const QColor& fill);
  void setFillGradient(const QColor& top, const QColor& bottom);
  void setOutline(const QColor& outline);
  void setRadius(double radius);  // negative: a capsule
  QColor fill() const { return fill_; }
  QColor outline() const { return outline_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_ = Qt::transparent;
  QColor fill2_;
  QColor outline_ = Qt::transparent;
  double radius_ = 10;
};

// The ON/OFF pill of the agent rows: "ON" in green or "OFF" in grey, the
// same in both languages.
class OnOffPill : public QAbstractButton {
  Q_OBJECT
 public:
  explicit OnOffPill(QWidget* parent = nullptr);
  void setOn(bool on);
  bool isOn() const { return on_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
};

// A filled circle with an optional halo behind it and an optional glow.
class Dot : public QWidget {
  Q_OBJECT
 public:
  Dot(int diameter, int haloDiameter = 0, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  void setHaloOpacity(double opacity) {
    if (opacity == haloOpacity_) return;
    haloOpacity_ = opacity;
    update();
  }
  void setGlow(const QColor& glow, double radius) {
    if (glow == glow_ && radius == glowRadius_) return;
    glow_ = glow;
    glowRadius_ = radius;
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int diameter_;
  int halo_;
  QColor color_ = Qt::gray;
  double haloOpacity_ = 0.14;
  QColor glow_ = Qt::transparent;
  double glowRadius_ = 0;
};

// A small square or round button showing one symbol on a dark chip.
class SymbolButton : public QAbstractButton {
  Q_OBJECT
 public:
  SymbolButton(const QString& symbol, QSize size, double radius, QWidget* parent = nullptr);
  void setSymbol(const QString& symbol);
  void setColors(const QColor& symbolColor, const QColor& fill, const QColor& outline);
  void setSymbolSize(int px) { symbolSize_ = px; update(); }
  QString symbol() const { return symbol_; }
  QSize sizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QSize size_;
  double radius_;
  int symbolSize_ = 12;
  QColor symbolColor_ = theme::muted();
  QColor fill_ = theme::deepest();
  QColor outline_ = theme::hairline();
};

// A scroll bar painted again only when what it shows changed: its handle's
// place and length on screen, and whether it can move at all or further
// either way. A view that grows by a few lines at every streamed piece and
// keeps at its bottom changes its range and value each time, mostly by less
// than a pixel of the handle. The changes of one turn of the event loop are
// weighed together, once they are all made (a range that grows leaves the
// value short of the end until the view moves it there).
class SteadyScrollBar : public QScrollBar {
 public:
  explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr)
      : QScrollBar(orientation, parent) {}

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Look {
    QRect handle;
    bool movable = false, atStart = false, atEnd = false;
    bool operator==(const Look&) const = default;
  };
  Look look() const;
  void weighChanges();
  std::optional<Look> painted_;
  bool weighing_ = false;
};

}  // namespace korvantis
