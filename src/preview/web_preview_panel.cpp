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
    if (!scrollBarsShown_) hideScrollBars();
    Q_EMIT pageLoaded();
  });
  view_ = parts.widget;
  page_ = parts.page;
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

void WebPreviewPanel::setScrollBarsShown(bool shown) {
  if (shown == scrollBarsShown_) return;
  scrollBarsShown_ = shown;
  if (!shown && coordinator_->isLoaded()) hideScrollBars();
}

// A style sheet of the view's own (the page's rules for its styles do not
// reach it) that draws no scroll bars.
void WebPreviewPanel::hideScrollBars() {
  page_->runScript(QStringLiteral("(() => { const sheet = new CSSStyleSheet();"
                                  " sheet.replaceSync('::-webkit-scrollbar { display: none; }');"
                                  " document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]; })()"),
                   nullptr);
}

}  // namespace korvantis
