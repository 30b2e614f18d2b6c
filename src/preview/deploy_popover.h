#pragma once
// The deploy popover of the preview tab, anchored below its button; for now
// it shows its title only. It closes when the user clicks elsewhere.
#include <QFrame>

namespace korvantis {

class AppViewModel;

class DeployPopover : public QFrame {
  Q_OBJECT
 public:
  DeployPopover(AppViewModel& viewModel, QWidget* parent = nullptr);
  // Shows the popover below the anchor's bounds.
  void popUp(const QWidget* anchor);

 Q_SIGNALS:
  void closed();

 protected:
  void hideEvent(QHideEvent* event) override;
};

}  // namespace korvantis
