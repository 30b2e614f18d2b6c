/*
 * Builds the dialog that lists the API agents and adds new ones from a typed key. The draft key
 * lives in the ContentViewState, and the field, the detection line and the Add button follow its
 * change signal. The agent list is never patched in place: each change signal from the agent view
 * model discards it and builds it anew. What must outlast a rebuild, namely which OpenRouter
 * panels are open and how far each model list was scrolled, is therefore kept in the dialog
 * itself.
 */
#include "api_agents_sheet_view.h"

#include "agents/agent_view_model.h"
#include "agents/api_agent_config.h"
#include "agents/api_agent_status.h"
#include "agents/api_provider.h"
#include "orchestration/app_view_model.h"
#include "settings/settings_panels.h"
#include "ui/window/api_agent_keys.h"
#include "ui/window/api_agent_rows.h"
#include "ui/window/content_view_state.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QColor panelBackground() { return theme::rgb(0.1, 0.105, 0.14, 0.65); }

QString smallButtonStyle() {
  return QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 5px;"
                        " padding: 3px 10px; }"
                        "QPushButton:hover { background: %3; }")
      .arg(theme::css(theme::withAlpha(Qt::white, 0.08)), theme::css(theme::hairline()),
           theme::css(theme::withAlpha(Qt::white, 0.14)));
}

// Returns the frame for the caller to place and hands back, through `column`, the layout that the
// caller fills.
RoundedFrame* card(QWidget* parent, QVBoxLayout** column) {
  auto* frame = new RoundedFrame(parent);
  frame->setFillGradient(theme::panel(), theme::withAlpha(theme::panel(), 0.6));
  frame->setOutline(theme::hairline());
  frame->setRadius(14);
  *column = new QVBoxLayout(frame);
  (*column)->setContentsMargins(12, 12, 12, 12);
  (*column)->setSpacing(10);
  return frame;
}

// Wraps content in an area at most 220 pixels high that scrolls beyond that. setWidget makes the
// area the owner of the content, which is why callers can create it without a parent. The content
// is resized to the viewport's width, so no horizontal bar is needed.
QScrollArea* cappedScroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMaximumHeight(220);
  settings_ui::styleThinScrollBar(scroll->verticalScrollBar());
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turns it on
  return scroll;
}

// A configuration without a stored status: offline, checked never.
ApiAgentStatus placeholderStatus() {
  ApiAgentStatus status;
  status.lastCheckedAt = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
  return status;
}

}  // namespace

