#include "deploy_popover.h"

#include "orchestration/app_view_model.h"
#include "ui/window/placeholder_views.h"
#include "ui/window/theme.h"

#include <QVBoxLayout>

namespace korvantis {

DeployPopover::DeployPopover(AppViewModel& viewModel, QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("DeployPopover"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::panel());
  setPalette(palette);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(new PlaceholderView(
      QStringLiteral("DeployPopoverBody"),
      bilingual(viewModel.appLanguage(), QStringLiteral("Deploy"), QStringLiteral("Деплой")), this));
  resize(280, 140);
}

void DeployPopover::popUp(const QWidget* anchor) {
  const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
  move(below.x() - width() / 2, below.y() + 4);
  show();
}

void DeployPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  Q_EMIT closed();
}

}  // namespace korvantis
