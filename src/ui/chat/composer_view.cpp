/*
 * Stacks the composer's rows and lets the user set their total height by dragging, with the result
 * kept in the settings. The view reports when its rows ask for a new layout, and the wrapper
 * answers by fixing the view's height to the wished one or to what the rows need, whichever is
 * larger. A drag runs from the handle, which measures the movement since the press, to the
 * wrapper, which computes the height and stores it when the drag ends.
 */
#include "composer_view.h"

#include "composer_attachments.h"
#include "composer_logic.h"
#include "composer_mode_pills.h"
#include "composer_session_controls.h"
#include "composer_text_input.h"
#include "model/app_support.h"
#include "orchestration/app_view_model.h"
#include "view_palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvantis {

namespace {
// Read at construction and written after a drag; under another key the stored heights would no
// longer be found.
const QString kHeightKey = QStringLiteral("composer.height");
}

ComposerView::ComposerView(AppViewModel& viewModel, bool pulse, std::function<void()> openFlowBuilder, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* modeRow = new QHBoxLayout;
  modeRow->setContentsMargins(14, 10, 14, 4);
  modeRow->setSpacing(0);
  // Inside a scroll area the pills can be wider than the space left of the controls without
  // raising the composer's minimum width.
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(30);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // Made before the pills because their warning callback goes through it, although it stands to
  // their right in the row.
  controls_ = new ComposerSessionControls(viewModel, this);
  pills_ = new ComposerModePills(viewModel, pulse,
                                 {std::move(openFlowBuilder),
                                  // The pills raise the warning; the session controls show it.
                                  [this](const QString& text) { controls_->showTeamModeWarning(text); }},
                                 scroll);
  scroll->setWidget(pills_);
  modeRow->addWidget(scroll, 1);
  modeRow->addWidget(controls_);
  column->addLayout(modeRow);
  attachments_ = new ComposerAttachments(viewModel, this);
  column->addWidget(attachments_);
  suggested_ = new ComposerSuggestedAgent(viewModel, this);
  column->addWidget(suggested_);
  input_ = new ComposerTextInput(viewModel, this);
  column->addWidget(input_, 1);
}

void ComposerView::setPulse(bool pulse) { pills_->setPulse(pulse); }

// The layout's minimum includes its margins and grows and shrinks with the rows that are shown.
int ComposerView::rowsHeight() const { return layout()->minimumSize().height(); }

bool ComposerView::event(QEvent* event) {
  // The column has taken the change by now.
  const bool handled = QWidget::event(event);
  // Qt sends this event when a child's size needs change, for instance when a row appears or goes.
  // The wrapper then applies its height again.
  if (event->type() == QEvent::LayoutRequest) Q_EMIT rowsChanged();
  return handled;
}

void ComposerView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::withAlpha(theme::deepest(), 0.85));
}

// The 20-point strip on the composer's top edge that resizes it.
class ResizableComposerWrapper::Handle : public QWidget {
 public:
  explicit Handle(ResizableComposerWrapper* owner) : QWidget(owner), owner_(owner) {
    setFixedHeight(20);
    setCursor(Qt::SizeVerCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(owner_->isDragging() ? theme::cyan() : theme::withAlpha(theme::muted(), 0.35));
    // A grip of 36 by 3, centred in the strip: from 8.5 to 11.5 of its 20 pixels.
    p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8.5, 36, 3), 1.5, 1.5);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Global coordinates are needed because the strip itself moves as the composer grows; a local
    // position would shift with each step of the drag.
    pressY_ = event->globalPosition().y();
    pressed_ = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressed_) return;
    const double translation = event->globalPosition().y() - pressY_;
    // Less than a point of movement is no drag yet.
    if (!owner_->isDragging() && std::abs(translation) < 1) return;
    owner_->dragChanged(translation);
    update();
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    pressed_ = false;
    // A click without enough movement never became a drag, so it writes no settings.
    if (owner_->isDragging()) owner_->dragEnded();
    update();
  }

 private:
  ResizableComposerWrapper* owner_;
  double pressY_ = 0;
  bool pressed_ = false;
};

ResizableComposerWrapper::ResizableComposerWrapper(AppViewModel& viewModel, bool pulse,
                                                   std::function<void()> openFlowBuilder, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ResizableComposerWrapper"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  handle_ = new Handle(this);
  column->addWidget(handle_);
  composer_ = new ComposerView(viewModel, pulse, std::move(openFlowBuilder), this);
  column->addWidget(composer_);
  connect(composer_, &ComposerView::rowsChanged, this, &ResizableComposerWrapper::applyHeight);
  // Without a stored value this is 0, and composerInitialHeight picks the starting height from it
  // and the screen's limit.
  const double stored = openSettings()->value(kHeightKey, 0.0).toDouble();
  height_ = composerInitialHeight(stored, composerHeightLimit(visibleScreenHeight(parent)));
  applyHeight();
}

// Uses the widget's screen, or the primary one when the widget is null or has none. The result is
// empty only if there is no screen at all. The available geometry leaves out space reserved by the
// system, such as a taskbar.
std::optional<double> ResizableComposerWrapper::visibleScreenHeight(const QWidget* widget) {
  QScreen* screen = widget ? widget->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return screen->availableGeometry().height();
}

void ResizableComposerWrapper::applyHeight() {
  // height_ itself stays as the user wished. With 120 wished and rows that need 150 the view gets
  // 150, and it goes back to 120 once the rows need less.
  composer_->setFixedHeight(std::max(int(std::round(height_)), composer_->rowsHeight()));
}

void ResizableComposerWrapper::dragChanged(double translationY) {
  if (!dragging_) {
    dragging_ = true;
    // The translation counts from the press, so each step starts from the height at the drag's
    // start. Adding it to the current height would count earlier movement again: steps reporting 5
    // and then 10 would add up to 15.
    dragStartHeight_ = height_;
  }
  height_ = composerDragHeight(dragStartHeight_, translationY, composerHeightLimit(visibleScreenHeight(this)));
  applyHeight();
  handle_->update();
}

// Saves once per drag, not at each step, and stores the wished height rather than one raised by
// the rows. The flag is cleared before the repaint so that the grip returns to its resting colour.
void ResizableComposerWrapper::dragEnded() {
  dragging_ = false;
  const auto settings = openSettings();
  settings->setValue(kHeightKey, height_);
  saveSettings(*settings);
  handle_->update();
}

}  // namespace korvantis
