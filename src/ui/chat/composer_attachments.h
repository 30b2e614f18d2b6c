#pragma once
// Two rows of the composer that take no room when empty: the chips of the
// files attached to the task being written, and the agent the router would
// pick for the text so far ("Recommended:").
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace korvantis {

class AppViewModel;

class ComposerAttachments : public QWidget {
  Q_OBJECT
 public:
  explicit ComposerAttachments(AppViewModel& viewModel, QWidget* parent = nullptr);
  // Per chip: the symbol (or "preview" for an image preview), name and size.
  QStringList chipDescriptions() const;
  void removeChip(int index);
 protected:
  // A mouse wheel, which turns vertically, moves the strip sideways.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  AppViewModel& vm_;
  QScrollArea* scroll_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QStringList descriptions_;
  // After a file is attached the strip shows its end, where the new chip is.
  bool showNewChip_ = false;
};

class ComposerSuggestedAgent : public QWidget {
  Q_OBJECT
 public:
  explicit ComposerSuggestedAgent(AppViewModel& viewModel, QWidget* parent = nullptr);
  bool isShown() const { return !isHidden(); }
  QString agentName() const;
  QString labelText() const;
  void choose();

 private:
  void sync();
  AppViewModel& vm_;
  QLabel* label_ = nullptr;
  QToolButton* agentButton_ = nullptr;
};

}  // namespace korvantis
