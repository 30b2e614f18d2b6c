/*
 * Builds the preview tab: a toolbar, a dividing line and below them one content view at a time.
 * Clicks on the mode, frame, clear and retry buttons only write to the preview manager; its change
 * signals come back here and lead to refreshToolbar and refreshContent, which read the state
 * afresh. refreshContent asks chooseContent for the kind of view and either updates the shown one
 * or replaces it. While hints or a load error show, a hidden framed preview is made, laid out and
 * painted once ahead of time, and takeFramedPreview uses it when the first page arrives.
 */
#include "preview_tab_view.h"

#include "orchestration/app_view_model.h"
#include "preview/deploy_popover.h"
#include "preview/device_frame_view.h"
#include "preview/preview_window_controller.h"
#include "preview/simulator_panel.h"
#include "preview/web_preview_panel.h"
#include "teamflow/debate_arena_view.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QColor secondary() { return theme::muted(); }
// The muted colour at 60 percent marks what can't be used now: the deploy label without a project
// and the hints for apps that have no preview.
QColor tertiary() { return theme::withAlpha(theme::muted(), 0.6); }
QFont title2Font() { return theme::systemFont(20, QFont::DemiBold); }
QFont title3Font() { return theme::systemFont(18, QFont::DemiBold); }

// A symbol and a text in a row, on an optional capsule: the toolbar's
// labels, the frame chips and the mode segments.
class CapsuleButton : public QAbstractButton {
 public:
  // The button takes focus by the Tab key but not by a click. The symbol's picture is not made
  // here but in setColors, so a button with a symbol needs that call before the symbol is drawn,
  // though sizeHint already leaves room for it.
  CapsuleButton(const QString& symbol, const QFont& font, int spacing, QMargins padding, QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol), spacing_(spacing), padding_(padding) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setProperty("symbol", symbol);
  }
  // The symbol is a pixmap tinted in the content colour, so it has to be made again whenever that
  // colour changes. Its size comes from the font, which the constructor has set by then. Colours
  // don't affect the size, so a repaint is enough.
  void setColors(const QColor& content, const QColor& fill, const QColor& outline) {
    content_ = content;
    fill_ = fill;
    outline_ = outline;
    icon_ = symbol_.isEmpty() ? QPixmap() : tintedSymbol(symbol_, content_, iconSize());
    update();
  }
  // Padding, symbol, gap and text add up to the width; the gap counts only when both symbol and
  // text are there. With padding 10, 5, 10, 5, a gap of 4, a symbol of 12 and a text 40 wide and
  // 15 high, the hint is 20 + 40 + 12 + 4 = 76 by 15 + 10 = 25.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    int width = padding_.left() + padding_.right() + metrics.horizontalAdvance(text());
    if (!symbol_.isEmpty()) width += iconSize() + (text().isEmpty() ? 0 : spacing_);
    const int height = std::max(metrics.height(), iconSize()) + padding_.top() + padding_.bottom();
    return QSize(width, height);
  }
  // The same as the preferred size, so that a layout does not squeeze the button until its text is
  // cut.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel outline on whole pixels instead of across
    // two. A button 25 high gets a box 24 high and a radius of 12, which makes both ends half
    // circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    if (fill_.alpha() > 0 || outline_.alpha() > 0) {
      QPainterPath capsule;
      capsule.addRoundedRect(box, radius, radius);
      p.fillPath(capsule, fill_);
      if (outline_.alpha() > 0) {
        p.setPen(QPen(outline_, 1));
        p.drawPath(capsule);
      }
    }
    // A button wider than its hint keeps its content centred: at width 100 with a hint of 76 and a
    // left padding of 10, drawing starts at 12 + 10 = 22.
    const QSize hint = sizeHint();
    int x = (width() - hint.width()) / 2 + padding_.left();
    if (!icon_.isNull()) {
      p.drawPixmap(QPointF(x, (height() - iconSize()) / 2.0), icon_);
      x += iconSize() + spacing_;
    }
    p.setPen(content_);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  // The symbol is as high as the font's ascent, so it grows with the text beside it. Both the hint
  // and the painting rely on this one value.
  int iconSize() const { return QFontMetrics(font()).ascent(); }

  QString symbol_;
  int spacing_;
  QMargins padding_;
  QColor content_ = secondary();
  QColor fill_ = Qt::transparent;
  QColor outline_ = Qt::transparent;
  QPixmap icon_;
};

