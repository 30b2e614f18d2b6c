/*
 * Builds three settings panels and the card, title, scroll bar and sheet helpers they share with
 * other settings views. Each constructor lays out its widgets once; the Guardrails and Telegram
 * panels then route all later changes through refresh(), which reads the view model and local
 * state and rewrites the controls. User actions go the other way: a handler writes to the view
 * model, whose change signals lead back to refresh(). The Telegram panel also keeps two typed
 * drafts, loads them from the keychain when shown, and stores them before it applies the bridge
 * settings or sends a test.
 */
#include "settings_panels.h"

#include "artifacts/streaming_manager.h"
#include "model/execution_profile.h"
#include "model/keychain.h"
#include "orchestration/app_view_model.h"
#include "settings/settings_sheet_view.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_templates.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// These account names are used for both reading and saving. Changing one leaves the value already
// stored under the old name unread.
const QString kTokenAccount = QStringLiteral("tg_bot_token");
const QString kChatAccount = QStringLiteral("tg_chat_id");

// The disabled look is derived from the same two colours with lower alpha, so callers choose only
// the enabled pair. All four values go into one arg() call, which substitutes them in a single
// pass.
QString buttonStyle(const QColor& fill, const QColor& text) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 5px 12px; }"
             "QPushButton:disabled { background: %3; color: %4; }")
      .arg(theme::css(fill), theme::css(text), theme::css(theme::withAlpha(fill, 0.35)),
           theme::css(theme::withAlpha(text, 0.45)));
}

// Makes the inset frame for one settings row and hands its empty layout back through `row`. The
// frame owns that layout; the caller fills it and still has to place the returned frame in a
// layout of its own.
QWidget* tile(QWidget* parent, QHBoxLayout** row) {
  RoundedFrame* frame = new RoundedFrame(parent);
  frame->setFill(theme::withAlpha(theme::deepest(), 0.55));
  frame->setOutline(theme::dividerStrong());
  frame->setRadius(10);
  *row = new QHBoxLayout(frame);
  (*row)->setContentsMargins(12, 10, 12, 10);
  (*row)->setSpacing(12);
  return frame;
}

// A panel's column: the back button above one card of the given width, both
// left-aligned, with the room below left empty. The card's own column is
// returned through `content`.
RoundedFrame* panelWithCard(QWidget* panel, std::function<void()> backAction, int width, int padding, int spacing,
                            QVBoxLayout** content) {
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(new SettingsBackButton(std::move(backAction), panel), 0, Qt::AlignLeft);
  // card() sets `content` before it returns, so a caller may start with a null pointer and use it
  // straight after this helper. `backAction` has been moved into the button by then and must not
  // be used again.
  RoundedFrame* frame = settings_ui::card(width, padding, spacing, content, panel);
  column->addWidget(frame, 0, Qt::AlignLeft);
  column->addStretch(1);
  return frame;
}

}  // namespace

