/*
 * Runs the settings dialog, which shows one section's widget at a time in its single layout.
 * Navigation goes through setSection, which records the section and calls rebuild; a language
 * change calls rebuild directly, so texts are built anew instead of being translated in place. The
 * Telegram drafts live on the dialog and reach their panel by reference, which lets them outlast
 * the panel. The close button stands outside the layout, so each rebuild and resize has to place
 * and raise it again.
 */
#include "settings_sheet_view.h"

#include "onboarding/help_guide_view.h"
#include "orchestration/app_view_model.h"
#include "settings/settings_panels.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Blends channel by channel, alpha included: t = 0 gives a, t = 1 gives b, and a channel going
// from 0.2 to 1.0 is 0.4 at t = 0.25. t is not clamped, so callers must keep it between 0 and 1.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The symbol filled with the indigo-to-purple gradient.
QPixmap gradientSymbol(const QString& symbol, int size) {
  QPixmap pixmap = symbolPixmap(symbol, Qt::white, size);
  QPainter p(&pixmap);
  // SourceIn keeps the alpha already in the pixmap and takes only the colour from the fill. With
  // the default mode the gradient would cover the whole square instead of the symbol's shape.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  QLinearGradient gradient(0, 0, size, size);
  gradient.setColorAt(0, theme::accent());
  gradient.setColorAt(1, theme::violet());
  p.fillRect(pixmap.rect(), gradient);
  return pixmap;
}

struct MenuRow {
  SettingsSheetView::Section section;
  const char* symbol;
  const char* en;
  const char* ru;
};

}  // namespace

// The action may replace the very panel that holds this button while its click is still being
// delivered; rebuild allows for that by deleting the old panel later. An empty action is tested
// for, because calling an empty std::function throws.
SettingsBackButton::SettingsBackButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("SettingsBackButton"));
  setFixedSize(28, 28);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void SettingsBackButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::hairline(), 1));
  p.setBrush(theme::deepest());
  // The half-pixel inset keeps the 1-wide outline inside the widget: at a width of 28 the ellipse
  // runs from 0.5 to 27.5, so its stroke covers 0 to 28.
  p.drawEllipse(QRectF(0.5, 0.5, width() - 1, height() - 1));
  const int s = 13;
  p.drawPixmap((width() - s) / 2, (height() - s) / 2, symbolPixmap(QStringLiteral("chevron.left"), theme::muted(), s));
}

SettingsCloseButton::SettingsCloseButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("settingsCloseButton"));
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  // One animation serves both directions. Each value it emits is stored in progress_, from which
  // paintEvent derives the colours and the glow.
  ease_ = new QVariantAnimation(this);
  ease_->setDuration(160);
  ease_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(ease_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toDouble();
    update();
  });
}

// Starts from the current progress, so a reversal halfway does not jump: leaving at 0.4 eases from
// 0.4 down to 0. A repeated call with the same state returns early and leaves the running
// animation alone.
void SettingsCloseButton::setHover(bool hover) {
  if (hover_ == hover) return;
  hover_ = hover;
  ease_->stop();
  ease_->setStartValue(progress_);
  ease_->setEndValue(hover ? 1.0 : 0.0);
  ease_->start();
}

void SettingsCloseButton::enterEvent(QEnterEvent*) { setHover(true); }
void SettingsCloseButton::leaveEvent(QEvent*) { setHover(false); }

// Limits clicks to a circle of radius 12 around the centre, since the square widget is larger to
// hold the glow. In the 40 by 40 frame the centre is (20, 20): (28, 28) gives 64 + 64 = 128 and
// hits, (30, 28) gives 100 + 64 = 164 and misses.
bool SettingsCloseButton::hitButton(const QPoint& pos) const {
  const QPointF c = QRectF(rect()).center();
  const QPointF d = QPointF(pos) - c;
  return d.x() * d.x() + d.y() * d.y() <= 12.0 * 12.0;
}

void SettingsCloseButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  const double t = progress_;
  // The glow: red at 0.25 spreading 8 points, only under the pointer.
  if (t > 0) {
    QRadialGradient glow(c, 12 + 8);
    // The stop at 12 / 20 = 0.6 lies on the circle's edge. Inside it the gradient holds the first
    // colour, and from there it fades to nothing at radius 20, the widget's border.
    glow.setColorAt(12.0 / 20, theme::withAlpha(theme::red(), 0.25 * t));
    glow.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 20, 20);
  }
  p.setPen(QPen(mix(theme::hairline(), theme::withAlpha(theme::red(), 0.55), t), 1));
  p.setBrush(mix(theme::deepest(), theme::withAlpha(theme::red(), 0.18), t));
  // Radius 11.5 plus half of the 1-wide pen makes 12, the radius that hitButton tests.
  p.drawEllipse(c, 11.5, 11.5);
  const int s = 10;
  p.drawPixmap(QPointF(c.x() - s / 2.0, c.y() - s / 2.0),
               symbolPixmap(QStringLiteral("xmark"), mix(theme::muted(), theme::red(), t), s));
}

