/*
 * Builds the sidebar's lists of command-line and API agents and keeps them in step with the data
 * handed in. Each section creates its widgets once, with blank labels, and its setAgents then
 * fills in texts for the language, shows or hides the empty state and goes through the agents in
 * order. Rows are looked up by key in rows_ and reused, while order_ records the display order
 * that the hash cannot give. The sections change no agent themselves: the callbacks given to the
 * rows emit signals, and new data comes back through another setAgents.
 */
#include "sidebar_agent_sections.h"

#include "agent_row.h"
#include "agents/api_agent_identity_colors.h"
#include "api_agent_rows.h"
#include "theme.h"
#include "window_widgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace korvantis {

QString instructionsTitle(AppLanguage language, const QString& name) {
  return bilingual(language, QStringLiteral("Instructions"), QStringLiteral("Инструкции")) + QStringLiteral(": ") + name;
}

namespace {

// A plain clickable area holding a layout of labels.
class ClickArea : public QAbstractButton {
 public:
  explicit ClickArea(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

 protected:
  // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; the child widgets
  // make up the whole look.
  void paintEvent(QPaintEvent*) override {}
};

// The row kept under the key, else a new one.
template <typename Row>
Row* reuse(QHash<QString, QWidget*>& rows, const QString& key, QWidget* parent) {
  // The cast is unchecked, so a key must stand for the same Row type for as long as it is in the
  // hash. The API section meets this by using one kind of key for configurations and another for
  // models.
  if (QWidget* w = rows.value(key)) return static_cast<Row*>(w);
  auto* row = new Row(parent);
  rows.insert(key, row);
  return row;
}

// The section's round header button: a symbol on a tinted chip.
SymbolButton* headerChip(const QString& symbol, const QColor& colour) {
  auto* button = new SymbolButton(symbol, QSize(20, 20), 10);
  button->setColors(colour, theme::withAlpha(colour, 0.14), Qt::transparent);
  button->setSymbolSize(10);
  return button;
}

// The column of a section's content, and the clickable empty state at its
// top: a rounded frame (returned) inside a button.
QVBoxLayout* contentColumn(QWidget* content) {
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  return column;
}

RoundedFrame* emptyStateFrame(QAbstractButton* button, const QColor& fill, const QColor& outline, int bottomGap) {
  auto* frame = new RoundedFrame(button);
  frame->setFill(fill);
  frame->setOutline(outline);
  frame->setRadius(10);
  // The attribute covers the frame's children as well, so a click on a label or symbol inside
  // reaches the button underneath. Without it the frame would be the target of the click.
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* outer = new QVBoxLayout(button);
  // The gap lies outside the frame but inside the button, so it still belongs to the clickable
  // area.
  outer->setContentsMargins(0, 0, 0, bottomGap);
  outer->addWidget(frame);
  return frame;
}

}  // namespace

SidebarLocalSection::SidebarLocalSection(QWidget* parent)
    : SidebarSection(QStringLiteral("CLI агенты"), QStringLiteral("cpu.fill"), theme::accent(), parent) {
  launcher_ = headerChip(QStringLiteral("terminal"), theme::green());
  connect(launcher_, &SymbolButton::clicked, this, &SidebarLocalSection::launcherToggleRequested);
  setTrailing(launcher_);

  content_ = new QWidget(this);
  auto* column = contentColumn(content_);

  // Empty state: "No agents installed" with the install pill.
  auto* empty = new ClickArea(content_);
  empty_ = empty;
  auto* frame = emptyStateFrame(empty, theme::withAlpha(theme::accent(), 0.06), theme::withAlpha(theme::accent(), 0.2), 4);
  auto* stack = new QVBoxLayout(frame);
  stack->setContentsMargins(10, 16, 10, 16);
  stack->setSpacing(10);
  stack->addWidget(symbolLabel(QStringLiteral("cpu"), theme::withAlpha(theme::accent(), 0.4), 22, frame), 0,
                   Qt::AlignHCenter);
  auto* title = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::DemiBold),
                           theme::withAlpha(Qt::white, 0.7), frame);
  // The labels are not kept as members; setAgents finds them again by these object names to set
  // their texts.
  title->setObjectName(QStringLiteral("emptyTitle"));
  title->setAlignment(Qt::AlignHCenter);
  stack->addWidget(title);
  auto* subtitle = wrappedLabel(QString(), theme::font(theme::TextStyle::caption2), theme::muted(), frame);
  subtitle->setObjectName(QStringLiteral("emptySubtitle"));
  subtitle->setAlignment(Qt::AlignHCenter);
  stack->addWidget(subtitle);
  // Only looks like a button: it lies in the mouse-transparent frame, so pressing it is a click on
  // the whole empty state.
  auto* pill = new RoundedFrame(frame);
  pill->setFill(theme::accent());
  pill->setRadius(7);
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(14, 7, 14, 7);
  pillRow->setSpacing(5);
  pillRow->addWidget(symbolLabel(QStringLiteral("terminal.fill"), Qt::black, 11, pill));
  auto* pillText = plainLabel(QString(), theme::font(theme::TextStyle::footnote, QFont::Medium), Qt::black, pill);
  pillText->setObjectName(QStringLiteral("emptyPill"));
  pillRow->addWidget(pillText);
  stack->addWidget(pill, 0, Qt::AlignHCenter);
  // Asks for the launcher to be opened, whereas the header button asks for it to be toggled.
  connect(empty_, &QAbstractButton::clicked, this, &SidebarLocalSection::launcherOpenRequested);
  column->addWidget(empty_);

  auto* rowsBox = new QWidget(content_);
  rowsLayout_ = contentColumn(rowsBox);
  column->addWidget(rowsBox);
  setContentWidget(content_);
  // Fills the blank labels and shows the empty state before any data arrives. It has to come last,
  // since setAgents uses launcher_, empty_ and rowsLayout_.
  setAgents({}, std::nullopt, false, AppLanguage::ru);
}