// Widgets are created first, with empty texts where these depend on the language; retranslate and
// rebuildList at the end fill them. Handlers test state_ before use, since the state object may be
// gone while the dialog still exists.
ApiAgentsSheetView::ApiAgentsSheetView(AppViewModel& viewModel, ContentViewState& state, QWidget* parent)
    : QDialog(parent), viewModel_(viewModel), state_(&state) {
  setObjectName(QStringLiteral("ApiAgentsSheetView"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(640, 520);
  const settings_ui::SheetHead head = settings_ui::sheetHead(this);
  QVBoxLayout* column = head.column;
  QHBoxLayout* header = head.header;
  title_ = head.title;
  subtitle_ = head.subtitle;
  refresh_ = new QPushButton(this);
  refresh_->setObjectName(QStringLiteral("refreshStatuses"));
  refresh_->setStyleSheet(smallButtonStyle());
  connect(refresh_, &QPushButton::clicked, this, [this] {
    // The coroutine lambda captures nothing and takes the pointer as a parameter. Parameters are
    // copied into the coroutine's frame, whereas captures would vanish with the temporary lambda
    // at the first suspension.
    QPointer<AppViewModel> vm(&viewModel_);
    [](QPointer<AppViewModel> vm) -> QCoro::Task<> {
      if (vm) co_await vm->refreshApiAgentStatuses();
    }(vm);
  });
  header->addWidget(refresh_);
  column->addLayout(header);

  QVBoxLayout* listCard = nullptr;
  column->addWidget(card(this, &listCard));
  listColumn_ = listCard;

  QVBoxLayout* form = nullptr;
  column->addWidget(card(this, &form));
  formTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), Qt::white, this);
  form->addWidget(formTitle_);
  auto* fields = new QVBoxLayout;
  fields->setSpacing(8);
  token_ = new QLineEdit(this);
  token_->setObjectName(QStringLiteral("apiTokenField"));
  token_->setEchoMode(QLineEdit::Password);
  token_->setPlaceholderText(QStringLiteral("API key / token"));
  token_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; border: none; border-radius: 10px;"
                                       " padding: 8px 10px; }")
                            .arg(theme::css(theme::deepest())));
  token_->setText(state.apiDraftToken());
  // textEdited fires for the user's typing but not for setText, so writing the draft into the
  // field does not send it back to the state.
  connect(token_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (state_) state_->setApiDraftToken(text);
  });
  connect(&state, &ContentViewState::apiDraftTokenChanged, this, [this] {
    // Typing changes the draft, which signals back here with the text the field already holds.
    // Skipping setText in that case keeps the cursor in place; setText would move it to the end.
    if (state_ && token_->text() != state_->apiDraftToken()) token_->setText(state_->apiDraftToken());
    storeError_->hide();  // it spoke of the earlier draft
    refreshForm();
  });
  fields->addWidget(token_);
  detection_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::muted(), this);
  detection_->setObjectName(QStringLiteral("detectionLine"));
  fields->addWidget(detection_);
  form->addLayout(fields);
  auto* addRow = new QHBoxLayout;
  add_ = new QPushButton(symbolIcon(QStringLiteral("plus.circle.fill")), QString(), this);
  add_->setObjectName(QStringLiteral("addApiAgent"));
  add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                     " padding: 5px 12px; }"
                                     "QPushButton:disabled { background: %2; color: %3; }")
                          .arg(theme::css(theme::accent()), theme::css(theme::withAlpha(theme::accent(), 0.35)),
                               theme::css(theme::withAlpha(Qt::white, 0.45))));
  connect(add_, &QPushButton::clicked, this, [this] {
    if (!state_) return;
    // As typed; the model trims. A key the secret store refused stays in
    // the field, to be added again once the store takes it.
    const bool added = viewModel_.addApiAgent(state_->apiDraftToken());
    // Tested again because addApiAgent runs code outside this class, which could have ended the
    // state object.
    if (!state_) return;
    // Emptying the draft does the rest through apiDraftTokenChanged: the field is cleared, an
    // earlier error is hidden and Add is disabled. On failure the draft is left alone.
    if (added)
      state_->setApiDraftToken(QString());
    else
      storeError_->show();
  });
  addRow->addWidget(add_);
  addRow->addStretch(1);
  note_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::muted(), this);
  addRow->addWidget(note_);
  form->addLayout(addRow);
  storeError_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::red(), this);
  storeError_->setObjectName(QStringLiteral("storeError"));
  storeError_->setWordWrap(true);
  storeError_->hide();
  form->addWidget(storeError_);
  column->addStretch(1);

  const AgentViewModel& agents = viewModel_.agentVM();
  // The four signals share one signature, so a single loop connects them. Any of them rebuilds the
  // whole list.
  for (auto signal : {&AgentViewModel::apiAgentsChanged, &AgentViewModel::apiAgentStatusesChanged,
                      &AgentViewModel::apiAgentModelsChanged, &AgentViewModel::apiAgentModelLoadErrorChanged})
    connect(&agents, signal, this, &ApiAgentsSheetView::rebuildList);
  // Both calls are needed: retranslate covers the fixed labels, while the texts inside the rows
  // are set when the rows are built.
  connect(&viewModel_, &AppViewModel::appLanguageChanged, this, [this] {
    retranslate();
    rebuildList();
  });
  // Must come after all widgets exist, since retranslate and the refreshForm it calls write to the
  // labels and buttons created above.
  retranslate();
  rebuildList();
}

AppLanguage ApiAgentsSheetView::language() const { return viewModel_.appLanguage(); }