SettingsSheetView::SettingsSheetView(AppViewModel& viewModel, bool showDeveloperUI,
                                     std::function<void()> openFlowBuilder, Clock& clock, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), showDeveloperUI_(showDeveloperUI),
      openFlowBuilder_(std::move(openFlowBuilder)), clock_(clock) {
  setObjectName(QStringLiteral("SettingsSheetView"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(620, 420);
  // This comes before close_ exists, although resizeEvent uses it. It works because Qt holds back
  // the resize event of a hidden widget until the widget is about to be shown.
  resize(680, 560);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  setPalette(palette);
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(18, 18, 18, 18);
  // Must be created before the first rebuild, which sets its texts and position.
  close_ = new SettingsCloseButton(this);
  connect(close_, &QAbstractButton::clicked, this, [this] {
    section_ = Section::root;
    reject();
  });
  // Connected to rebuild and not to setSection, which would return early because the section
  // itself stays the same.
  connect(&viewModel_, &AppViewModel::appLanguageChanged, this, &SettingsSheetView::rebuild);
  rebuild();
}

// Guardrails is offered only with the developer UI. makeRoot uses this list just as a filter and
// takes the order on screen from its own table, so a new section has to go into both at the same
// place.
QList<SettingsSheetView::Section> SettingsSheetView::menuSections() const {
  QList<Section> sections = {Section::language, Section::integrations, Section::telegram};
  if (showDeveloperUI_) sections << Section::guardrails;
  sections << Section::help;
  return sections;
}

// Gives null for a section that is not offered, and whenever the root menu is not the panel shown,
// because rebuild empties the map.
QAbstractButton* SettingsSheetView::menuButton(Section section) const { return menuButtons_.value(int(section)); }

void SettingsSheetView::setSection(Section section) {
  if (section_ == section) return;
  section_ = section;
  rebuild();
}

void SettingsSheetView::rebuild() {
  const AppLanguage lang = viewModel_.appLanguage();
  setWindowTitle(bilingual(lang, "Settings", "Настройки"));
  close_->setAccessibleName(bilingual(lang, "Close", "Закрыть"));
  close_->setToolTip(close_->accessibleName());
  // The map holds plain pointers to buttons of the old panel, so it is emptied before that panel
  // goes.
  menuButtons_.clear();
  if (panel_) {
    // rebuild often runs inside a signal from a widget of the old panel, such as a menu row, the
    // back button or the language picker. Deleting at once would destroy the sender during its own
    // signal; hiding frees the space in the layout meanwhile.
    panel_->hide();
    panel_->deleteLater();
  }
  const auto back = [this] { goBack(); };
  switch (section_) {
    case Section::root: panel_ = makeRoot(this); break;
    case Section::language: panel_ = makeLanguagePanel(this); break;
    case Section::integrations: panel_ = new SettingsIntegrationsPanel(viewModel_, back, this); break;
    case Section::telegram:
      panel_ = new SettingsTelegramPanel(viewModel_, tgTokenDraft, tgChatIDDraft, clock_, back, this);
      break;
    // The flow builder callback is passed as a copy, since a later rebuild needs it again.
    case Section::guardrails: panel_ = new SettingsGuardrailsPanel(viewModel_, openFlowBuilder_, back, this); break;
    case Section::help: panel_ = makeHelpPanel(this); break;
  }
  content_->addWidget(panel_);
  panel_->show();
  // The new panel is a younger sibling of the close button and would lie on top of it until the
  // button is raised.
  placeCloseButton();
}

void SettingsSheetView::placeCloseButton() {
  // 10 points from the corner; the button's frame leaves room for its glow.
  const int glow = (close_->width() - 24) / 2;
  // With the 40-wide button the margin for the glow is 8. In a sheet 680 wide the button goes to x
  // = 680 - 10 - 24 - 8 = 638 and y = 2, so its visible circle spans 646 to 670 and starts 10
  // below the top.
  close_->move(width() - 10 - 24 - glow, 10 - glow);
  close_->raise();
}

void SettingsSheetView::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placeCloseButton();
}

QWidget* SettingsSheetView::makeRoot(QWidget* parent) {
  const AppLanguage lang = viewModel_.appLanguage();
  auto* root = new QWidget(parent);
  root->setObjectName(QStringLiteral("settingsRoot"));
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* gear = new QLabel(root);
  gear->setPixmap(gradientSymbol(QStringLiteral("gearshape.2.fill"), 24));
  gear->setFixedWidth(28);
  header->addWidget(gear);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(plainLabel(bilingual(lang, "Settings", "Настройки"), theme::font(theme::TextStyle::title3, QFont::DemiBold),
                               Qt::white, root));
  titles->addWidget(plainLabel(bilingual(lang, "Choose a section", "Выбери раздел"), theme::font(theme::TextStyle::caption),
                               theme::muted(), root));
  header->addLayout(titles, 1);
  column->addLayout(header);
  column->addSpacing(4);

  static const MenuRow rows[] = {
      {Section::language, "globe", "App language", "Язык приложения"},
      {Section::integrations, "puzzlepiece.extension", "Integrations", "Интеграции"},
      {Section::telegram, "paperplane", "Telegram", "Telegram"},
      {Section::guardrails, "lock.shield", "Guardrails", "Ограничения"},
      {Section::help, "questionmark.circle", "Help", "Помощь"},
  };
  auto* menu = new QWidget(root);
  menu->setFixedWidth(360);
  auto* menuColumn = new QVBoxLayout(menu);
  menuColumn->setContentsMargins(0, 0, 0, 0);
  menuColumn->setSpacing(10);
  const QList<Section> shown = menuSections();
  for (const MenuRow& row : rows) {
    // The table lists every section with a menu entry; those that menuSections leaves out get no
    // button.
    if (!shown.contains(row.section)) continue;
    auto* button = new QPushButton(symbolIcon(QString::fromUtf8(row.symbol)), bilingual(lang, row.en, row.ru), menu);
    button->setObjectName(QStringLiteral("menuRow"));
    button->setMinimumHeight(34);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 12px; color: white;"
                                         " background: %1; border: 1px solid %2; border-radius: 8px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(theme::css(theme::panel()), theme::css(theme::dividerStrong()),
                                   theme::css(theme::withAlpha(Qt::white, 0.08))));
    const Section target = row.section;
    connect(button, &QPushButton::clicked, this, [this, target] { setSection(target); });
    // Keyed by the section's integer value, the same cast that menuButton uses for its lookup.
    menuButtons_.insert(int(target), button);
    menuColumn->addWidget(button);
  }
  column->addWidget(menu, 0, Qt::AlignLeft);
  column->addStretch(1);
  return root;
}