void SidebarLocalSection::setAgents(const QList<LocalAgent>& agents, const std::optional<LocalAgent>& selectedAgent,
                                    bool autoRoute, AppLanguage language) {
  setTitle(bilingual(language, QStringLiteral("CLI agents"), QStringLiteral("CLI агенты")));
  const QString launchText = bilingual(language, QStringLiteral("Launch CLI agent"), QStringLiteral("Запустить CLI агента"));
  launcher_->setToolTip(launchText);
  launcher_->setAccessibleName(launchText);
  // The names must match those given in the constructor, as findChild returns null for a name it
  // does not find.
  empty_->findChild<QLabel*>(QStringLiteral("emptyTitle"))
      ->setText(bilingual(language, QStringLiteral("No agents installed"), QStringLiteral("Нет агентов")));
  empty_->findChild<QLabel*>(QStringLiteral("emptySubtitle"))
      ->setText(bilingual(language, QStringLiteral("Install CLI agents to start working"),
                          QStringLiteral("Установите CLI агентов для работы")));
  empty_->findChild<QLabel*>(QStringLiteral("emptyPill"))
      ->setText(bilingual(language, QStringLiteral("Install agents..."), QStringLiteral("Установить агентов...")));
  bool anyEnabled = false;
  for (const LocalAgent& a : agents) anyEnabled = anyEnabled || a.isEnabled;
  // Depends on the switches, not on the number of agents: with two agents that are both off, the
  // empty state stands above their two rows.
  empty_->setVisible(!anyEnabled);

  QList<QWidget*> ordered;
  QSet<QString> keep;
  for (const LocalAgent& a : agents) {
    auto* row = reuse<AgentRow>(rows_, a.id, content_);
    keep.insert(a.id);
    // With automatic routing no row is marked active, even if an agent is selected.
    const bool active = !autoRoute && selectedAgent && selectedAgent->id == a.id;
    row->setAgent(a, a.isEnabled, active,
                  {[this, a] { Q_EMIT toggleAgent(a); }, [this, a] { Q_EMIT selectAgent(a); },
                   [this, a, language] {
                     Q_EMIT openPrompt(QStringLiteral("local:") + a.id, instructionsTitle(language, a.name));
                   },
                   [this, a] { Q_EMIT removeAgent(a); }});
    ordered.append(row);
  }
  // Must follow the loop, when keep holds the id of each agent in this update; earlier, rows still
  // in use would be missing from it.
  dropRowsNotIn(rows_, keep);
  placeRows(rowsLayout_, ordered);
  order_.clear();
  for (const LocalAgent& a : agents) order_.append(a.id);
}

// Asks for the widget's own hidden flag. isVisible would also be false while the section or its
// window is not shown.
bool SidebarLocalSection::showsEmptyState() const { return !empty_->isHidden(); }

QList<AgentRow*> SidebarLocalSection::rows() const {
  QList<AgentRow*> out;
  // The cast holds because this section puts only AgentRow widgets into rows_.
  for (const QString& id : order_) out.append(static_cast<AgentRow*>(rows_.value(id)));
  return out;
}

