/*
 * Shows the simulator state held by PreviewManager and sends the user's actions back. The
 * constructor builds the header and a stack of pages once, then connects the manager's change
 * signals to refresh methods that read the state anew, so the widgets hold no truth of their own.
 * Buttons call the view model or the manager's setters, and the resulting signals bring the change
 * back to the screen. chooseContent picks one page by priority, and its enum value is the index in
 * the stack. Texts are filled after building, by retranslate and the refresh methods, so a
 * language change needs no rebuild.
 */
#include "simulator_panel.h"

#include "orchestration/app_view_model.h"
#include "preview/spinner.h"
#include "ui/window/secondary_text.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QColor headerBackground() { return theme::rgb(0.067, 0.075, 0.094); }
QColor dividerTint() { return theme::rgb(0.118, 0.125, 0.188, 0.8); }
QColor greenAction() { return theme::rgb(0.133, 0.773, 0.369); }
QColor red() { return theme::rgb(0.937, 0.267, 0.267); }
QColor indigoAction() { return theme::rgb(0.388, 0.4, 0.945); }
QColor logGrey() { return theme::rgb(0.443, 0.443, 0.478); }
QColor secondary() { return theme::muted(); }
QColor tertiary() { return theme::withAlpha(theme::muted(), 0.6); }
QFont title3() { return theme::font(theme::TextStyle::title3, QFont::DemiBold); }