QWidget* SettingsSheetView::makeLanguagePanel(QWidget* parent) {
  const AppLanguage lang = viewModel_.appLanguage();
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("settingsLanguage"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SettingsBackButton([this] { goBack(); }, panel), 0, Qt::AlignLeft);
  QVBoxLayout* inner = nullptr;
  RoundedFrame* card = settings_ui::card(360, 12, 10, &inner, panel);
  inner->addWidget(settings_ui::titleWithIcon(QStringLiteral("globe"), bilingual(lang, "App language", "Язык приложения"), card));
  QLabel* caption = plainLabel(bilingual(lang, "Applies immediately and is saved.", "Применяется сразу и сохраняется."),
                               theme::font(theme::TextStyle::caption), theme::muted(), card);
  caption->setObjectName(QStringLiteral("cardNote"));
  caption->setWordWrap(true);
  inner->addWidget(caption);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(plainLabel(bilingual(lang, "Language", "Язык"), theme::font(theme::TextStyle::body), Qt::white, card));
  auto* picker = new QComboBox(card);
  picker->setObjectName(QStringLiteral("languagePicker"));
  picker->addItem(QStringLiteral("Русский"), int(AppLanguage::ru));
  picker->addItem(QStringLiteral("English"), int(AppLanguage::en));
  // The index follows the order of the two addItem calls: Russian is 0, English is 1.
  picker->setCurrentIndex(lang == AppLanguage::en ? 1 : 0);
  // activated fires only when the user picks an item, so setting the index in code never writes a
  // language back. The language is read from the item's data, not from its position.
  connect(picker, &QComboBox::activated, this, [this, picker](int index) {
    // The panel rebuilt by the change is deleted later, after this signal.
    viewModel_.setAppLanguage(AppLanguage(picker->itemData(index).toInt()));
  });
  row->addWidget(picker);
  row->addStretch(1);
  inner->addLayout(row);
  column->addWidget(card, 0, Qt::AlignLeft);
  column->addStretch(1);
  return panel;
}

QWidget* SettingsSheetView::makeHelpPanel(QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("settingsHelp"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SettingsBackButton([this] { goBack(); }, panel), 0, Qt::AlignLeft);
  // Inside settings the guide's own close changes nothing.
  auto* guide = new HelpGuideView(viewModel_.appLanguage(), [](bool) {}, panel);
  // Lifts any maximum size set on the guide, so that the expanding policy and the stretch of 1 can
  // let it fill the sheet.
  guide->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  guide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column->addWidget(guide, 1);
  return panel;
}

}  // namespace korvantis