SidebarApiSection::SidebarApiSection(QWidget* parent)
    : SidebarSection(QStringLiteral("API агенты"), QStringLiteral("cloud.fill"), theme::cyan(), parent) {
  add_ = headerChip(QStringLiteral("plus"), theme::accent());
  connect(add_, &SymbolButton::clicked, this, &SidebarApiSection::openSheetRequested);
  setTrailing(add_);

  content_ = new QWidget(this);
  auto* column = contentColumn(content_);
  auto* empty = new ClickArea(content_);
  empty_ = empty;
  auto* frame = emptyStateFrame(empty, theme::withAlpha(theme::deepest(), 0.5), theme::withAlpha(theme::accent(), 0.18), 0);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(8);
  row->addWidget(symbolLabel(QStringLiteral("plus.circle.fill"), theme::withAlpha(theme::accent(), 0.7), 14, frame));
  auto* text = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::Medium),
                          theme::withAlpha(Qt::white, 0.55), frame);
  text->setObjectName(QStringLiteral("emptyText"));
  row->addWidget(text);
  row->addStretch(1);
  connect(empty_, &QAbstractButton::clicked, this, &SidebarApiSection::openSheetRequested);
  column->addWidget(empty_);
  auto* rowsBox = new QWidget(content_);
  rowsLayout_ = contentColumn(rowsBox);
  column->addWidget(rowsBox);
  setContentWidget(content_);
  // As in the local section, comes after all widgets exist. The empty function is accepted,
  // because setAgents tests it before calling.
  setAgents({}, {}, AppLanguage::ru, {});
}

void SidebarApiSection::setAgents(const QList<ApiAgentConfig>& configs, const QHash<QUuid, ApiAgentStatus>& statuses,
                                  AppLanguage language,
                                  const std::function<bool(const QString&, const ApiAgentConfig&)>& isModelEnabled) {
  // One map is built from all configurations and then read by row key for configurations and
  // models alike.
  const QMap<QString, QColor>& map = cache_.colorMap(configs);
  setTitle(bilingual(language, QStringLiteral("API agents"), QStringLiteral("API агенты")));
  const QString addText = bilingual(language, QStringLiteral("Add API agent"), QStringLiteral("Добавить API агента"));
  add_->setToolTip(addText);
  add_->setAccessibleName(addText);
  empty_->findChild<QLabel*>(QStringLiteral("emptyText"))->setText(addText);
  // Goes by the configurations, unlike the local section: a single one that is switched off is
  // enough to hide the empty state.
  empty_->setVisible(configs.isEmpty());

  QList<QWidget*> ordered;
  QSet<QString> keep;
  order_.clear();
  for (const ApiAgentConfig& c : configs) {
    const QString configKey = apiAgentKey(c.id);
    const QColor configColour = identityColor(map, configKey, theme::cyan());
    // A configuration of this provider gets no row of its own: three different selected models
    // give three rows, each with its own key, switch and instructions.
    if (c.provider == ApiProvider::openrouter) {
      for (const QString& m : c.selectedModels) {
        const QString key = apiModelAgentKey(c.id, m);
        // A model listed twice in one configuration gets one row: "a", "b", "a" gives two.
        // Otherwise the same widget would be placed twice and its key would stand twice in order_.
        if (keep.contains(key)) continue;
        auto* row = reuse<ApiAgentModelStatusRow>(rows_, key, content_);
        // The configuration's switch comes first: when it is off, its models are off and the
        // function is not asked. Without a function each model counts as on.
        const bool enabled = c.isEnabled && (!isModelEnabled || isModelEnabled(m, c));
        row->setRow(apiProviderDisplayName(c.provider), m, identityColor(map, key, configColour), enabled,
                    [this, m, c] { Q_EMIT toggleModel(m, c); },
                    [this, key, m, language] { Q_EMIT openPrompt(key, instructionsTitle(language, m)); });
        keep.insert(key);
        order_.append(key);
        ordered.append(row);
      }
      continue;
    }
    auto* row = reuse<ApiAgentStatusRow>(rows_, configKey, content_);
    ApiAgentStatus status;
    // Stands in for a configuration that has no entry in statuses, with the start of the epoch as
    // its last check; a known status replaces it whole.
    status.lastCheckedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (statuses.contains(c.id)) status = statuses.value(c.id);
    row->setRow(c, status, configColour, c.isEnabled, [this, c] { Q_EMIT toggleConfig(c); },
                [this, configKey, c, language] {
                  Q_EMIT openPrompt(configKey, instructionsTitle(language, c.displayName()));
                });
    keep.insert(configKey);
    order_.append(configKey);
    ordered.append(row);
  }
  dropRowsNotIn(rows_, keep);
  placeRows(rowsLayout_, ordered);
}

bool SidebarApiSection::showsEmptyState() const { return !empty_->isHidden(); }

QList<QWidget*> SidebarApiSection::rows() const {
  QList<QWidget*> out;
  // No cast to a row type here, since the list can mix configuration rows and model rows.
  for (const QString& key : order_) out.append(rows_.value(key));
  return out;
}

}  // namespace korvantis