namespace settings_ui {
// The column handed back is already installed on the frame and owned by it, so callers only add to
// it. `padding` applies to all four sides, which leaves width minus twice the padding for content:
// 420 with 12 gives 396.
RoundedFrame* card(int width, int padding, int spacing, QVBoxLayout** column, QWidget* parent) {
  auto* frame = new RoundedFrame(parent);
  frame->setFillGradient(theme::panel(), theme::withAlpha(theme::panel(), 0.6));
  frame->setOutline(theme::dividerStrong());
  frame->setRadius(14);
  // Only the width is fixed. Word-wrapped labels inside break at that width, and the card's height
  // follows from their content.
  frame->setFixedWidth(width);
  *column = new QVBoxLayout(frame);
  (*column)->setContentsMargins(padding, padding, padding, padding);
  (*column)->setSpacing(spacing);
  return frame;
}

QWidget* titleWithIcon(const QString& symbol, const QString& title, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The icon is sized from this font's height less 2, so it follows the headline style: a font 18
  // high gives an icon of 16.
  const QFont font = theme::font(theme::TextStyle::headline, QFont::DemiBold);
  row->addWidget(symbolLabel(symbol, Qt::white, QFontMetrics(font).height() - 2, box));
  QLabel* label = plainLabel(title, font, Qt::white, box);
  label->setObjectName(QStringLiteral("cardTitle"));
  label->setWordWrap(true);
  // The stretch gives the label all the width the icon leaves, which is what a long title wraps
  // against.
  row->addWidget(label, 1);
  return box;
}

// Sizing the line controls to zero removes the arrow buttons, and the transparent page areas leave
// just the handle visible. The minimum height keeps the handle large enough to grab when the
// content is very long.
void styleThinScrollBar(QScrollBar* bar) {
  bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                                    "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                                    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                         .arg(theme::css(theme::withAlpha(Qt::white, 0.25))));
}

void paintSheetBackground(QWidget* sheet) {
  // A plain child widget does not paint its palette's Window colour unless auto-fill is on, so the
  // flag and the palette change below are needed together.
  sheet->setAutoFillBackground(true);
  QPalette palette = sheet->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  sheet->setPalette(palette);
}

// Prepares a sheet's background, main column and title block, and returns the pieces for the
// caller to finish. The header row is returned detached: the caller adds any buttons to it and
// must put it into the column itself. Both labels already belong to the sheet but start empty, so
// their text can be set, and set again, later.
SheetHead sheetHead(QWidget* sheet) {
  SheetHead head;
  paintSheetBackground(sheet);
  head.column = new QVBoxLayout(sheet);
  head.column->setContentsMargins(14, 14, 14, 14);
  head.column->setSpacing(12);
  head.header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  head.title = plainLabel(QString(), theme::font(theme::TextStyle::headline, QFont::DemiBold), Qt::white, sheet);
  head.subtitle = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::muted(), sheet);
  titles->addWidget(head.title);
  titles->addWidget(head.subtitle);
  head.header->addLayout(titles, 1);
  return head;
}
}  // namespace settings_ui

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Being checkable, the button flips its own state before it emits clicked(bool), so the handlers
  // below receive the new state and not the old one.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Draws a pill-shaped track with a round knob, all derived from the widget's size. At 38 by 22 the
// track is 36 by 20 starting at (1, 1) and the knob is 16 wide; its left edge is at 3 when off and
// at 37 - 2 - 16 = 19 when on.
void SettingsSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so track and knob fade together.
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF r(1, 1, width() - 2, height() - 2);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? theme::accent() : theme::withAlpha(Qt::white, 0.15));
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  const double d = r.height() - 4;
  const double x = isChecked() ? r.right() - 2 - d : r.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

// --- Integrations -----------------------------------------------------------

SettingsIntegrationsPanel::SettingsIntegrationsPanel(AppViewModel& viewModel, std::function<void()> backAction,
                                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("SettingsIntegrationsPanel"));
  // The texts are resolved once, for the language current at construction.
  const AppLanguage lang = viewModel.appLanguage();
  QVBoxLayout* inner = nullptr;
  RoundedFrame* frame = panelWithCard(this, std::move(backAction), 420, 12, 10, &inner);
  inner->addWidget(settings_ui::titleWithIcon(QStringLiteral("puzzlepiece.extension"),
                                              bilingual(lang, "Integrations", "Интеграции"), frame));
  QLabel* note = plainLabel(bilingual(lang, "External service integrations coming soon.",
                                "Скоро здесь появятся интеграции с внешними сервисами."),
                            theme::font(theme::TextStyle::caption), theme::muted(), frame);
  note->setObjectName(QStringLiteral("cardNote"));
  note->setWordWrap(true);
  inner->addWidget(note);
}

// --- Guardrails -------------------------------------------------------------

