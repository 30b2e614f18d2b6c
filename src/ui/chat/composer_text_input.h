#pragma once
// The lowest row of the composer: the prompt editor bound to the unsent task
// text, with a border that shows what is going on, the voice and send
// buttons beside it and the key hints below it.
#include "base/clock.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace korvantis {

class AppViewModel;
class SendOnEnterTextView;

class ComposerTextInput : public QWidget {
  Q_OBJECT
 public:
  enum class BorderStyle { dragging, sending, draft, idle };

  explicit ComposerTextInput(AppViewModel& viewModel, QWidget* parent = nullptr);

  SendOnEnterTextView* editor() const { return editor_; }
  QToolButton* sendButton() const { return sendButton_; }
  QToolButton* voiceButton() const { return voiceButton_; }
  bool canSend() const;
  BorderStyle borderStyle() const;
  double borderWidth() const;
  QStringList hintTexts() const;
  // The field around the editor, and the labels of the key hints under it.
  QWidget* editorFrame() const { return frame_; }
  const QList<QLabel*>& hintLabels() const { return hintLabels_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void sync();
  void syncTexts();
  bool hasDraftText() const;
  void turnStep();
  void stopTurning();

  AppViewModel& vm_;
  SendOnEnterTextView* editor_ = nullptr;
  QWidget* frame_ = nullptr;
  QToolButton* voiceButton_ = nullptr;
  QToolButton* sendButton_ = nullptr;
  QList<QLabel*> hintLabels_;
  bool draggingOver_ = false;
  // The draft border's gradient turns once in this time, at the clock's
  // frame steps; its angle in degrees, and the time it was last 0.
  static constexpr qint64 kTurnMs = 3000;
  double phase_ = 0;
  qint64 turnStartMs_ = 0;
  ScheduledCallHandle turn_;
};

}  // namespace korvantis