// Without padding or fill the button looks like a plain label. Its text comes later, from
// retranslate.
CapsuleButton* toolbarLabel(const QString& symbol, QWidget* parent) {
  auto* button = new CapsuleButton(symbol, theme::font(theme::TextStyle::caption), 4, QMargins(), parent);
  button->setColors(secondary(), Qt::transparent, Qt::transparent);
  return button;
}

QString frameSymbol(WebDeviceFrame frame) {
  switch (frame) {
    case WebDeviceFrame::iphone: return QStringLiteral("iphone");
    case WebDeviceFrame::ipad: return QStringLiteral("ipad");
    case WebDeviceFrame::desktop: return QStringLiteral("macbook");
  }
  // Reached only by a value outside the enum. An empty name makes a button without a symbol.
  return QString();
}

QString frameChipName(WebDeviceFrame frame, AppLanguage language) {
  // Only the desktop has a name in each language; the other frames use the label of the device
  // frame view in both.
  if (frame == WebDeviceFrame::desktop)
    return bilingual(language, QStringLiteral("Desktop"), QStringLiteral("Десктоп"));
  return DeviceFrameView::labelName(frame);
}

// A symbol and a text, as the hints list them.
QWidget* hintRow(const QString& symbol, const QColor& symbolColor, const QString& text, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  QLabel* icon = symbolLabel(symbol, symbolColor, 14, row);
  icon->setProperty("symbol", symbol);
  layout->addWidget(icon);
  layout->addWidget(plainLabel(text, theme::font(theme::TextStyle::callout), secondary(), row));
  return row;
}

// Delivers the resize events that a hidden widget and its children keep
// for their show, parents first, so that each has laid out its children
// before they take theirs.
void sendPendingResizes(QWidget* widget) {
  // The layout has to run first: it gives the children their sizes, and that is what leaves them
  // with resize events of their own to deliver below.
  if (QLayout* layout = widget->layout()) layout->activate();
  if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
    // The mark is cleared before sending, so that the later show does not deliver the same resize
    // again.
    widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &event);
  }
  // isHidden is true only for a child hidden on its own account, not for one that is invisible
  // because its parent is. So the walk goes on inside a hidden parent and skips just the children
  // that would not appear at its show.
  for (QObject* child : widget->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !w->isHidden()) sendPendingResizes(w);
}

