#pragma once
// A plain-text label that wraps at word ends and stops after a number of
// lines, its last line cut with "…"; as tall as the lines it shows.
#include <QColor>
#include <QHash>
#include <QList>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

namespace korvantis {

// Plain text wrapped to the label's width and cut after `maxLines` lines
// (0: no limit), the last line ending in "…" when text was cut.
class LineLimitedLabel : public QWidget {
  Q_OBJECT
 public:
  LineLimitedLabel(int maxLines, const QFont& font, const QColor& color, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The lines as drawn at the current width.
  QStringList shownLines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList linesFor(int width) const;
  QStringList layOut(int width) const;

  int maxLines_;
  QColor color_;
  QString text_;
  // Lines by width (layouts ask at a few widths): laying text out is costly.
  mutable QHash<int, QStringList> lines_;
  QList<QStaticText> drawn_;  // the lines as laid out for drawing
  int drawnWidth_ = -1;
};

}  // namespace korvantis