SettingsGuardrailsPanel::SettingsGuardrailsPanel(AppViewModel& viewModel, std::function<void()> openFlowBuilder,
                                                 std::function<void()> backAction, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("SettingsGuardrailsPanel"));
  const AppLanguage lang = viewModel.appLanguage();
  QVBoxLayout* content = nullptr;
  RoundedFrame* frame = panelWithCard(this, std::move(backAction), 470, 16, 14, &content);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(settings_ui::titleWithIcon(QStringLiteral("lock.shield"), bilingual(lang, "Guardrails", "Ограничения"), frame), 1);
  // Left empty here; refresh() gives the badge its text and colours.
  badge_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2, QFont::DemiBold), Qt::white, frame);
  badge_->setObjectName(QStringLiteral("profileBadge"));
  header->addWidget(badge_);
  content->addLayout(header);

  const QFont titleFont = theme::font(theme::TextStyle::body, QFont::DemiBold);
  // Controls arrive without a parent and are handed to the tile, which then owns them. The fixed
  // widths line the controls up from row to row: the card leaves 470 - 32 = 438, the tile's
  // margins leave 414, and 140 + 220 take 360 of that, with the rest going to spacing and the
  // stretch. The lambda captures locals by reference, so it must not outlive the constructor.
  const auto choiceRow = [&](const QString& title, QWidget* control) {
    QHBoxLayout* row = nullptr;
    QWidget* t = tile(frame, &row);
    QLabel* label = plainLabel(title, titleFont, theme::primaryText(), t);
    label->setFixedWidth(140);
    label->setWordWrap(true);
    row->addWidget(label);
    row->addStretch(1);
    control->setParent(t);
    control->setFixedWidth(220);
    row->addWidget(control);
    content->addWidget(t);
    return t;
  };
  // Returns the tile so that a caller can disable or fade the whole row, texts included, as is
  // done for Team Flow.
  const auto switchRow = [&](const QString& title, const QString& subtitle, SettingsSwitch* control) {
    QHBoxLayout* row = nullptr;
    QWidget* t = tile(frame, &row);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* a = plainLabel(title, titleFont, theme::primaryText(), t);
    a->setWordWrap(true);
    QLabel* b = plainLabel(subtitle, theme::font(theme::TextStyle::caption2), theme::muted(), t);
    b->setWordWrap(true);
    texts->addWidget(a);
    texts->addWidget(b);
    row->addLayout(texts, 1);
    control->setParent(t);
    row->addWidget(control);
    content->addWidget(t);
    return t;
  };

  // Profile segments.
  auto* segments = new QWidget;
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  auto* group = new QButtonGroup(segments);
  // Exclusive, so checking one segment unchecks the previous one and a click on the checked
  // segment cannot clear it. refresh() depends on this.
  group->setExclusive(true);
  for (ExecutionProfile profile : allExecutionProfiles()) {
    auto* b = new QPushButton(executionProfileTitle(profile, lang), segments);
    b->setCheckable(true);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 4px; }"
                                    "QPushButton:checked { background: %4; color: white; }")
                         .arg(theme::css(theme::deepest()), theme::css(theme::primaryText()), theme::css(theme::dividerStrong()),
                              theme::css(theme::withAlpha(Qt::white, 0.18))));
    group->addButton(b);
    segmentRow->addWidget(b);
    // Appended in the order of allExecutionProfiles(); refresh() matches segments to profiles by
    // that index.
    segments_ << b;
    // The handlers in this panel use clicked and not toggled. setChecked() in refresh() emits
    // toggled but not clicked, so updating a control from the model never writes back to the
    // model.
    connect(b, &QAbstractButton::clicked, this, [this, profile] {
      viewModel_.setExecutionProfile(profile);
      refresh();  // a profile the model refuses shows the old one again
    });
  }
  choiceRow(bilingual(lang, "Execution profile", "Профиль выполнения"), segments);

  autoQA_ = new SettingsSwitch;
  autoQA_->setObjectName(QStringLiteral("autoQASwitch"));
  switchRow(bilingual(lang, "Auto-QA loop", "Цикл Auto-QA"),
            bilingual(lang, "Automatic result validation loop", "Автоматический цикл проверки результата"), autoQA_);
  // No direct refresh() here: the switch has already flipped itself, and the model's change
  // signal, connected below, triggers the update.
  connect(autoQA_, &QAbstractButton::clicked, this, [this](bool on) { viewModel_.setAutoQALoopEnabled(on); });
  artifacts_ = new SettingsSwitch;
  artifacts_->setObjectName(QStringLiteral("artifactSwitch"));
  switchRow(bilingual(lang, "Hide artifact noise in output", "Скрыть шум артефактов"),
            bilingual(lang, "Hide service artifacts in main output", "Скрывать служебные артефакты в основном выводе"),
            artifacts_);
  connect(artifacts_, &QAbstractButton::clicked, this,
          [this](bool on) { viewModel_.streaming().setSuppressArtifactsInOutput(on); });
  teamFlow_ = new SettingsSwitch;
  teamFlow_->setObjectName(QStringLiteral("teamFlowSwitch"));
  teamFlowTile_ = switchRow(bilingual(lang, "Team Flow mode", "Режим Team Flow"),
                            bilingual(lang, "Execute task through a node pipeline", "Выполнение задачи по цепочке нод"),
                            teamFlow_);
  connect(teamFlow_, &QAbstractButton::clicked, this, [this](bool on) {
    // The model offers a toggle and not a setter, so the wanted state is compared first. If the
    // mode is already on when the switch is turned on, toggling would turn it off. The refresh()
    // that follows puts the switch back if the mode did not change.
    if (on != viewModel_.teamFlowManager().teamFlowMode()) viewModel_.toggleTeamFlowMode();
    refresh();
  });

  template_ = new QComboBox;
  template_->setObjectName(QStringLiteral("templateMenu"));
  for (TeamFlowTemplate t : allTeamFlowTemplates())
    template_->addItem(teamFlowTemplateTitle(t, lang), int(t));
  choiceRow(bilingual(lang, "Flow template", "Шаблон Flow"), template_);
  // activated fires for a user's choice, even of the entry already selected, but not for
  // setCurrentIndex() in refresh(). The template is read from the item's data, so the order of the
  // entries does not matter.
  connect(template_, &QComboBox::activated, this, [this](int index) {
    viewModel_.applyTeamFlowTemplate(TeamFlowTemplate(template_->itemData(index).toInt()), false);
    refresh();
  });

  builder_ = new QPushButton(symbolIcon(QStringLiteral("square.3.stack.3d")),
                             bilingual(lang, "Open Flow Builder", "Открыть конструктор Flow"), frame);
  builder_->setObjectName(QStringLiteral("flowBuilderButton"));
  builder_->setStyleSheet(buttonStyle(theme::accent(), Qt::white));
  builder_->setMinimumHeight(30);
  connect(builder_, &QPushButton::clicked, this, [open = std::move(openFlowBuilder)] {
    // Calling an empty std::function throws, so a panel built without this callback has a button
    // that does nothing.
    if (open) open();
  });
  content->addSpacing(2);
  content->addWidget(builder_);

  // These connections cover changes made outside the panel as well as those from its own controls.
  // With `this` as the receiver they end when the panel is destroyed.
  connect(&viewModel_, &AppViewModel::executionProfileChanged, this, &SettingsGuardrailsPanel::refresh);
  connect(&viewModel_, &AppViewModel::autoQALoopEnabledChanged, this, &SettingsGuardrailsPanel::refresh);
  connect(&viewModel_.streaming(), &StreamingManager::suppressArtifactsInOutputChanged, this,
          &SettingsGuardrailsPanel::refresh);
  connect(&viewModel_.teamFlowManager(), &TeamFlowManager::teamFlowModeChanged, this,
          &SettingsGuardrailsPanel::refresh);
  connect(&viewModel_.teamFlowManager(), &TeamFlowManager::selectedTeamFlowTemplateChanged, this,
          &SettingsGuardrailsPanel::refresh);
  // Sets the initial state. It has to come last, because refresh() dereferences every control
  // created above.
  refresh();
}

