#pragma once
// Placeholders for content that is not there yet: the breathing empty state
// of a list or tab, one shimmering bar, and the skeleton of an output pane.
// Their animations run only while they are shown.
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace korvantis {

class EmptyStateView : public QWidget {
  Q_OBJECT
 public:
  // The button shows only when both a label and an action are given.
  EmptyStateView(const QString& icon, const QString& title, const QString& subtitle,
                 std::optional<QString> actionLabel = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);
  QString icon() const { return icon_; }
  QString title() const;
  QString subtitle() const;
  bool pulse() const { return pulse_; }
  bool isBreathing() const;
  QPushButton* actionButton() const { return button_; }
  QLabel* subtitleLabel() const { return subtitle_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Halo;
  QString icon_;
  bool pulse_ = false;
  Halo* halo_;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* button_ = nullptr;
  QVariantAnimation* breathing_;
};

class ShimmerView : public QWidget {
  Q_OBJECT
 public:
  // Without a width the bar fills what it is offered.
  explicit ShimmerView(double height, std::optional<double> width = std::nullopt,
                       double cornerRadius = 6, QWidget* parent = nullptr);
  double phase() const { return phase_; }
  bool isSweeping() const;
  std::optional<double> barWidth() const { return width_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double height_;
  std::optional<double> width_;
  double radius_;
  double phase_ = -1;
  QVariantAnimation* sweep_;
};

class OutputSkeletonView : public QWidget {
  Q_OBJECT
 public:
  explicit OutputSkeletonView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvantis
