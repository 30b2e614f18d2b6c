#pragma once
// The program's single window: dark, 1280 × 820 (at least 1080 × 720),
// centred, with the desktop's own decorations; its main area holds the
// onboarding or the main window.
#include <QMainWindow>

namespace korvantis {

class SkeletonWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit SkeletonWindow(QWidget* parent = nullptr);
  // Replaces the main area's content; the window owns the widget.
  void setMainArea(QWidget* widget);

  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 820;
  static constexpr int kMinimumWidth = 1080;
  static constexpr int kMinimumHeight = 720;
};

}  // namespace korvantis