// An index out of range gives a null pointer.
QAbstractButton* SettingsGuardrailsPanel::profileSegment(int index) const { return segments_.value(index); }

void SettingsGuardrailsPanel::refresh() {
  const AppLanguage lang = viewModel_.appLanguage();
  const ExecutionProfile profile = viewModel_.executionProfile();
  const QList<ExecutionProfile> profiles = allExecutionProfiles();
  // The checked button of an exclusive group ignores setChecked(false), so the change is really
  // made by setChecked(true) on the matching segment, which unchecks the other. That works
  // whichever of the two the loop reaches first, including after a refused click.
  for (int i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(profiles.value(i) == profile);
  const bool production = profile == ExecutionProfile::production;
  badge_->setText(executionProfileTitle(profile, lang));
  const QColor tint = production ? theme::orange() : theme::cyan();
  badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 9px;"
                                       " padding: 4px 9px; }")
                            .arg(theme::css(tint), theme::css(theme::deepest()), theme::css(theme::dividerStrong())));
  autoQA_->setChecked(viewModel_.autoQALoopEnabled());
  artifacts_->setChecked(viewModel_.streaming().suppressArtifactsInOutput());
  const TeamFlowManager& flow = viewModel_.teamFlowManager();
  teamFlow_->setChecked(flow.teamFlowMode());
  // Disabling the tile disables the switch inside it. The mode itself is not changed here, so the
  // switch can be on and locked at the same time.
  teamFlowTile_->setEnabled(!production);
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(teamFlowTile_->graphicsEffect());
  // The effect is created on the first call and reused after that; the tile owns it. In production
  // the fade combines with the switch's own disabled painting, so the knob ends up at about 0.58 *
  // 0.5 = 0.29 opacity.
  if (!fade) {
    fade = new QGraphicsOpacityEffect(teamFlowTile_);
    teamFlowTile_->setGraphicsEffect(fade);
  }
  fade->setOpacity(production ? 0.58 : 1.0);
  template_->setEnabled(flow.teamFlowMode());
  // findData() gives -1 for a template that is not in the list, which leaves the box with no
  // selection.
  template_->setCurrentIndex(template_->findData(int(flow.selectedTeamFlowTemplate())));
  builder_->setEnabled(flow.teamFlowMode());
}