void ApiAgentsSheetView::retranslate() {
  const AppLanguage lang = language();
  setWindowTitle(bilingual(lang, "API agents", "API агенты"));
  title_->setText(bilingual(lang, "API agents", "API агенты"));
  subtitle_->setText(bilingual(lang, "Add an API and it will appear in statuses.", "Добавь API — агент появится в статусах."));
  refresh_->setText(bilingual(lang, "Refresh", "Обновить"));
  formTitle_->setText(bilingual(lang, "Add API agent", "Добавить API-агента"));
  add_->setText(bilingual(lang, "Add", "Добавить"));
  note_->setText(bilingual(lang, "Stored locally.", "Ключ хранится локально."));
  storeError_->setText(bilingual(lang,
                                 "The key could not be stored in the system keyring, so the agent was not added. "
                                 "Unlock the keyring and try again.",
                                 "Ключ не удалось сохранить в системной связке ключей, поэтому агент не добавлен. "
                                 "Разблокируйте связку ключей и попробуйте снова."));
  // The detection line contains a translated word, so it is renewed together with the other
  // labels.
  refreshForm();
}

void ApiAgentsSheetView::refreshForm() {
  const QString draft = state_ ? state_->apiDraftToken() : QString();
  detection_->setText(bilingual(language(), "Detected", "Определено") + QStringLiteral(": ") +
                      apiProviderDisplayName(apiProviderDetect(draft)));
  // A draft of nothing but blanks leaves the button disabled, though the detection line above
  // still receives the draft untrimmed.
  add_->setEnabled(!draft.trimmed().isEmpty());
}

// Replaces the list widget with a fresh one built from the current agents. Scroll positions are
// read from the old widgets before they are dropped and set on the new ones afterwards.
void ApiAgentsSheetView::rebuildList() {
  int listScroll = 0;
  if (list_) {
    if (auto* scroll = list_->findChild<QScrollArea*>(QStringLiteral("agentScroll")))
      listScroll = scroll->verticalScrollBar()->value();
    // Positions are keyed by the agent's id, taken from the property makeOpenRouterPanel sets.
    // Entries stay in modelScroll_ when a panel closes, so reopening it finds the last position.
    for (QScrollArea* models : list_->findChildren<QScrollArea*>(QStringLiteral("modelScroll")))
      modelScroll_.insert(models->property("configID").toUuid(), models->verticalScrollBar()->value());
    // The rebuild can be set off by a click on a button inside this very list, so the old widget
    // must outlive the signal being handled; deleteLater waits for the event loop. Hiding it keeps
    // the old and new lists from showing together.
    list_->hide();
    list_->deleteLater();
  }
  list_ = new QWidget(this);
  list_->setObjectName(QStringLiteral("apiAgentList"));
  auto* column = new QVBoxLayout(list_);
  column->setContentsMargins(0, 0, 0, 0);
  listColumn_->addWidget(list_);

  const QList<ApiAgentConfig>& configs = viewModel_.agentVM().apiAgents();
  if (configs.isEmpty()) {
    column->addWidget(plainLabel(bilingual(language(), "No API agents yet.", "Пока нет API-агентов."),
                                 theme::font(theme::TextStyle::caption), theme::muted(), list_));
    return;
  }
  // Computed once from the complete list and then looked up for each row.
  const QMap<QString, QColor> colours = apiAgentKeys(configs);
  auto* rows = new QWidget;
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 6, 0);
  rowColumn->setSpacing(8);
  for (const ApiAgentConfig& config : configs) {
    // The key is "api:" in lower case followed by the id without braces in upper case: an id
    // beginning 0a1b gives "api:0A1B...". toUpper applies to the id alone.
    const QColor identity =
        identityColor(colours, QStringLiteral("api:") + config.id.toString(QUuid::WithoutBraces).toUpper(), theme::muted());
    rowColumn->addWidget(makeRow(config, identity, rows));
  }
  // The stretch takes up spare height, so a few rows stay together at the top.
  rowColumn->addStretch(1);
  QScrollArea* scroll = cappedScroll(rows, list_);
  scroll->setObjectName(QStringLiteral("agentScroll"));
  // Content 90 pixels high gets a minimum of 90 and is not squeezed; content of 500 gets 220,
  // which equals the maximum, and scrolls.
  scroll->setMinimumHeight(qMin(220, rows->sizeHint().height()));
  column->addWidget(scroll);
  scroll->verticalScrollBar()->setValue(listScroll);
}