// A symbol and a text on a filled capsule: build and run, and the retries.
class PillButton : public QAbstractButton {
 public:
  // The symbol name is also kept as a dynamic property, so it can be read from outside although
  // the picture is painted by hand. The text is set later, by retranslate.
  PillButton(const QString& symbol, const QColor& fill, const QFont& font, QMargins padding, QWidget* parent)
      : QAbstractButton(parent), symbol_(symbol), fill_(fill), padding_(padding) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setProperty("symbol", symbol);
  }
  // Icon, a gap of 4 and the text, inside the padding. With padding 10, 5, 10, 5, an ascent of 12,
  // a line height of 15 and a text 60 wide, the result is 10 + 12 + 4 + 60 + 10 = 96 by 5 + 15 + 5
  // = 25.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {padding_.left() + iconSize() + 4 + metrics.horizontalAdvance(text()) + padding_.right(),
            padding_.top() + std::max(metrics.height(), iconSize()) + padding_.bottom()};
  }
  // The same as the hint, so a layout does not squeeze the button until its text is cut off.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box(rect());
    // A corner radius of half the height makes both ends full half circles at any size.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule, isEnabled() ? fill_ : theme::withAlpha(fill_, 0.4));
    const QColor content = isEnabled() ? QColor(Qt::white) : theme::withAlpha(Qt::white, 0.6);
    // Centres icon and text together when the button is wider than its hint: at width 120 with a
    // hint of 96 and left padding of 10, the icon starts at 12 + 10 = 22.
    const int x0 = (width() - sizeHint().width()) / 2 + padding_.left();
    p.drawPixmap(QPointF(x0, (height() - iconSize()) / 2.0), symbolPixmap(symbol_, content, iconSize()));
    p.setPen(content);
    p.setFont(font());
    // The box runs past the right edge on purpose: the text is left-aligned, so just its start
    // matters. No mnemonic flag is given, so the ampersand in "Build & Run" is drawn as it stands.
    p.drawText(QRect(x0 + iconSize() + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  // The icon follows the ascent of the font, so it grows with the text; sizeHint and paintEvent
  // must both use this value to agree.
  int iconSize() const { return QFontMetrics(font()).ascent(); }
  QString symbol_;
  QColor fill_;
  QMargins padding_;
};

QWidget* divider(QWidget* parent) { return hairlineDivider(parent, dividerTint()); }

// Made empty; the text comes later from retranslate or a refresh method. Word wrap lets long
// messages fit a narrow panel.
QLabel* centredText(const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = plainLabel(QString(), font, color, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QLabel* bigSymbol(const QString& symbol, const QColor& color, QWidget* parent) {
  QLabel* label = symbolLabel(symbol, color, 34, parent);
  label->setProperty("symbol", symbol);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Used for two separate views, the running log and the log of a failed build, because one widget
// cannot sit in two pages.
QPlainTextEdit* logView(QWidget* parent) {
  auto* view = new QPlainTextEdit(parent);
  view->setReadOnly(true);
  // Must come after setReadOnly, which replaces these flags; in the other order selecting by
  // keyboard would be lost.
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setFrameShape(QFrame::NoFrame);
  view->setFont(theme::systemFont(11, QFont::Normal, true));
  // A bar that is there from the start keeps the text width steady, so lines do not wrap anew when
  // a growing log first overflows the view.
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->document()->setDocumentMargin(12);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Base, theme::deepest());
  palette.setColor(QPalette::Text, logGrey());
  view->setPalette(palette);
  return view;
}

// A centred column filling its page.
QVBoxLayout* centredColumn(QWidget* page) {
  // Adds just the upper stretch. The caller must add a second one after its widgets; without it
  // they would sink to the bottom instead of sitting in the middle.
  auto* column = new QVBoxLayout(page);
  column->setSpacing(16);
  column->addStretch(1);
  return column;
}

// A circle of 6 in a transparent square of 12, so its offset is (12 - 6) / 2 = 3 on both axes.
QIcon bootedDot() {
  QPixmap dot(12, 12);
  dot.fill(Qt::transparent);
  QPainter p(&dot);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(greenAction());
  p.drawEllipse(QRectF(3, 3, 6, 6));
  return QIcon(dot);
}

void setPlainTextIfChanged(QPlainTextEdit* view, const QString& text) {
  // Setting the text again would reset the scroll position and the selection, so the last text is
  // remembered in a property and compared. On a new view the property is unset and reads as an
  // empty string, which matches the empty view.
  if (view->property("shownText").toString() == text) return;
  view->setProperty("shownText", text);
  view->setPlainText(text);
}

}  // namespace

// The screenshot, fitted into the area, with rounded corners and a shadow.
// The scaled picture is made once per image and size, not per paint.
class ScreenshotView : public QWidget {
 public:
  explicit ScreenshotView(QWidget* parent) : QWidget(parent) {}
  // An image with the same cache key is the same picture, so refreshes caused by other state cost
  // no rescaling. No image becomes a null one, which paints nothing.
  void setImage(const std::optional<QImage>& image) {
    if (image && !image_.isNull() && image->cacheKey() == image_.cacheKey()) return;
    image_ = image.value_or(QImage());
    // paintEvent rescales when the size differs. Without this reset, a new screenshot of the same
    // size would keep showing the old picture.
    scaled_ = QPixmap();
    update();
  }
  const QPixmap& scaledPixmap() const { return scaled_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    // Twelve pixels of height are held back and the picture sits 3 above the middle, which leaves
    // room for the shadow. In an area of 400 × 812, an image of 1000 × 2000 is fitted into 400 ×
    // 800, and its top lands at (812 - 800) / 2 - 3 = 3.
    const QSizeF size = SimulatorPanel::fittedSize(image_.size(), QSizeF(width(), height()) - QSizeF(0, 12));
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2 - 3), size);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (size * dpr).toSize();
    // Compared in device pixels: a target of 400 × 800 at a ratio of 2 needs 800 × 1600. A resize
    // or a move to a screen with another ratio therefore makes a new copy, while plain repaints
    // reuse it.
    if (scaled_.size() != pixels) {
      scaled_ = QPixmap::fromImage(image_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      // Tells the painter that the pixmap is denser than the widget's coordinates; without it the
      // picture would be drawn too large on a high-density screen.
      scaled_.setDevicePixelRatio(dpr);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow below: rings of falling opacity.
    for (int i = 8; i >= 1; --i) {
      // The rings reach from 16 pixels out down to 2 and overlap. Each has an alpha of int(9.56) =
      // 9 out of 255, so eight layers add up to about a quarter black near the picture and fade
      // outwards.
      QPainterPath ring;
      ring.addRoundedRect(target.translated(0, 6).adjusted(-i * 2, -i * 2, i * 2, i * 2), 20 + i * 2, 20 + i * 2);
      p.fillPath(ring, QColor(0, 0, 0, int(0.3 * 255 / 8)));
    }
    QPainterPath clip;
    clip.addRoundedRect(target, 20, 20);
    // Set after the shadow, which must spill outside this shape; from here on drawing is cut to
    // the rounded corners.
    p.setClipPath(clip);
    p.drawPixmap(target.topLeft(), scaled_);
  }

 private:
  QImage image_;
  QPixmap scaled_;
};

// The order matters: the layout is installed first because buildHeader adds to it, and the widgets
// must exist before a refresh method touches them. Signals report just later changes, so the
// refresh calls at the end show the state that is already there.
SimulatorPanel::SimulatorPanel(AppViewModel& viewModel, PreviewManager& previewManager, QWidget* parent)
    : QWidget(parent), vm_(viewModel), preview_(previewManager) {
  setObjectName(QStringLiteral("SimulatorPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildHeader();
  column->addWidget(divider(this));
  buildPages();
  column->addWidget(pages_, 1);

  connect(&preview_, &PreviewManager::simulatorDevicesChanged, this, [this] {
    refreshDevices();
    refreshContent();
  });
  // Also fires for a choice made in the picker itself. Rebuilding the list then is harmless,
  // because refreshDevices blocks the picker's handler while it works.
  connect(&preview_, &PreviewManager::selectedSimulatorIDChanged, this, [this] {
    refreshDevices();
    refreshButtons();
    refreshContent();
  });
  for (auto signal : {&PreviewManager::isBuildingForSimulatorChanged, &PreviewManager::lastDetectedSwiftCodeChanged,
                      &PreviewManager::simulatorBuildFailedChanged, &PreviewManager::simulatorBootErrorChanged,
                      &PreviewManager::simulatorScreenshotChanged})
    connect(&preview_, signal, this, [this] {
      refreshButtons();
      refreshContent();
    });
  // The first text of a log can bring up the log page, and an emptied log can take it away, so the
  // page is chosen again as well.
  connect(&preview_, &PreviewManager::simulatorBuildLogChanged, this, [this] {
    refreshContent();
    refreshLog();
  });
  // retranslate covers the fixed texts and the device list; the hint on the code page depends on
  // the selection too and is rewritten by refreshButtons.
  connect(&vm_, &AppViewModel::appLanguageChanged, this, [this] {
    retranslate();
    refreshButtons();
    refreshContent();
  });
  retranslate();
  refreshDevices();
  refreshButtons();
  refreshContent();
}

// The first match wins. After a failed build the log is shown even if an earlier screenshot is
// still set; during a new build with no failure, a screenshot that is still set stays in view
// instead of the log.
SimulatorPanel::Content SimulatorPanel::chooseContent(bool hasBootError, bool buildFailed, bool hasScreenshot,
                                                      bool building, bool hasLog, bool hasCode) {
  if (hasBootError) return Content::bootError;
  if (buildFailed) return Content::buildFailure;
  if (hasScreenshot) return Content::screenshot;
  if (building || hasLog) return Content::buildLog;
  if (hasCode) return Content::codeReady;
  return Content::placeholder;
}

// Keeps the proportions and does not enlarge: 1000 × 2000 in 400 × 800 scales by 0.4, while 200 ×
// 400 there would allow 2 but is held at 1. The empty test avoids dividing by zero. An area with a
// negative side, as when the panel is lower than the margin the caller subtracts, gives a size of
// zero.
QSizeF SimulatorPanel::fittedSize(QSizeF image, QSizeF area) {
  if (image.isEmpty()) return {};
  const double scale = std::min({area.width() / image.width(), area.height() / image.height(), 1.0});
  return {image.width() * std::max(0.0, scale), image.height() * std::max(0.0, scale)};
}

// Builds the row of controls without texts. Which of them are enabled or visible is left to
// refreshButtons, and the list of devices to refreshDevices.
void SimulatorPanel::buildHeader() {
  auto* header = new QWidget(this);
  header->setAutoFillBackground(true);
  QPalette palette = header->palette();
  palette.setColor(QPalette::Window, headerBackground());
  header->setPalette(palette);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);

  auto* pickerBox = new QWidget(header);
  auto* pickerRow = new QHBoxLayout(pickerBox);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(6);
  pickerTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::callout), theme::primaryText(), pickerBox);
  picker_ = new SecondaryTextComboBox(pickerBox);
  // Sized for 12 characters, not for the longest device name, so a long name cannot push the other
  // controls aside; the box around it ends at 260.
  picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  picker_->setMinimumContentsLength(12);
  pickerRow->addWidget(pickerTitle_);
  pickerRow->addWidget(picker_, 1);
  pickerBox->setMaximumWidth(260);
  connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Clearing and refilling the list also changes the index. Without the flag, refreshDevices
    // would overwrite the user's selection with the first row, and clearing reports index -1,
    // which has no data.
    if (updatingPicker_ || index < 0) return;
    const QString udid = picker_->itemData(index).toString();
    // The "Select..." row carries an empty string, which here becomes no selection.
    preview_.setSelectedSimulatorID(udid.isEmpty() ? std::nullopt : std::optional<QString>(udid));
  });
  row->addWidget(pickerBox, 1);

  auto* boot = new QPushButton(header);
  boot->setIcon(symbolIcon(QStringLiteral("power")));
  boot->setProperty("symbol", QStringLiteral("power"));
  boot->setFont(theme::font(theme::TextStyle::caption));
  connect(boot, &QAbstractButton::clicked, this, [this] { vm_.bootSelectedSimulator(); });
  bootButton_ = boot;
  row->addWidget(boot);

  buildButton_ = new PillButton(QStringLiteral("play.fill"), greenAction(),
                                theme::font(theme::TextStyle::caption, QFont::DemiBold), QMargins(10, 5, 10, 5), header);
  connect(buildButton_, &QAbstractButton::clicked, this, [this] { vm_.buildAndRunOnSimulator(false); });
  row->addWidget(buildButton_);

  auto* refresh = new QToolButton(header);
  refresh->setAutoRaise(true);
  refresh->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
  refresh->setProperty("symbol", QStringLiteral("arrow.clockwise"));
  refresh->setCursor(Qt::PointingHandCursor);
  connect(refresh, &QAbstractButton::clicked, this, [this] { vm_.refreshSimulatorDevices(); });
  refreshButton_ = refresh;
  row->addWidget(refresh);
  row->addStretch(0);

  auto* spinner = new Spinner(12, header);
  // Spinner and label are a pair: refreshButtons shows both while a build runs and hides them
  // otherwise.
  progress_ = spinner;
  buildingLabel_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), secondary(), header);
  row->addWidget(spinner);
  row->addWidget(buildingLabel_);
  // The cast holds because the constructor gives the panel a QVBoxLayout before it calls this
  // method.
  static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