// A still picture of what a widget showed, laid over it.
class Still : public QWidget {
 public:
  Still(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {
    // The picture covers the whole widget, so Qt need not clear the background first. The mouse
    // passes through to what lies below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, picture_); }

 private:
  QPixmap picture_;
};

QLabel* bigSymbol(const QString& symbol, const QColor& color, QWidget* parent) {
  QLabel* label = symbolLabel(symbol, color, 34, parent);
  label->setProperty("symbol", symbol);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

PreviewTabView::PreviewTabView(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel), preview_(viewModel.previewManager()) {
  setObjectName(QStringLiteral("PreviewTabView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The toolbar and the divider go into the column first and stay there. refreshContent adds its
  // view at the end, which keeps the content below them.
  buildToolbar(column_);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, theme::hairline());
  divider->setPalette(palette);
  column_->addWidget(divider);

  // The mode decides both which content shows and whether the frame chips do, so both parts are
  // refreshed.
  connect(&preview_, &PreviewManager::previewModeChanged, this, [this] {
    refreshToolbar();
    refreshContent();
  });
  // A new frame goes to the shown views in place, without building them again. A preview still
  // waiting hidden is left out here; takeFramedPreview gives it the current frame.
  connect(&preview_, &PreviewManager::webDeviceFrameChanged, this, [this] {
    refreshToolbar();
    if (deviceFrameView_) deviceFrameView_->setFrame(preview_.webDeviceFrame(), true);
    if (webPanel_) webPanel_->setDeviceFrame(preview_.webDeviceFrame());
    if (arena_) refreshContent();
  });
  connect(&preview_, &PreviewManager::previewHTMLChanged, this, [this] {
    // The toolbar depends only on whether there is a page, not on its text. While a reply streams,
    // the page changes again and again, and this test spares the toolbar all but the first change.
    if (toolbarHasHTML_ != !preview_.previewHTML().isEmpty()) refreshToolbar();
    refreshContent();
  });
  connect(&preview_, &PreviewManager::previewLoadErrorChanged, this, [this] { refreshContent(); });
  connect(&preview_, &PreviewManager::isXcodeAvailableChanged, this, [this] {
    refreshToolbar();
    // The hints name Xcode in one of two texts. The kind of content stays the same, so without the
    // forced rebuild the old text would remain.
    if (content_ == Content::hints) refreshContent(true);
  });
  connect(&vm_, &AppViewModel::selectedProjectChanged, this, [this] { refreshToolbar(); });
  AgentViewModel& agents = vm_.agentVM();
  for (auto signal : {&AgentViewModel::debateArenaActiveChanged, &AgentViewModel::debateAgentPanelsChanged,
                      &AgentViewModel::debateWinnerNameChanged})
    connect(&agents, signal, this, [this] { refreshContent(); });
  // Hints, the load error and the simulator panel are made anew in the new language. The framed
  // preview is left alone, so its page is not disturbed, and the arena only renews its title.
  connect(&vm_, &AppViewModel::appLanguageChanged, this, [this] {
    retranslate();
    if (content_ == Content::hints || content_ == Content::loadError || content_ == Content::simulator)
      refreshContent(true);
    else if (arena_) arena_->refreshTitle();
  });

  // The toolbar's buttons exist by now but lack texts, and the mode and frame buttons their
  // colours. These three calls bring the whole tab to the current state, since the signals report
  // only later changes.
  retranslate();
  refreshToolbar();
  refreshContent(true);
}

// The order of the tests is the order of precedence. In web mode with a debate active but no
// panels yet, no error and a page at hand, the first three tests fail, a page is there, and the
// result is the framed preview.
PreviewTabView::Content PreviewTabView::chooseContent(PreviewMode mode, bool debateArenaActive,
                                                      bool hasDebatePanels, bool hasLoadError, bool hasHTML) {
  if (mode == PreviewMode::simulator) return Content::simulator;
  if (debateArenaActive && hasDebatePanels) return Content::arena;
  // An error hides a page that is there as well; the page comes back once the error is cleared.
  if (hasLoadError) return Content::loadError;
  if (!hasHTML) return Content::hints;
  return Content::framedPreview;
}

// Makes the buttons and connects them, but sets no texts: retranslate has to run before the
// toolbar can be read, and refreshToolbar before it shows the selection.
void PreviewTabView::buildToolbar(QVBoxLayout* column) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("previewToolbar"));
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, theme::bar());
  bar->setPalette(palette);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);

  modePicker_ = new QWidget(bar);
  modePicker_->setMaximumWidth(200);
  auto* segments = new QHBoxLayout(modePicker_);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(2);
  // modeButton finds a button by the number of its mode, and retranslate names positions 0 and 1.
  // So allPreviewModes() must list the modes in the order of their enum values, starting at 0.
  for (PreviewMode mode : allPreviewModes()) {
    auto* segment = new CapsuleButton(QString(), theme::font(theme::TextStyle::caption, QFont::Medium), 0,
                                      QMargins(12, 4, 12, 4), modePicker_);
    connect(segment, &QAbstractButton::clicked, this, [this, mode] { preview_.setPreviewMode(mode); });
    segments->addWidget(segment);
    modeButtons_.append(segment);
  }
  row->addWidget(modePicker_);

  chips_ = new QWidget(bar);
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(2);
  // As with the modes, frameChip uses the enum value as the position, so the order of this list
  // matters.
  for (WebDeviceFrame frame : allWebDeviceFrames()) {
    auto* chip = new CapsuleButton(frameSymbol(frame), theme::font(theme::TextStyle::caption2, QFont::Medium), 4,
                                   QMargins(10, 5, 10, 5), chips_);
    connect(chip, &QAbstractButton::clicked, this, [this, frame] { preview_.setWebDeviceFrame(frame); });
    chipRow->addWidget(chip);
    chipButtons_.append(chip);
  }
  row->addWidget(chips_);
  // The stretch takes the spare width and pushes the three buttons after it to the right edge.
  row->addStretch(1);

