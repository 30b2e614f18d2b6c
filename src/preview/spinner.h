#pragma once
// A small indeterminate progress indicator: an arc that turns while the
// widget is shown (its timer stops while it is hidden).
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace korvantis {

class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(int diameter, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  bool isTurning() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {diameter_, diameter_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int diameter_;
  int angle_ = 0;
  QColor color_;
  QTimer timer_;
};

}  // namespace korvantis