// --- Telegram ---------------------------------------------------------------

SettingsTelegramPanel::SettingsTelegramPanel(AppViewModel& viewModel, QString& botTokenDraft, QString& chatIDDraft,
                                             Clock& clock, std::function<void()> backAction, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), token(botTokenDraft), chat(chatIDDraft), clock_(clock) {
  setObjectName(QStringLiteral("SettingsTelegramPanel"));
  const AppLanguage lang = viewModel.appLanguage();
  QVBoxLayout* inner = nullptr;
  RoundedFrame* frame = panelWithCard(this, std::move(backAction), 420, 12, 10, &inner);
  inner->addWidget(settings_ui::titleWithIcon(QStringLiteral("paperplane.fill"), QStringLiteral("Telegram Bridge"), frame));
  subtitle_ = plainLabel(bilingual(lang, "Control Korvantis via Telegram bot", "Управляй Korvantis через Telegram бота"),
                         theme::font(theme::TextStyle::caption), theme::muted(), frame);
  subtitle_->setWordWrap(true);
  inner->addWidget(subtitle_);
  auto* status = new QHBoxLayout;
  status->setSpacing(6);
  dot_ = new QLabel(frame);
  dot_->setFixedSize(8, 8);
  status->addWidget(dot_);
  statusText_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::muted(), frame);
  statusText_->setObjectName(QStringLiteral("bridgeStatus"));
  status->addWidget(statusText_, 1);
  inner->addLayout(status);

  const QString fieldStyle = QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                                            " border-radius: 8px; padding: 7px 10px; }")
                                 .arg(theme::css(theme::deepest()), theme::css(theme::hairline()));
  token_ = new QLineEdit(frame);
  token_->setObjectName(QStringLiteral("botTokenField"));
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(bilingual(lang, "Bot token from @BotFather", "Токен бота от @BotFather"));
  token_->setStyleSheet(fieldStyle);
  // Shows the draft as passed in; the keychain is not read until the panel is shown.
  token_->setText(token);
  inner->addWidget(token_);
  chatID_ = new QLineEdit(frame);
  chatID_->setObjectName(QStringLiteral("chatIDField"));
  chatID_->setPlaceholderText(bilingual(lang, "Your Telegram Chat ID", "Ваш Telegram Chat ID"));
  chatID_->setStyleSheet(fieldStyle);
  chatID_->setText(chat);
  inner->addWidget(chatID_);
  // textEdited reports typing but not setText(), so filling the fields from code does not come
  // back through here. Each keystroke refreshes, because the Save and Test buttons and the
  // missing-value message depend on the drafts.
  connect(token_, &QLineEdit::textEdited, this, [this](const QString& text) {
    token = text;
    refresh();
  });
  connect(chatID_, &QLineEdit::textEdited, this, [this](const QString& text) {
    chat = text;
    refresh();
  });

  auto* switchRow = new QHBoxLayout;
  switchRow->setSpacing(8);
  switch_ = new SettingsSwitch(frame);
  switch_->setObjectName(QStringLiteral("bridgeSwitch"));
  switchLabel_ = plainLabel(bilingual(lang, "Enable Telegram Bridge", "Включить Telegram Bridge"),
                            theme::font(theme::TextStyle::body), Qt::white, frame);
  switchRow->addWidget(switchLabel_, 1);
  switchRow->addWidget(switch_);
  inner->addLayout(switchRow);
  connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
    // The bridge cannot start without both values: the switch stays off
    // and the status row says which one is missing.
    const bool complete = missingCredentials() == Missing::none;
    // Remembers a refused attempt so that refresh() can explain it. With a token but no Chat ID,
    // turning the switch on sets this to true and passes false to the model; refresh() then puts
    // the switch back to off and shows "Inactive: no Chat ID". An attempt with both values clears
    // it.
    refusedOn_ = on && !complete;
    viewModel_.setTelegramBridgeActive(on && complete);
    // Runs for off and refused clicks too, so the drafts are stored whichever way the switch goes.
    applyBridgeSwitch();
    refresh();
  });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  save_ = new QPushButton(frame);
  save_->setObjectName(QStringLiteral("saveButton"));
  test_ = new QPushButton(frame);
  test_->setObjectName(QStringLiteral("testButton"));
  buttons->addWidget(save_);
  buttons->addWidget(test_);
  buttons->addStretch(1);
  inner->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, &SettingsTelegramPanel::save);
  connect(test_, &QPushButton::clicked, this, &SettingsTelegramPanel::startTest);

  auto* line = new QFrame(frame);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(Theme::rule())));
  inner->addWidget(line);
  // std::pair turns the string literals into pointers, so all four entries have one type despite
  // their different lengths. The loop over a braced list needs that.
  for (const auto& [en, ru] : {std::pair{"1. Open @BotFather in Telegram → /newbot", "1. Откройте @BotFather в Telegram → /newbot"},
                               std::pair{"2. Copy the bot token", "2. Скопируйте токен бота"},
                               std::pair{"3. Get your Chat ID via @userinfobot", "3. Узнайте свой Chat ID через @userinfobot"},
                               std::pair{"4. Paste token and Chat ID above", "4. Вставьте токен и Chat ID выше"}}) {
    QLabel* step = plainLabel(bilingual(lang, en, ru), theme::font(theme::TextStyle::caption),
                              theme::withAlpha(Qt::white, 0.6), frame);
    step->setWordWrap(true);
    steps_ << step;
    inner->addWidget(step);
  }

  connect(&viewModel_, &AppViewModel::telegramBridgeActiveChanged, this, &SettingsTelegramPanel::refresh);
  // A token can be refused after the bridge was switched on, so the status row follows this signal
  // as well as the active flag.
  connect(&viewModel_.telegramBridge(), &TelegramBridgeService::tokenRejectedChanged, this,
          &SettingsTelegramPanel::refresh);
  refresh();
}

void SettingsTelegramPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Skipping them keeps text that was typed but not yet saved; a show made by the
  // program reloads the stored values.
  if (!event->spontaneous()) loadCredentials();
}

// A stored value replaces the draft, while a missing one leaves the draft as it is. The two are
// handled separately, so a stored token loads even when there is no stored Chat ID.
void SettingsTelegramPanel::loadCredentials() {
  if (std::optional<QString> value = keychainRead(kTokenAccount)) token = *value;
  if (std::optional<QString> value = keychainRead(kChatAccount)) chat = *value;
  // setText() moves the cursor and clears the undo history, so it is skipped when the field
  // already shows the value.
  if (token_->text() != token) token_->setText(token);
  if (chatID_->text() != chat) chatID_->setText(chat);
  refresh();
}

// True only when both writes succeed. After false, one of the two may still have been stored, as
// nothing is rolled back.
bool SettingsTelegramPanel::storeDrafts() {
  // Both are written even when the first fails, as typed (not trimmed).
  const bool tokenSaved = keychainSave(kTokenAccount, token);
  const bool chatSaved = keychainSave(kChatAccount, chat);
  return tokenSaved && chatSaved;
}

void SettingsTelegramPanel::showSaveState(SaveState state) {
  saveState_ = state;
  refresh();
  // Each press resets after its own two seconds, never cancelled.
  QPointer<SettingsTelegramPanel> self(this);
  // A second press does not extend the first one's timer: press at 0 s and again at 1.5 s, and the
  // first timer clears the button at 2 s. The guarded pointer turns null if the panel is destroyed
  // before the timer fires.
  clock_.schedule(kSavedMs, this, [self] {
    if (!self) return;
    self->saveState_ = SaveState::none;
    self->refresh();
  });
}

// Storing is all this does; the bridge settings are applied from the switch handler.
void SettingsTelegramPanel::save() { showSaveState(storeDrafts() ? SaveState::saved : SaveState::failed); }

// Expects the model's active flag to be set already by the switch handler. If storing fails, the
// flag is cleared before the settings are applied, so the last call runs in both cases but with
// the bridge off after a failure.
void SettingsTelegramPanel::applyBridgeSwitch() {
  if (!storeDrafts()) {
    // Nothing starts on values that were not stored; the switch then goes
    // off like any other, which stops the bridge and stores it off.
    showSaveState(SaveState::failed);
    viewModel_.setTelegramBridgeActive(false);
  }
  viewModel_.applyTelegramBridgeSettings(token, chat);
}

// Shows "Sending…", stores the drafts, then sends the message without blocking the window. The
// send call is given no token or Chat ID, so the drafts are stored first, and a failed store ends
// in the error state with nothing sent. Unlike the Save button's state, the result stays until the
// next test.
void SettingsTelegramPanel::startTest() {
  testStatus_ = TestStatus::sending;
  refresh();
  if (!storeDrafts()) {
    testStatus_ = TestStatus::error;
    refresh();
    return;
  }
  QPointer<SettingsTelegramPanel> self(this);
  QPointer<AppViewModel> vm(&viewModel_);
  // The pointers are passed as parameters and not captured: parameters are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement. The task starts at once and carries on after its returned handle is dropped.
  [](QPointer<SettingsTelegramPanel> self, QPointer<AppViewModel> vm) -> QCoro::Task<> {
    const bool ok = vm ? co_await vm->sendTelegramTestMessage() : false;
    // The panel may have been destroyed while the coroutine was suspended, so it is checked again
    // before its members are touched.
    if (!self) co_return;
    self->testStatus_ = ok ? TestStatus::success : TestStatus::error;
    self->refresh();
  }(self, vm);
}

// Whitespace alone counts as missing: a token of two spaces with Chat ID "42" gives
// Missing::token. Trimming is just for this test and leaves the drafts as typed.
SettingsTelegramPanel::Missing SettingsTelegramPanel::missingCredentials() const {
  const bool noToken = token.trimmed().isEmpty();
  const bool noChat = chat.trimmed().isEmpty();
  if (noToken && noChat) return Missing::both;
  if (noToken) return Missing::token;
  return noChat ? Missing::chatID : Missing::none;
}