// Makes one page for each kind of content and adds them to the stack at the end. All pages live as
// long as the panel; switching just changes the index, so a log keeps its scroll position while
// another page is shown.
void SimulatorPanel::buildPages() {
  pages_ = new QStackedWidget(this);
  pages_->setAutoFillBackground(true);
  QPalette palette = pages_->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  pages_->setPalette(palette);

  // Boot error.
  auto* bootPage = new QWidget(pages_);
  QVBoxLayout* bootColumn = centredColumn(bootPage);
  bootColumn->addWidget(bigSymbol(QStringLiteral("exclamationmark.triangle.fill"), red(), bootPage), 0, Qt::AlignHCenter);
  errorTitle_ = centredText(title3(), theme::primaryText(), bootPage);
  errorMessage_ = centredText(theme::font(theme::TextStyle::callout), logGrey(), bootPage);
  errorMessage_->setContentsMargins(24, 0, 24, 0);
  bootRetry_ = new PillButton(QStringLiteral("arrow.clockwise"), indigoAction(),
                              theme::font(theme::TextStyle::callout, QFont::DemiBold), QMargins(16, 8, 16, 8), bootPage);
  connect(bootRetry_, &QAbstractButton::clicked, this, [this] {
    // A boot error outranks all other content, so it is cleared before the new try; otherwise its
    // page would stay up even if the boot brings no new error.
    preview_.setSimulatorBootError(std::nullopt);
    vm_.bootSelectedSimulator();
  });
  bootColumn->addWidget(errorTitle_);
  bootColumn->addWidget(errorMessage_);
  bootColumn->addWidget(bootRetry_, 0, Qt::AlignHCenter);
  bootColumn->addStretch(1);

  // Failed build: the bar, a divider, the log.
  auto* failurePage = new QWidget(pages_);
  auto* failureColumn = new QVBoxLayout(failurePage);
  failureColumn->setContentsMargins(0, 0, 0, 0);
  failureColumn->setSpacing(0);
  auto* bar = new RoundedFrame(failurePage);
  bar->setRadius(0);
  bar->setFill(theme::withAlpha(red(), 0.1));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 12, 12, 12);
  barRow->setSpacing(8);
  QLabel* failedSymbol = symbolLabel(QStringLiteral("xmark.octagon.fill"), red(), 16, bar);
  failedSymbol->setProperty("symbol", QStringLiteral("xmark.octagon.fill"));
  failedTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::headline), red(), bar);
  buildRetry_ = new PillButton(QStringLiteral("arrow.clockwise"), red(),
                               theme::font(theme::TextStyle::caption, QFont::DemiBold), QMargins(10, 5, 10, 5), bar);
  connect(buildRetry_, &QAbstractButton::clicked, this, [this] {
    // The failure flag and the old log go first: the flag would keep this page in front of the new
    // build's log, and the old text would be taken for output of the new run.
    preview_.setSimulatorBuildFailed(false);
    preview_.setSimulatorBuildLog(QString());
    vm_.buildAndRunOnSimulator(false);
  });
  barRow->addWidget(failedSymbol);
  barRow->addWidget(failedTitle_, 1);
  barRow->addWidget(buildRetry_);
  failureColumn->addWidget(bar);
  failureColumn->addWidget(divider(failurePage));
  // Reads the same build log as log_, but is filled just when the failure page is the one shown.
  failureLog_ = logView(failurePage);
  failureColumn->addWidget(failureLog_, 1);

  screenshot_ = new ScreenshotView(pages_);
  log_ = logView(pages_);

  // Code ready.
  auto* codePage = new QWidget(pages_);
  QVBoxLayout* codeColumn = centredColumn(codePage);
  codeColumn->addWidget(bigSymbol(QStringLiteral("swift"), theme::orange(), codePage), 0, Qt::AlignHCenter);
  codeTitle_ = centredText(title3(), theme::primaryText(), codePage);
  // Filled by refreshButtons, not retranslate, because its words depend on whether a simulator is
  // selected.
  codeHint_ = centredText(theme::font(theme::TextStyle::callout), secondary(), codePage);
  codeColumn->addWidget(codeTitle_);
  codeColumn->addWidget(codeHint_);
  codeColumn->addStretch(1);

  // Nothing yet.
  auto* emptyPage = new QWidget(pages_);
  QVBoxLayout* emptyColumn = centredColumn(emptyPage);
  emptyColumn->addWidget(bigSymbol(QStringLiteral("iphone.gen3"), secondary(), emptyPage), 0, Qt::AlignHCenter);
  emptyText_ = centredText(theme::font(theme::TextStyle::callout), secondary(), emptyPage);
  // A second line for the case of no devices at all; refreshDevices shows or hides it as the list
  // changes.
  noDevicesText_ = centredText(theme::font(theme::TextStyle::caption), tertiary(), emptyPage);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addWidget(noDevicesText_);
  emptyColumn->addStretch(1);

  // In the order of Content.
  for (QWidget* page : {bootPage, failurePage, static_cast<QWidget*>(screenshot_), static_cast<QWidget*>(log_),
                        codePage, emptyPage})
    pages_->addWidget(page);
}