  deployButton_ = toolbarLabel(QStringLiteral("paperplane.fill"), bar);
  connect(deployButton_, &QAbstractButton::clicked, this, &PreviewTabView::toggleDeployPopover);
  clearButton_ = toolbarLabel(QStringLiteral("xmark.circle"), bar);
  // An empty page counts as none: when the change is reported, this button and the window button
  // disappear, and the framed preview gives way to the hints.
  connect(clearButton_, &QAbstractButton::clicked, this, [this] { preview_.setPreviewHTML(QString()); });
  windowButton_ = toolbarLabel(QStringLiteral("rectangle.on.rectangle"), bar);
  connect(windowButton_, &QAbstractButton::clicked, this, [this] {
    // The window opens even while this tab shows the preview.
    PreviewWindowController::shared().showPreview(preview_.previewHTML(), true);
  });
  row->addWidget(deployButton_);
  row->addWidget(clearButton_);
  row->addWidget(windowButton_);
  column->addWidget(bar);
}

QAbstractButton* PreviewTabView::modeButton(PreviewMode mode) const { return modeButtons_.at(int(mode)); }

QAbstractButton* PreviewTabView::frameChip(WebDeviceFrame frame) const { return chipButtons_.at(int(frame)); }
// The pointer is set only while a popover is open; the handler of its closed signal resets it.
bool PreviewTabView::deployPopoverOpen() const { return deployPopover_ != nullptr; }
QAbstractButton* PreviewTabView::retryButton() const { return retryButton_; }
WebPreviewPanel* PreviewTabView::webPanel() const { return webPanel_; }
DeviceFrameView* PreviewTabView::deviceFrameView() const { return deviceFrameView_; }
DebateArenaView* PreviewTabView::arena() const { return arena_; }

// Sets the texts of the toolbar only. Texts inside the content are fixed when it is built, which
// is why a language change rebuilds some kinds of content as well.
void PreviewTabView::retranslate() {
  const AppLanguage lang = vm_.appLanguage();
  modePicker_->setAccessibleName(bilingual(lang, QStringLiteral("Preview mode"), QStringLiteral("Режим превью")));
  modeButtons_.at(0)->setText(bilingual(lang, QStringLiteral("Web"), QStringLiteral("Веб")));
  modeButtons_.at(1)->setText(bilingual(lang, QStringLiteral("Simulator"), QStringLiteral("Симулятор")));
  for (WebDeviceFrame frame : allWebDeviceFrames()) {
    QAbstractButton* chip = frameChip(frame);
    const QString name = frameChipName(frame, lang);
    chip->setText(name);
    chip->setAccessibleName(name);
    // For the desktop chip in English this gives "Switch to Desktop device frame".
    chip->setAccessibleDescription(bilingual(lang, QStringLiteral("Switch to ") + name + QStringLiteral(" device frame"),
                                             QStringLiteral("Переключить на рамку устройства ") + name));
  }
  deployButton_->setText(bilingual(lang, QStringLiteral("Deploy"), QStringLiteral("Деплой")));
  clearButton_->setText(bilingual(lang, QStringLiteral("Clear"), QStringLiteral("Очистить")));
  clearButton_->setAccessibleName(bilingual(lang, QStringLiteral("Clear preview"), QStringLiteral("Очистить превью")));
  windowButton_->setText(bilingual(lang, QStringLiteral("Window"), QStringLiteral("В окно")));
  windowButton_->setAccessibleName(bilingual(lang, QStringLiteral("Open preview in separate window"),
                                             QStringLiteral("Открыть превью в отдельном окне")));
  // The width of these buttons follows their text, so the layout is told to ask for their hints
  // again.
  for (QAbstractButton* button : modeButtons_ + chipButtons_ +
                                     QList<QAbstractButton*>{deployButton_, clearButton_, windowButton_})
    button->updateGeometry();
}

// Works everything out from the current state and keeps no history, so it may be called at any
// time and more than once.
void PreviewTabView::refreshToolbar() {
  modePicker_->setVisible(preview_.isXcodeAvailable());
  for (PreviewMode mode : allPreviewModes()) {
    const bool selected = preview_.previewMode() == mode;
    // The cast holds because buildToolbar puts nothing but CapsuleButtons into the list.
    static_cast<CapsuleButton*>(modeButton(mode))
        ->setColors(selected ? QColor(Qt::white) : secondary(),
                    selected ? theme::withAlpha(theme::accent(), 0.3) : theme::withAlpha(theme::deepest(), 0.6),
                    Qt::transparent);
  }
  chips_->setVisible(preview_.previewMode() == PreviewMode::web);
  for (WebDeviceFrame frame : allWebDeviceFrames()) {
    const bool selected = preview_.webDeviceFrame() == frame;
    static_cast<CapsuleButton*>(frameChip(frame))
        ->setColors(selected ? QColor(Qt::white) : secondary(),
                    selected ? theme::withAlpha(theme::accent(), 0.3) : QColor(Qt::transparent),
                    selected ? theme::withAlpha(theme::accent(), 0.4) : QColor(Qt::transparent));
  }
  const bool hasHTML = !preview_.previewHTML().isEmpty();
  // Remembered for the page-change handler, which compares it with the new state to see whether
  // the toolbar has to change.
  toolbarHasHTML_ = hasHTML;
  clearButton_->setVisible(hasHTML);
  windowButton_->setVisible(hasHTML);
  // Nothing is deployed without a selected project.
  const bool canDeploy = vm_.selectedProject().has_value();
  // A disabled button gets no clicks, but CapsuleButton paints itself without looking at that
  // state. The paler colour below is what shows it.
  deployButton_->setEnabled(canDeploy);
  static_cast<CapsuleButton*>(deployButton_)
      ->setColors(canDeploy ? secondary() : tertiary(), Qt::transparent, Qt::transparent);
}

// The content changes only when its kind does; otherwise the shown view
// takes the new state in place (the web view keeps its page).
void PreviewTabView::refreshContent(bool rebuild) {
  const AgentViewModel& agents = vm_.agentVM();
  const Content wanted =
      chooseContent(preview_.previewMode(), agents.debateArenaActive(), !agents.debateAgentPanels().isEmpty(),
                    preview_.previewLoadError().has_value(), !preview_.previewHTML().isEmpty());
  // The first call, from the constructor, finds no view yet and goes on to build one. During a
  // streamed reply each change of the page ends in this branch with setHTML, so the web panel is
  // not made again.
  if (wanted == content_ && contentView_ && !rebuild) {
    switch (content_) {
      case Content::framedPreview: webPanel_->setHTML(preview_.previewHTML()); break;
      case Content::loadError: errorText_->setText(preview_.previewLoadError().value_or(QString())); break;
      case Content::arena:
        arena_->setInputs(agents.debateAgentPanels(), agents.debateWinnerName(), preview_.webDeviceFrame());
        break;
      // The hints depend only on the language and on Xcode, and both handlers ask for a rebuild,
      // so there is nothing to update here.
      case Content::hints:
      case Content::simulator: break;
    }
    return;
  }
  // Deleting a widget also takes it out of the column, so the new view gets the same place below
  // the divider.
  delete contentView_;
  content_ = wanted;
  switch (content_) {
    case Content::simulator: contentView_ = new SimulatorPanel(vm_, preview_, this); break;
    case Content::arena:
      contentView_ = arena_ = new DebateArenaView(agents.debateAgentPanels(), agents.debateWinnerName(),
                                                  preview_.webDeviceFrame(), this);
      break;
    case Content::loadError: contentView_ = makeLoadError(); break;
    case Content::hints: contentView_ = makeHints(); break;
    case Content::framedPreview: contentView_ = takeFramedPreview(); break;
  }
  // The stretch of 1 gives the content all the height that the toolbar and the divider leave.
  column_->addWidget(contentView_, 1);
  // makeFramedPreview hides its view explicitly, and a view so hidden would not appear merely by
  // being in the layout.
  contentView_->show();
  // While there is no page, a web view gets ready for the first one: made
  // now, it costs nothing in the middle of a streamed reply.
  if ((content_ == Content::hints || content_ == Content::loadError) && !readyPreview_)
    QTimer::singleShot(0, this, [this] {
      // Tested again because the timer fires only after control is back in the event loop: the
      // content may have changed by then, or an earlier timer may have made the preview already.
      if (!readyPreview_ && (content_ == Content::hints || content_ == Content::loadError)) {
        readyPreview_ = makeFramedPreview(QString());
        const auto* panel = readyPreview_->findChild<WebPreviewPanel*>();
        // The connection belongs to the ready preview and ends with it. Once the preview has been
        // taken as content, readyPreview_ is null and layOutReadyPreview returns at once.
        connect(panel, &WebPreviewPanel::pageLoaded, readyPreview_, [this] { layOutReadyPreview(); });
      }
    });
}

// The language and the state of Xcode are read once, here; later changes need a new view. The
// stretches at both ends of the column keep the hints in the middle of the height.
QWidget* PreviewTabView::makeHints() {
  const AppLanguage lang = vm_.appLanguage();
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("previewHints"));
  auto* column = new QVBoxLayout(view);
  column->setSpacing(16);
  column->addStretch(1);
  column->addWidget(bigSymbol(QStringLiteral("rectangle.on.rectangle.angled"), secondary(), view), 0,
                    Qt::AlignHCenter);
  QLabel* title = plainLabel(bilingual(lang, QStringLiteral("Preview"), QStringLiteral("Превью")), title2Font(),
                             theme::primaryText(), view);
  column->addWidget(title, 0, Qt::AlignHCenter);
  auto* hints = new QVBoxLayout;
  hints->setSpacing(8);
  hints->addWidget(hintRow(QStringLiteral("globe"), theme::accent(),
                           bilingual(lang, QStringLiteral("Web apps (HTML/CSS/JS) — rendered automatically"),
                                     QStringLiteral("Веб-приложения (HTML/CSS/JS) — рендерятся автоматически")),
                           view),
                   0, Qt::AlignHCenter);
  if (preview_.isXcodeAvailable()) {
    hints->addWidget(hintRow(QStringLiteral("iphone"), theme::green(),
                             bilingual(lang, QStringLiteral("Native apps (Swift/SwiftUI) — via iOS Simulator"),
                                       QStringLiteral("Нативные приложения (Swift/SwiftUI) — через iOS Симулятор")),
                             view),
                     0, Qt::AlignHCenter);
  } else {
    hints->addWidget(hintRow(QStringLiteral("iphone"), tertiary(),
                             bilingual(lang, QStringLiteral("Native apps — install Xcode for simulator"),
                                       QStringLiteral("Нативные приложения — установи Xcode для симулятора")),
                             view),
                     0, Qt::AlignHCenter);
  }
  hints->addWidget(hintRow(QStringLiteral("terminal"), tertiary(),
                           bilingual(lang, QStringLiteral("Console apps — no preview available"),
                                     QStringLiteral("Консольные приложения — превью недоступно")),
                           view),
                   0, Qt::AlignHCenter);
  column->addLayout(hints);
  column->addStretch(1);
  return view;
}

