#pragma once
// The composer: the mode row (pills and session controls), the attachment
// chips, the suggested agent and the text input over one dark background;
// and the wrapper that gives it a height the user drags and that is kept
// across launches.
#include <QWidget>
#include <functional>
#include <optional>

namespace korvantis {

class AppViewModel;
class ComposerAttachments;
class ComposerModePills;
class ComposerSessionControls;
class ComposerSuggestedAgent;
class ComposerTextInput;

class ComposerView : public QWidget {
  Q_OBJECT
 public:
  // `openFlowBuilder` is the window's way to show the flow builder sheet.
  ComposerView(AppViewModel& viewModel, bool pulse, std::function<void()> openFlowBuilder, QWidget* parent = nullptr);
  void setPulse(bool pulse);

  ComposerModePills* modePills() const { return pills_; }
  ComposerSessionControls* sessionControls() const { return controls_; }
  ComposerAttachments* attachments() const { return attachments_; }
  ComposerSuggestedAgent* suggestedAgent() const { return suggested_; }
  ComposerTextInput* textInput() const { return input_; }
  // The least height its rows take, one under the other, as they are shown.
  int rowsHeight() const;

 Q_SIGNALS:
  // Rows came or went, or what they need changed.
  void rowsChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ComposerModePills* pills_ = nullptr;
  ComposerSessionControls* controls_ = nullptr;
  ComposerAttachments* attachments_ = nullptr;
  ComposerSuggestedAgent* suggested_ = nullptr;
  ComposerTextInput* input_ = nullptr;
};

// The composer is as high as the user made it, or as its rows need while
// they need more (an attachment strip or a suggested agent shown over the
// text input): its rows are never laid over one another.
class ResizableComposerWrapper : public QWidget {
  Q_OBJECT
 public:
  ResizableComposerWrapper(AppViewModel& viewModel, bool pulse, std::function<void()> openFlowBuilder,
                           QWidget* parent = nullptr);

  ComposerView* composer() const { return composer_; }
  double composerHeight() const { return height_; }
  bool isDragging() const { return dragging_; }

  // The drag on the handle, by its vertical translation from the press.
  void dragChanged(double translationY);
  void dragEnded();
  // The visible height of the screen the window is on (none offscreen).
  static std::optional<double> visibleScreenHeight(const QWidget* widget);

 private:
  class Handle;
  void applyHeight();

  ComposerView* composer_ = nullptr;
  Handle* handle_ = nullptr;
  double height_ = 160;
  double dragStartHeight_ = 0;
  bool dragging_ = false;
};

}  // namespace korvantis