void SimulatorPanel::retranslate() {
  const AppLanguage lang = vm_.appLanguage();
  pickerTitle_->setText(bilingual(lang, QStringLiteral("Device"), QStringLiteral("Устройство")));
  bootButton_->setText(bilingual(lang, QStringLiteral("Boot"), QStringLiteral("Запустить")));
  buildButton_->setText(bilingual(lang, QStringLiteral("Build & Run"), QStringLiteral("Собрать и запустить")));
  refreshButton_->setToolTip(bilingual(lang, QStringLiteral("Refresh"), QStringLiteral("Обновить")));
  buildingLabel_->setText(bilingual(lang, QStringLiteral("Building..."), QStringLiteral("Сборка...")));
  errorTitle_->setText(bilingual(lang, QStringLiteral("Error"), QStringLiteral("Ошибка")));
  failedTitle_->setText(bilingual(lang, QStringLiteral("Build Failed"), QStringLiteral("Сборка не удалась")));
  const QString retry = bilingual(lang, QStringLiteral("Retry"), QStringLiteral("Повторить"));
  bootRetry_->setText(retry);
  buildRetry_->setText(retry);
  codeTitle_->setText(bilingual(lang, QStringLiteral("SwiftUI code detected"), QStringLiteral("SwiftUI код обнаружен")));
  emptyText_->setText(bilingual(
      lang, QStringLiteral("Ask an agent to write a SwiftUI app\nCode will be automatically built and launched on simulator"),
      QStringLiteral("Попроси агента написать SwiftUI приложение\nКод будет автоматически собран и запущен на симуляторе")));
  noDevicesText_->setText(bilingual(
      lang, QStringLiteral("No simulators found. Install runtimes via\nXcode → Settings → Platforms"),
      QStringLiteral("Симуляторы не найдены. Установи рантаймы через\nXcode → Settings → Platforms")));
  // The width of these buttons comes from their text, and a translation changes it: "Build & Run"
  // has 11 characters, its Russian form 19. The layouts are told to ask for the size again.
  for (QWidget* button : {static_cast<QWidget*>(buildButton_), static_cast<QWidget*>(bootRetry_),
                          static_cast<QWidget*>(buildRetry_)})
    button->updateGeometry();
  // The first row of the picker is a translated text, so the list is rebuilt in the new language.
  refreshDevices();
}

// Builds the list from nothing and then restores the selected row from the manager's state. The
// flag must stay set from the first clear to the final setCurrentIndex, so that none of these
// steps is taken for a choice by the user.
void SimulatorPanel::refreshDevices() {
  updatingPicker_ = true;
  picker_->clear();
  picker_->addItem(bilingual(vm_.appLanguage(), QStringLiteral("Select..."), QStringLiteral("Выбери...")), QString());
  const QIcon dot = bootedDot();
  // Row 0 is "Select...", and stays current when nothing is selected or the selected device is not
  // in the list. The stored selection itself is left alone.
  int current = 0;
  for (const SimulatorDevice& device : preview_.simulatorDevices()) {
    const QString runtime = QLatin1Char('(') + device.runtime + QLatin1Char(')');
    const QString text = device.name + QLatin1Char(' ') + runtime;
    if (device.state == QLatin1String("Booted")) picker_->addItem(dot, text, device.udid);
    else picker_->addItem(text, device.udid);
    // The runtime is also stored by itself, in the same brackets as in the full text, under the
    // role the combo box class defines for secondary text.
    picker_->setItemData(picker_->count() - 1, runtime, SecondaryTextComboBox::kSecondaryTextRole);
    // Read just after the device was added, so its row is count - 1: with two devices and the
    // second selected, the count is 3 and the row is 2. An empty selection equals no device.
    if (preview_.selectedSimulatorID() == device.udid) current = picker_->count() - 1;
  }
  picker_->setCurrentIndex(current);
  updatingPicker_ = false;
  noDevicesText_->setVisible(preview_.simulatorDevices().isEmpty());
}

void SimulatorPanel::refreshButtons() {
  const bool selected = preview_.selectedSimulatorID().has_value();
  const bool building = preview_.isBuildingForSimulator();
  bootButton_->setEnabled(selected);
  // A build needs a device and detected code, and a second one cannot be started from here while
  // one runs. Booting needs just the device, so that button stays enabled during a build.
  buildButton_->setEnabled(selected && !building && preview_.lastDetectedSwiftCode().has_value());
  progress_->setVisible(building);
  buildingLabel_->setVisible(building);
  codeHint_->setText(selected ? bilingual(vm_.appLanguage(),
                                          QStringLiteral("Click \"Build & Run\" to see the app on simulator"),
                                          QStringLiteral("Нажми «Собрать и запустить» чтобы увидеть приложение на симуляторе"))
                              : bilingual(vm_.appLanguage(), QStringLiteral("Select a simulator above and click \"Build & Run\""),
                                          QStringLiteral("Выбери симулятор выше и нажми «Собрать и запустить»")));
}

// The one place that sets content_. It reads the whole state anew, so it can be called after any
// change and in any order, and it fills the chosen page before switching to it.
void SimulatorPanel::refreshContent() {
  content_ = chooseContent(preview_.simulatorBootError().has_value(), preview_.simulatorBuildFailed(),
                           preview_.simulatorScreenshot().has_value(), preview_.isBuildingForSimulator(),
                           !preview_.simulatorBuildLog().isEmpty(), preview_.lastDetectedSwiftCode().has_value());
  // Messages and pictures of pages that are not chosen are left as they are; they are filled when
  // their turn comes.
  if (content_ == Content::bootError) errorMessage_->setText(preview_.simulatorBootError().value_or(QString()));
  if (content_ == Content::screenshot) screenshot_->setImage(preview_.simulatorScreenshot());
  // The enum value is used as the page index, so a new kind of content must take the same place in
  // Content and in the list at the end of buildPages.
  pages_->setCurrentIndex(int(content_));
  // A page that comes into view may have missed log changes while hidden. When a build fails, for
  // example, the failure page receives the whole log here at once.
  refreshLog();
}

// Only the log that is shown is filled, and only when its text changed.
void SimulatorPanel::refreshLog() {
  if (content_ == Content::buildLog) setPlainTextIfChanged(log_, preview_.simulatorBuildLog());
  else if (content_ == Content::buildFailure) setPlainTextIfChanged(failureLog_, preview_.simulatorBuildLog());
}

}  // namespace korvantis