// Builds one entry: the agent's row and, for OpenRouter agents, the panel for choosing models
// beneath it.
QWidget* ApiAgentsSheetView::makeRow(const ApiAgentConfig& config, const QColor& identity, QWidget* parent) {
  const AppLanguage lang = language();
  auto* entry = new QWidget(parent);
  auto* column = new QVBoxLayout(entry);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* row = new ApiAgentConfigRow(entry);
  const QHash<QUuid, ApiAgentStatus>& statuses = viewModel_.agentVM().apiAgentStatuses();
  const QUuid id = config.id;
  // The remove callback holds a guarded pointer and a copy of the id, not `config`, which refers
  // into the list that the removal changes.
  QPointer<AppViewModel> vm(&viewModel_);
  // An agent that has no stored status yet is shown with the placeholder, so the row needs no
  // special case.
  row->setRow(config, statuses.value(config.id, placeholderStatus()), QStringLiteral("cloud.fill"),
              bilingual(lang, "Cloud agent", "Облачный агент"), identity, lang, [vm, id] {
                if (vm) vm->removeApiAgent(id);
              });
  column->addWidget(row);
  if (config.provider == ApiProvider::openrouter) column->addWidget(makeOpenRouterPanel(config, entry));
  return entry;
}

// Returns just the header line while the panel is closed. The open state comes from expanded_, so
// a rebuild triggered by a finished load or a changed selection leaves the panel as it was.
QWidget* ApiAgentsSheetView::makeOpenRouterPanel(const ApiAgentConfig& config, QWidget* parent) {
  const AppLanguage lang = language();
  const bool open = expanded_.contains(config.id);
  auto* panel = new RoundedFrame(parent);
  panel->setObjectName(QStringLiteral("openRouterPanel"));
  panel->setFill(panelBackground());
  panel->setOutline(theme::hairline());
  panel->setRadius(10);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(8);

  auto* header = new QPushButton(panel);
  header->setObjectName(QStringLiteral("panelHeader"));
  header->setFlat(true);
  header->setCursor(Qt::PointingHandCursor);
  header->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(8);
  headerRow->addWidget(symbolLabel(QStringLiteral("square.stack.3d.up"), theme::muted(), 12, header));
  headerRow->addWidget(plainLabel(bilingual(lang, "OpenRouter models", "Модели OpenRouter"),
                                  theme::font(theme::TextStyle::caption), theme::muted(), header));
  headerRow->addStretch(1);
  QLabel* count = plainLabel(QString::number(config.selectedModels.size()), theme::font(theme::TextStyle::caption2),
                             theme::muted(), header);
  count->setObjectName(QStringLiteral("selectedCount"));
  headerRow->addWidget(count);
  headerRow->addWidget(symbolLabel(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), theme::muted(), 10, header));
  // A push button derives its size hint from its own text and icon, not from a layout placed
  // inside it, so the height for the labels is set by hand.
  header->setMinimumHeight(18);
  const QUuid id = config.id;
  connect(header, &QPushButton::clicked, this, [this, id] { toggleOpenRouterPanel(id); });
  column->addWidget(header);
  if (!open) return panel;

  // Agents without an error yield an empty string and no line. An error does not end the panel:
  // models already known are still listed below it.
  const QString error = viewModel_.agentVM().apiAgentModelLoadError().value(id);
  if (!error.isEmpty()) {
    QLabel* line = plainLabel(bilingual(lang, "Load error", "Ошибка загрузки") + QStringLiteral(": ") + error,
                              theme::font(theme::TextStyle::caption2), theme::red(), panel);
    line->setObjectName(QStringLiteral("loadError"));
    line->setWordWrap(true);
    column->addWidget(line);
  }
  auto* reloadRow = new QHBoxLayout;
  auto* reload = new QPushButton(bilingual(lang, "Refresh list", "Обновить список"), panel);
  reload->setObjectName(QStringLiteral("refreshModels"));
  reload->setStyleSheet(smallButtonStyle());
  connect(reload, &QPushButton::clicked, this, [this, id] {
    QPointer<AppViewModel> vm(&viewModel_);
    // As with the status refresh, pointer and id are parameters so that they live in the
    // coroutine's frame. This button passes true where opening the panel passes false.
    [](QPointer<AppViewModel> vm, QUuid id) -> QCoro::Task<> {
      if (vm) co_await vm->loadApiAgentModels(id, true);
    }(vm, id);
  });
  reloadRow->addWidget(reload);
  reloadRow->addStretch(1);
  QLabel* hint = plainLabel(bilingual(lang, "Selected models will appear in statuses.", "Выбранные модели появятся в статусах."),
                            theme::font(theme::TextStyle::caption2), theme::muted(), panel);
  hint->setWordWrap(true);
  reloadRow->addWidget(hint, 1);
  column->addLayout(reloadRow);

  const QStringList models = viewModel_.agentVM().apiAgentModels().value(id);
  // value() returns an empty list for an unknown id, so models that were not loaded yet and a list
  // that came back empty show the same message.
  if (models.isEmpty()) {
    column->addWidget(plainLabel(bilingual(lang, "Model list is empty.", "Список моделей пуст."),
                                 theme::font(theme::TextStyle::caption2), theme::muted(), panel));
    return panel;
  }
  // Only the first 80 models get a switch, built only while the panel is open.
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 6, 0);
  listColumn->setSpacing(6);
  QPointer<AppViewModel> vm(&viewModel_);
  // With 300 models and a limit of 80, the first 80 get a switch. The number in the header counts
  // all selected models, so it can exceed the switches seen turned on.
  const qsizetype shown = qMin<qsizetype>(models.size(), kMaxModelSwitches);
  for (qsizetype i = 0; i < shown; ++i) {
    const QString model = models.at(i);
    auto* row = new QHBoxLayout;
    auto* toggle = new SettingsSwitch(list);
    toggle->setObjectName(QStringLiteral("modelSwitch"));
    toggle->setProperty("modelID", model);
    toggle->setChecked(config.selectedModels.contains(model));
    // clicked comes from the user and not from setChecked above, so building the panel does not
    // write selections back to the model.
    connect(toggle, &QAbstractButton::clicked, this, [vm, model, id](bool on) {
      if (vm) vm->setOpenRouterModelSelected(model, on, id);
    });
    row->addWidget(toggle);
    auto* name = new ElidedLabel(theme::font(theme::TextStyle::caption), Qt::white, list);
    name->setFullText(model);  // long ids end in "…" instead of widening the list
    row->addWidget(name, 1);
    listColumn->addLayout(row);
  }
  QScrollArea* scroll = cappedScroll(list, panel);
  scroll->setObjectName(QStringLiteral("modelScroll"));
  // rebuildList finds these areas by object name and reads this property to know whose position it
  // is saving; the two must stay in step with it.
  scroll->setProperty("configID", id);
  scroll->setMinimumHeight(qMin(220, list->sizeHint().height()));
  column->addWidget(scroll);
  // An agent whose list was never saved gives 0, the top.
  scroll->verticalScrollBar()->setValue(modelScroll_.value(id));
  return panel;
}

void ApiAgentsSheetView::toggleOpenRouterPanel(const QUuid& configID) {
  const bool wasOpen = expanded_.contains(configID);
  if (wasOpen)
    expanded_.remove(configID);
  else
    expanded_.insert(configID);
  // Rebuilding before the load opens the panel at once with whatever is already known. Models or
  // an error that arrive later bring another rebuild through the agent view model's signals.
  rebuildList();
  // Closing a panel needs no models, so loading is requested on opening alone.
  if (wasOpen) return;
  QPointer<AppViewModel> vm(&viewModel_);
  [](QPointer<AppViewModel> vm, QUuid id) -> QCoro::Task<> {
    if (vm) co_await vm->loadApiAgentModels(id, false);
  }(vm, configID);
}

}  // namespace korvantis