// Rewrites the status row, the switch and both buttons from the model and the panel's own state.
// The text fields are left alone, which makes it fine to call on every keystroke.
void SettingsTelegramPanel::refresh() {
  const AppLanguage lang = viewModel_.appLanguage();
  const bool active = viewModel_.telegramBridgeActive();
  // Switched on, the row says "Active" unless the Bot API refused the token.
  const bool rejected = active && viewModel_.telegramBridge().tokenRejected();
  const bool green = active && !rejected;
  // A switch turned on without a value stays off and says what is missing,
  // for as long as it is.
  const Missing missing = active || !refusedOn_ ? Missing::none : missingCredentials();
  dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(theme::css(green ? theme::green() : theme::red())));
  // The rejected and missing messages cannot compete: rejection requires an active bridge, and an
  // active bridge sets `missing` to none.
  if (rejected)
    statusText_->setText(bilingual(lang, "Error: bot token rejected", "Ошибка: токен бота отклонён"));
  else if (missing == Missing::both)
    statusText_->setText(bilingual(lang, "Inactive: no bot token and no Chat ID", "Неактивен: нет токена бота и Chat ID"));
  else if (missing == Missing::token)
    statusText_->setText(bilingual(lang, "Inactive: no bot token", "Неактивен: нет токена бота"));
  else if (missing == Missing::chatID)
    statusText_->setText(bilingual(lang, "Inactive: no Chat ID", "Неактивен: нет Chat ID"));
  else
    statusText_->setText(active ? bilingual(lang, "Active", "Активен") : bilingual(lang, "Inactive", "Неактивен"));
  setLabelColor(statusText_, rejected || missing != Missing::none ? theme::red() : theme::muted());
  switch_->setChecked(active);
  const auto blank = [](const QString& s) { return s.trimmed().isEmpty(); };
  // Worked out from the drafts and not from `missing`, which is also none when no attempt was
  // refused. Only the two buttons are disabled; the switch stays clickable, since clicking it is
  // what brings up the missing-value message.
  const bool ready = !blank(token) && !blank(chat);
  save_->setEnabled(ready);
  test_->setEnabled(ready);
  // Each case sets icon, text and style together, so nothing from the previous state is left on
  // the button.
  switch (saveState_) {
    case SaveState::none:
      save_->setIcon(QIcon());
      save_->setText(bilingual(lang, "Save", "Сохранить"));
      save_->setStyleSheet(buttonStyle(theme::accent(), Qt::white));
      break;
    case SaveState::saved:
      save_->setIcon(QIcon(symbolPixmap(QStringLiteral("checkmark.circle.fill"), Qt::white, 14)));
      save_->setText(bilingual(lang, "Saved", "Сохранено"));
      save_->setStyleSheet(buttonStyle(theme::green(), Qt::white));
      break;
    case SaveState::failed:
      save_->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark.circle.fill"), Qt::white, 14)));
      save_->setText(bilingual(lang, "Error", "Ошибка"));
      save_->setStyleSheet(buttonStyle(theme::red(), Qt::white));
      break;
  }
  // The Test button keeps one neutral style in every state; its result shows in the text and the
  // icon's colour.
  const QString testStyle = buttonStyle(theme::withAlpha(Qt::white, 0.1), Qt::white);
  test_->setStyleSheet(testStyle);
  switch (testStatus_) {
    case TestStatus::idle:
      test_->setIcon(QIcon());
      test_->setText(bilingual(lang, "Test", "Тест"));
      break;
    case TestStatus::sending:
      test_->setIcon(QIcon(symbolPixmap(QStringLiteral("arrow.clockwise"), Qt::white, 14)));
      test_->setText(bilingual(lang, "Sending…", "Отправка…"));
      break;
    case TestStatus::success:
      test_->setIcon(QIcon(symbolPixmap(QStringLiteral("checkmark.circle.fill"), theme::green(), 14)));
      test_->setText(QStringLiteral("OK"));
      break;
    case TestStatus::error:
      test_->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark.circle.fill"), theme::red(), 14)));
      test_->setText(bilingual(lang, "Error", "Ошибка"));
      break;
  }
}

}  // namespace korvantis
