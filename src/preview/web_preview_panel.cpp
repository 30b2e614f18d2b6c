#include "web_preview_panel.h"

#include "preview/web_preview_view.h"

#include <QVBoxLayout>

namespace korvantis {

WebPreviewPanel::WebPreviewPanel(const QString& html, WebDeviceFrame deviceFrame, QWidget* parent)
    : QWidget(parent), deviceFrame_(deviceFrame) {
  setObjectName(QStringLiteral("WebPreviewPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const WebPageParts parts = makeWebPage(this, [this] {
    if (!coordinator_) return;
    coordinator_->didFinish();
    Q_EMIT pageLoaded();
  });
  view_ = parts.widget;
  layout->addWidget(view_);
  coordinator_ = std::make_unique<WebPreviewCoordinator>(*parts.page);
  coordinator_->setHTML(html);
}

// The coordinator goes first: nothing the dying web view reports may reach it.
WebPreviewPanel::~WebPreviewPanel() {
  coordinator_.reset();
  delete view_;
}

void WebPreviewPanel::setHTML(const QString& html) { coordinator_->setHTML(html); }

}  // namespace korvantis