// Keeps the error label in errorText_, so that refreshContent can replace the message without
// building the view again.
QWidget* PreviewTabView::makeLoadError() {
  const AppLanguage lang = vm_.appLanguage();
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("previewLoadError"));
  auto* column = new QVBoxLayout(view);
  column->setSpacing(16);
  column->addStretch(1);
  column->addWidget(bigSymbol(QStringLiteral("exclamationmark.triangle.fill"), theme::red(), view), 0,
                    Qt::AlignHCenter);
  column->addWidget(plainLabel(bilingual(lang, QStringLiteral("Preview Load Error"),
                                         QStringLiteral("Ошибка загрузки превью")),
                               title3Font(), theme::primaryText(), view),
                    0, Qt::AlignHCenter);
  errorText_ = plainLabel(preview_.previewLoadError().value_or(QString()), theme::font(theme::TextStyle::callout),
                          secondary(), view);
  // The label is added without an alignment, so it gets the column's full width and long messages
  // wrap at that width, less 24 pixels on each side.
  errorText_->setWordWrap(true);
  errorText_->setAlignment(Qt::AlignHCenter);
  errorText_->setContentsMargins(24, 0, 24, 0);
  column->addWidget(errorText_);
  auto* retry = new CapsuleButton(QStringLiteral("arrow.clockwise"),
                                  theme::font(theme::TextStyle::callout, QFont::DemiBold), 4, QMargins(16, 8, 16, 8),
                                  view);
  retry->setText(bilingual(lang, QStringLiteral("Retry"), QStringLiteral("Повторить")));
  retry->setAccessibleName(bilingual(lang, QStringLiteral("Retry loading"), QStringLiteral("Повторить загрузку")));
  retry->setColors(Qt::white, theme::accent(), Qt::transparent);
  // Retry only clears the error. The change signal then leads back to chooseContent, which in web
  // mode without a debate picks the framed preview if there is a page and the hints otherwise.
  connect(retry, &QAbstractButton::clicked, this, [this] { preview_.setPreviewLoadError(std::nullopt); });
  retryButton_ = retry;
  column->addWidget(retry, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

// The framed preview made ready beforehand, on the current page and frame;
// a new one when there is none.
QWidget* PreviewTabView::takeFramedPreview() {
  QWidget* view = readyPreview_ ? readyPreview_.data() : makeFramedPreview(preview_.previewHTML());
  // From here on the view is the content and no longer a spare. Clearing the pointer also lets a
  // new one be made when the hints or an error show next.
  readyPreview_ = nullptr;
  // Both searches go through all descendants, so they find the panel wherever the frame view keeps
  // it. makeFramedPreview creates one of each.
  webPanel_ = view->findChild<WebPreviewPanel*>();
  deviceFrameView_ = view->findChild<DeviceFrameView*>();
  // A view made ahead has an empty page and the frame of the time it was made, so the frame and
  // the page are set again here, for a new view as well.
  deviceFrameView_->setFrame(preview_.webDeviceFrame());
  webPanel_->setDeviceFrame(preview_.webDeviceFrame());
  webPanel_->setHTML(preview_.previewHTML());
  return view;
}

QWidget* PreviewTabView::makeFramedPreview(const QString& html) {
  auto* view = new QWidget(this);
  // Hidden on its own account, the view stays out of sight when the tab itself is shown, until
  // someone calls show on it.
  view->hide();
  view->setObjectName(QStringLiteral("framedPreview"));
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  view->setPalette(palette);
  auto* layout = new QVBoxLayout(view);
  // The margin leaves a band of the dark background visible around the device frame.
  layout->setContentsMargins(16, 16, 16, 16);
  auto* panel = new WebPreviewPanel(html, preview_.webDeviceFrame(), view);
  layout->addWidget(new DeviceFrameView(preview_.webDeviceFrame(), panel, view));
  return view;
}

// The hidden framed preview takes the content's place and size once its
// web view has loaded the shell page, so that the web view sets up its
// drawing (a graphics context, its first frame) now rather than at the
// show, in the middle of the first page of a streamed reply.
void PreviewTabView::layOutReadyPreview() {
  // The page may finish loading after the preview has been taken, which leaves nothing to prepare.
  // In a window that isn't shown the work is skipped.
  if (!readyPreview_ || !contentView_ || readyPreview_->isVisible() || !window()->isVisible()) return;
  // The ready preview is not in the column, so no layout places it; it takes the geometry of the
  // current content by hand.
  readyPreview_->setGeometry(contentView_->geometry());
  // A hidden widget keeps its resize events until it is shown. Sending them now lets the web view
  // learn its size before the first painting.
  sendPendingResizes(readyPreview_);
  warmReadyPreview();
}

// The web view draws through the graphics stack, and the window with it:
// their first picture together sets up what the stack needs for it
// (compiled shaders, the blend of the window over the view) and costs as much
// as many later ones. It is made now, while the tab shows no page: the
// framed preview is shown for one repaint under a still picture of the
// window's part where this view is, so that the window looks the same, then
// hidden again (its page moves on only while shown).
void PreviewTabView::warmReadyPreview() {
  // The window can be visible while this tab is not, and then there is no picture of the tab to
  // hold in front.
  if (!isVisible()) return;
  QWidget* top = window();
  // The cover is a child of the window, so the area is given in the window's coordinates.
  const QRect area(mapTo(top, QPoint()), size());
  // The picture has to be taken before the ready preview is shown, or it would show the preview
  // instead of the current content. The cover lives on the stack and leaves the window when the
  // function returns.
  Still cover(top->grab(area), top);
  cover.setGeometry(area);
  readyPreview_->show();
  cover.show();
  // The cover must lie above the preview, which has just become visible in the same place.
  cover.raise();
  // repaint draws at once. With update the drawing would wait for the event loop, and by then the
  // preview would be hidden again and nothing would have been prepared.
  top->repaint(area);
  readyPreview_->hide();
}

// A click with the popover open closes it; otherwise a new one is made for this click and opened
// at the deploy button.
void PreviewTabView::toggleDeployPopover() {
  if (deployPopover_) {
    deployPopover_->close();
    return;
  }
  deployPopover_ = new DeployPopover(vm_, this);
  connect(deployPopover_, &DeployPopover::closed, this, [this] {
    // The popover is still sending its signal here, so it is deleted later, from the event loop.
    // The pointer is cleared at once, so the next click makes a new popover.
    if (deployPopover_) deployPopover_->deleteLater();
    deployPopover_ = nullptr;
  });
  deployPopover_->popUp(deployButton_);
}

}  // namespace korvantis
