/*
 * A modal flow editor: a node canvas beside an inspector for the selected node and a numbered text
 * of the execution order. Menus, canvas callbacks and inspector controls pass edits to the manager
 * or view model; the manager's change signals then run refreshGraph, which reads the flow again
 * and hands it to the canvas, the path text and the inspector. The dialog keeps just the selection
 * and the node ids it last saw, and the inspector a copy of the node it shows. Filling the
 * inspector blocks its controls' signals, so a refresh does not return as an edit. The constructor
 * builds the widgets first and refreshes last, since the refresh methods use them unchecked.
 */
#include "team_flow_builder_sheet.h"

#include "orchestration/app_view_model.h"
#include "teamflow/team_flow_canvas.h"
#include "teamflow/team_flow_look.h"
#include "teamflow/team_flow_manager.h"
#include "teamflow/team_flow_templates.h"
#include "ui/window/secondary_text.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

const QColor kSheet = theme::rgb(0.04, 0.043, 0.059);
const QColor kBand = theme::rgb(0.067, 0.075, 0.094);
const QColor kDivider = theme::rgb(0.16, 0.17, 0.24);
const QColor kHairline = theme::rgb(0.118, 0.125, 0.188, 0.8);
const QColor kAccent = theme::rgb(0.659, 0.333, 0.969);
const QColor kMuted = theme::rgb(0.443, 0.443, 0.478);
const QColor kStartOrange = theme::rgb(0.851, 0.467, 0.024);

// A child QWidget normally leaves its background to its parent; auto fill is what makes it paint
// the palette's Window colour.
QWidget* band(QWidget* parent, const QColor& fill) {
  auto* widget = new QWidget(parent);
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, fill);
  widget->setPalette(palette);
  return widget;
}

// Fixes the thickness at one pixel and leaves the length to the layout, so a horizontal line spans
// its column and a vertical one its row.
QWidget* line(QWidget* parent, const QColor& color, Qt::Orientation orientation) {
  QWidget* widget = band(parent, color);
  if (orientation == Qt::Horizontal) widget->setFixedHeight(1);
  else widget->setFixedWidth(1);
  return widget;
}

// The arguments fill %1 to %9 by position, so a new colour must keep that order: %1 is the text,
// %3 the border, %6 the sheet, %9 the half-transparent red. The # selectors match object names set
// in both constructors below; renaming a widget there silently drops its style here.
QString sheetStyle() {
  return QStringLiteral(
             "QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:6px;padding:3px 8px;}"
             "QToolButton:hover{background:%4;}"
             "QToolButton::menu-indicator{image:none;width:0;}"
             "QToolButton#templateButton{border:none;background:transparent;}"
             "QToolButton#addButton{background:%5;border:none;color:white;}"
             "QToolButton#closeButton{background:%6;border:none;border-radius:14px;padding:0;}"
             "QComboBox{color:%1;background:%6;border:1px solid %3;border-radius:6px;padding:3px 6px;}"
             "QComboBox QAbstractItemView{color:%1;background:%7;selection-background-color:%4;}"
             "QPlainTextEdit{color:%1;background:%6;border:1px solid %3;border-radius:8px;padding:8px;}"
             "QPushButton#deleteButton{color:%8;background:transparent;border:1px solid %9;border-radius:6px;"
             "padding:4px 10px;}"
             "QScrollArea{background:transparent;border:none;}")
      .arg(theme::css(theme::primaryText()), theme::css(theme::withAlpha(Qt::white, 0.05)), theme::css(kHairline),
           theme::css(theme::withAlpha(Qt::white, 0.1)), theme::css(kAccent), theme::css(kSheet),
           theme::css(kBand), theme::css(theme::red()), theme::css(theme::withAlpha(theme::red(), 0.5)));
}

QString agentLabel(const TeamFlowAgent& agent) { return teamFlowAgentName(agent); }

}  // namespace

// ---- TeamFlowNodeInspector ----

TeamFlowNodeInspector::TeamFlowNodeInspector(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel), flow_(viewModel.teamFlowManager()) {
  setObjectName(QStringLiteral("TeamFlowNodeInspector"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The order in which pages are added is relied on elsewhere: index 0 is the empty state, which
  // isEmptyState tests, and index 1 the node page. showNode switches between them.
  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_);

  // Empty state.
  auto* empty = new QWidget(stack_);
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(0, 40, 0, 0);
  emptyColumn->setSpacing(8);
  auto* emptySymbol =
      symbolLabel(QStringLiteral("cursorarrow.click.2"), theme::withAlpha(kMuted, 0.3), 26, empty);
  emptyColumn->addWidget(emptySymbol, 0, Qt::AlignHCenter);
  auto* emptyText = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::withAlpha(kMuted, 0.5), empty);
  emptyText->setObjectName(QStringLiteral("emptyInspectorText"));
  emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(1);
  stack_->addWidget(empty);
  // showNode addresses texts_ by position: 0 is this hint and 1 the note title added further down.
  // A label inserted between them would receive the wrong text.
  texts_ << emptyText;

  // The node.
  auto* page = new QWidget(stack_);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  dot_ = new Dot(10, 0, page);
  header->addWidget(dot_);
  name_ = plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), theme::primaryText(), page);
  name_->setWordWrap(true);
  header->addWidget(name_, 1);
  start_ = new QPushButton(page);
  start_->setObjectName(QStringLiteral("startButton"));
  start_->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  start_->setCursor(Qt::PointingHandCursor);
  header->addWidget(start_);
  column->addLayout(header);

  // The picker is taken by reference so that the row's new combo box lands in the member passed
  // in. The fixed label width lines the three pickers up.
  auto addRow = [&](const QString& title, QComboBox*& picker, const char* name) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = plainLabel(title, theme::font(theme::TextStyle::caption, QFont::Medium), kMuted, page);
    label->setFixedWidth(60);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    picker = new QComboBox(page);
    picker->setObjectName(QString::fromLatin1(name));
    // Sizes the box by a minimum number of characters instead of its longest entry, so that a long
    // agent or model name does not demand more width than the narrow side column has.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(8);
    row->addWidget(picker, 1);
    column->addLayout(row);
  };
  addRow(QStringLiteral("Agent"), agent_, "agentPicker");
  addRow(QStringLiteral("Role"), role_, "rolePicker");
  addRow(QStringLiteral("Output →"), output_, "outputPicker");

  auto* noteColumn = new QVBoxLayout;
  noteColumn->setSpacing(4);
  auto* noteTitle = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::Medium), kMuted, page);
  noteTitle->setObjectName(QStringLiteral("noteTitle"));
  texts_ << noteTitle;
  noteColumn->addWidget(noteTitle);
  note_ = new QPlainTextEdit(page);
  note_->setObjectName(QStringLiteral("noteEditor"));
  note_->setFont(theme::font(theme::TextStyle::footnote));
  note_->setMinimumHeight(80);
  note_->setMaximumHeight(140);
  noteColumn->addWidget(note_);
  column->addLayout(noteColumn);
  column->addWidget(line(page, kHairline, Qt::Horizontal));
  delete_ = new QPushButton(symbolIcon(QStringLiteral("trash")), QString(), page);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  delete_->setFont(theme::font(theme::TextStyle::caption));
  column->addWidget(delete_, 0, Qt::AlignLeft);
  column->addStretch(1);
  stack_->addWidget(page);

  // The button does not restyle itself: the manager's start node signal leads through refreshGraph
  // to showNode, which does.
  connect(start_, &QPushButton::clicked, this, [this] {
    if (node_) flow_.setStartNode(node_->id);
  });
  // QComboBox emits activated for a user's choice and not for setCurrentIndex, so filling the
  // picker does not count as an edit. The row is an index into agentOptions_, which fillAgents
  // keeps parallel to the entries.
  connect(agent_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= agentOptions_.size()) return;
    const TeamFlowAgent agent = agentOptions_.at(index);
    edit([&](TeamFlowNode& node) { node.agent = agent; });
  });
  connect(role_, &QComboBox::activated, this, [this](int index) {
    // The same list in the same order fills the picker in showNode, so a row number maps straight
    // to a role.
    const QList<TeamFlowNodeRole> roles = allTeamFlowNodeRoles();
    if (index < 0 || index >= roles.size()) return;
    edit([&](TeamFlowNode& node) { node.role = roles.at(index); });
  });
  connect(output_, &QComboBox::activated, this, [this](int index) {
    if (!node_ || index < 0 || index >= outputKeys_.size()) return;
    const QString key = outputKeys_.at(index);
    // Row 0, None, has an empty key and so passes no target. The other keys are node ids written
    // without braces, a form QUuid parses as well.
    const std::optional<QUuid> target = key.isEmpty() ? std::nullopt : std::optional(QUuid(key));
    flow_.connect(node_->id, target, [this] { vm_.reportTeamFlowCycle(); }, [this] { vm_.reportTeamFlowSelfLink(); });
    // A refused link changes nothing: show the stored target again.
    showNode(node_);
  });
  // This signal also fires when the text is set from code, which is why showNode blocks it. Typing
  // stores the note at each change, with no separate save step.
  connect(note_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = note_->toPlainText();
    edit([&](TeamFlowNode& node) { node.note = text; });
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (!node_) return;
    // The id is copied because the reset destroys the node holding it. Clearing node_ before the
    // removal means that edit, which does nothing without a node, cannot write the removed one
    // back if a handler runs meanwhile. The signal comes last, when the manager's list can be read
    // for a new selection.
    const QUuid id = node_->id;
    node_.reset();
    flow_.removeNode(id);
    Q_EMIT nodeDeleted();
  });
  // Begins on the empty page; the call also gives the labels and the delete button their first
  // texts, which were created blank.
  showNode(std::nullopt);
}

bool TeamFlowNodeInspector::isEmptyState() const { return stack_->currentIndex() == 0; }

// Changes a copy and hands the whole node to the manager; node_ itself stays as it was until
// showNode brings the stored node back. That return trip matters: a second edit starts from node_
// again, and with an old copy it would carry the fields from before the first edit.
void TeamFlowNodeInspector::edit(const std::function<void(TeamFlowNode&)>& change) {
  if (!node_) return;
  TeamFlowNode copy = *node_;
  change(copy);
  flow_.updateNode(copy);
}

void TeamFlowNodeInspector::fillAgents(const TeamFlowNode& node) {
  QList<TeamFlowAgent> options = vm_.teamFlowAgentOptions();
  // An agent that is switched off or removed stays the current entry.
  const QString current = node.agent.id();
  // Agents are matched by id, not by label. The current agent is either found here or put in front
  // as row 0, so the selection loop at the end has an entry to find.
  bool present = false;
  for (const TeamFlowAgent& option : options) present = present || option.id() == current;
  if (!present) options.prepend(node.agent);
  QStringList keys;
  // The key joins id and label, so an agent renamed under the same id also causes a refill. With
  // equal keys the entries stay untouched, and a refresh during editing does not rebuild the
  // picker.
  for (const TeamFlowAgent& option : options) keys << option.id() + QLatin1Char('\n') + agentLabel(option);
  if (keys != agentKeys_) {
    agent_->clear();
    for (const TeamFlowAgent& option : options)
      agent_->addItem(symbolIcon(teamFlowAgentIcon(option)), agentLabel(option));
    agentKeys_ = keys;
    agentOptions_ = options;
  }
  for (qsizetype i = 0; i < agentOptions_.size(); ++i)
    if (agentOptions_.at(i).id() == current) agent_->setCurrentIndex(int(i));
}

// Builds keys and labels in parallel, with row 0 as None under an empty key. The row the user
// picks is later looked up in outputKeys_, so both lists must grow together.
void TeamFlowNodeInspector::fillOutputs(const TeamFlowNode& node) {
  const AppLanguage lang = vm_.appLanguage();
  QStringList keys{QString()};
  QStringList labels{bilingual(lang, QStringLiteral("None"), QStringLiteral("Нет"))};
  for (const TeamFlowNode& other : flow_.teamFlowNodes()) {
    // The node is left out of its own targets, so this picker offers no link from a node to
    // itself.
    if (other.id == node.id) continue;
    keys << other.id.toString(QUuid::WithoutBraces);
    labels << agentLabel(other.agent) + QStringLiteral(" • ") + teamFlowNodeRoleTitle(other.role, lang);
  }
  // Keys alone reveal added, removed or reordered nodes. The labels are compared too because a
  // node may keep its id while its agent or role, or the language, changes. The count is tested
  // first, so that the text comparison runs over equally many rows.
  if (keys != outputKeys_ || output_->count() != labels.size() ||
      [&] {
        for (int i = 0; i < labels.size(); ++i)
          if (output_->itemText(i) != labels.at(i)) return true;
        return false;
      }()) {
    output_->clear();
    output_->addItems(labels);
    outputKeys_ = keys;
  }
  const std::optional<QUuid> target = flow_.nextNodeID(node.id);
  // No link selects row 0. For a target that is not listed indexOf gives -1, which the next line
  // raises to 0, so None is shown; a target at key 2 selects row 2.
  const qsizetype at = target ? outputKeys_.indexOf(target->toString(QUuid::WithoutBraces)) : 0;
  output_->setCurrentIndex(int(std::max<qsizetype>(at, 0)));
}

// Shows a node, or the empty page for none, and is the single place where the inspector takes in
// stored state. The fixed texts are set before the early return, so a change of language reaches
// the empty page as well.
void TeamFlowNodeInspector::showNode(const std::optional<TeamFlowNode>& node) {
  const AppLanguage lang = vm_.appLanguage();
  texts_.at(0)->setText(bilingual(lang, QStringLiteral("Select a node"), QStringLiteral("Выбери ноду")));
  texts_.at(1)->setText(bilingual(lang, QStringLiteral("Prompt note"), QStringLiteral("Промпт-заметка")));
  delete_->setText(bilingual(lang, QStringLiteral("Delete node"), QStringLiteral("Удалить ноду")));
  node_ = node;
  if (!node) {
    stack_->setCurrentIndex(0);
    return;
  }
  stack_->setCurrentIndex(1);
  // The blockers hold until the method returns. Without them setPlainText below would emit
  // textChanged, and showing a node would send it back to the manager through edit.
  const QSignalBlocker blockAgent(agent_), blockRole(role_), blockOutput(output_), blockNote(note_);
  const QColor color = teamFlowAgentColor(node->agent);
  dot_->setColor(color);
  if (name_->text() != agentLabel(node->agent)) name_->setText(agentLabel(node->agent));
  const bool isStart = flow_.teamFlowStartNodeID() == node->id;
  // Restyled only when the state turns: a style sheet costs a relayout.
  if (shownAsStart_ != isStart) {
    shownAsStart_ = isStart;
    start_->setText(isStart ? QStringLiteral("Start") : QStringLiteral("Set start"));
    const QColor tint = isStart ? kStartOrange : kMuted;
    start_->setIcon(QIcon(tintedSymbol(isStart ? QStringLiteral("flag.fill") : QStringLiteral("flag"), tint, 12)));
    start_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:11px;"
                                         "padding:4px 8px;}")
                              .arg(theme::css(tint), theme::css(isStart ? theme::withAlpha(kStartOrange, 0.15) : kSheet)));
  }
  fillAgents(*node);
  const QList<TeamFlowNodeRole> roles = allTeamFlowNodeRoles();
  // The first title stands for the whole list: the roles are the same in both languages, so a
  // differing first entry means the language has changed and the picker is filled anew.
  if (role_->count() != roles.size() || role_->itemText(0) != teamFlowNodeRoleTitle(roles.first(), lang)) {
    role_->clear();
    for (TeamFlowNodeRole role : roles) role_->addItem(teamFlowNodeRoleTitle(role, lang));
  }
  role_->setCurrentIndex(int(roles.indexOf(node->role)));
  fillOutputs(*node);
  // While the user types, the stored note comes back here equal to the editor's text. Setting it
  // again would move the cursor to the start and drop the undo history, so equal text is left
  // alone.
  if (note_->toPlainText() != node->note) note_->setPlainText(node->note);
}

// ---- TeamFlowBuilderSheet ----

TeamFlowBuilderSheet::TeamFlowBuilderSheet(AppViewModel& viewModel, QWidget* parent)
    : QDialog(parent), vm_(viewModel), flow_(viewModel.teamFlowManager()) {
  setObjectName(QStringLiteral("TeamFlowBuilderSheet"));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(1100, 680);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kSheet);
  setPalette(palette);
  // Set on the dialog, the style sheet applies to its descendants, which is how the inspector's
  // pickers, note editor and delete button get their look.
  setStyleSheet(sheetStyle());

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Header bar.
  QWidget* header = band(this, kBand);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 10, 16, 10);
  headerRow->setSpacing(10);
  headerRow->addWidget(
      symbolLabel(QStringLiteral("point.3.filled.connected.trianglepath.dotted"), kAccent, 18, header));
  title_ = plainLabel(QString(), theme::systemFont(15, QFont::Bold), Qt::white, header);
  headerRow->addWidget(title_);
  headerRow->addWidget(plainLabel(QStringLiteral("•"), theme::font(theme::TextStyle::caption),
                                  theme::withAlpha(kMuted, 0.3), header));
  count_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), kMuted, header);
  count_->setObjectName(QStringLiteral("nodeCount"));
  headerRow->addWidget(count_);
  headerRow->addStretch(1);
  // Adds each button to the header row at once, so the order of calls is the order on screen. The
  // stretch added just before pushes them to the right edge.
  auto makeButton = [&](const QString& symbol, const char* name, const QColor& tint) {
    auto* button = new QToolButton(header);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(tintedSymbol(symbol, tint, 14)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(theme::font(theme::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(button);
    return button;
  };
  templateButton_ = makeButton(QStringLiteral("square.stack.3d.up"), "templateButton", theme::primaryText());
  templateMenu_ = new QMenu(templateButton_);
  useSecondaryTexts(templateMenu_);
  templateButton_->setMenu(templateMenu_);
  // With an instant popup a click opens the menu directly; the button has no action of its own,
  // and the work hangs on the menu's entries.
  templateButton_->setPopupMode(QToolButton::InstantPopup);
  layoutButton_ = makeButton(QStringLiteral("squares.below.rectangle"), "layoutButton", theme::primaryText());
  addButton_ = makeButton(QStringLiteral("plus.circle.fill"), "addButton", Qt::white);
  addMenu_ = new QMenu(addButton_);
  addButton_->setMenu(addMenu_);
  addButton_->setPopupMode(QToolButton::InstantPopup);
  auto* close = new QToolButton(header);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setIcon(QIcon(tintedSymbol(QStringLiteral("xmark"), kMuted, 12)));
  close->setFixedSize(28, 28);
  headerRow->addWidget(close);
  root->addWidget(header);
  root->addWidget(line(this, kDivider, Qt::Horizontal));

  // Canvas and side column.
  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  canvas_ = new TeamFlowCanvas(this);
  body->addWidget(canvas_, 1);
  body->addWidget(line(this, kDivider, Qt::Vertical));
  QWidget* side = band(this, kSheet);
  side->setFixedWidth(300);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  QWidget* inspectorHeader = band(side, kBand);
  auto* inspectorRow = new QHBoxLayout(inspectorHeader);
  inspectorRow->setContentsMargins(14, 10, 14, 10);
  inspectorTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::callout, QFont::Bold), kMuted, inspectorHeader);
  inspectorRow->addWidget(inspectorTitle_);
  inspectorRow->addStretch(1);
  sideColumn->addWidget(inspectorHeader);
  sideColumn->addWidget(line(side, kHairline, Qt::Horizontal));
  auto* scroll = new QScrollArea(side);
  // The content follows the width of the scroll area, so long names wrap instead of needing the
  // horizontal bar that is switched off next.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent because setWidget below makes the scroll area its owner.
  QWidget* scrollBody = band(nullptr, kSheet);
  auto* scrollColumn = new QVBoxLayout(scrollBody);
  scrollColumn->setContentsMargins(14, 14, 14, 14);
  scrollColumn->setSpacing(12);
  inspector_ = new TeamFlowNodeInspector(vm_, scrollBody);
  scrollColumn->addWidget(inspector_);
  scrollColumn->addStretch(1);
  scroll->setWidget(scrollBody);
  // The viewport takes the body's colour too, so that the area shows one even fill.
  scroll->viewport()->setAutoFillBackground(true);
  scroll->viewport()->setPalette(scrollBody->palette());
  sideColumn->addWidget(scroll, 1);
  sideColumn->addWidget(line(side, kHairline, Qt::Horizontal));
  QWidget* pathBox = band(side, kBand);
  auto* pathColumn = new QVBoxLayout(pathBox);
  pathColumn->setContentsMargins(14, 14, 14, 14);
  pathColumn->setSpacing(6);
  pathTitle_ = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::Bold), kMuted, pathBox);
  pathColumn->addWidget(pathTitle_);
  path_ = plainLabel(QString(), theme::systemFont(11, QFont::Normal, true), theme::withAlpha(Qt::white, 0.8), pathBox);
  path_->setObjectName(QStringLiteral("executionPath"));
  path_->setWordWrap(true);
  pathColumn->addWidget(path_);
  sideColumn->addWidget(pathBox);
  body->addWidget(side);
  root->addLayout(body, 1);

  // Actions.
  connect(layoutButton_, &QToolButton::clicked, this, &TeamFlowBuilderSheet::layoutNodes);
  // Edits reach the manager as they are made, so closing has nothing to save and nothing to
  // discard.
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
  // Both menus are also rebuilt just before they open, so they show the current agents and
  // template even when no change signal came first.
  connect(templateMenu_, &QMenu::aboutToShow, this, &TeamFlowBuilderSheet::refreshTemplateMenu);
  connect(addMenu_, &QMenu::aboutToShow, this, &TeamFlowBuilderSheet::refreshAddMenu);
  canvas_->onMove = [this](const QUuid& id, QPointF point) { moveNode(id, point); };
  canvas_->onConnect = [this](const QUuid& from, const QUuid& to) { connectNodes(from, to); };
  connect(canvas_, &TeamFlowCanvas::selectedNodeIDChanged, this,
          [this](const QUuid& id) { setSelectedNodeID(id); });
  // If the removal has already run refreshGraph, keepSelection may have moved the selection to the
  // start node; this replaces it with the first. With nodes A, B and C, B the start and C deleted,
  // A ends up selected.
  connect(inspector_, &TeamFlowNodeInspector::nodeDeleted, this, [this] {
    const QList<TeamFlowNode>& nodes = flow_.teamFlowNodes();
    setSelectedNodeID(nodes.isEmpty() ? std::nullopt : std::optional(nodes.first().id));
  });
  // One operation may raise several of these signals and so run refreshGraph more than once. That
  // is harmless to the result, since a run reads the whole current state and keeps no partial
  // changes.
  connect(&flow_, &TeamFlowManager::teamFlowNodesChanged, this, &TeamFlowBuilderSheet::refreshGraph);
  connect(&flow_, &TeamFlowManager::teamFlowEdgesChanged, this, &TeamFlowBuilderSheet::refreshGraph);
  connect(&flow_, &TeamFlowManager::teamFlowStartNodeIDChanged, this, &TeamFlowBuilderSheet::refreshGraph);
  connect(&flow_, &TeamFlowManager::selectedTeamFlowTemplateChanged, this, &TeamFlowBuilderSheet::refreshTemplateMenu);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, [this] {
    refreshTexts();
    refreshTemplateMenu();
    refreshAddMenu();
    refreshGraph();
  });
  connect(&vm_.agentVM(), &AgentViewModel::localAgentsChanged, this, &TeamFlowBuilderSheet::refreshAddMenu);
  connect(&vm_.agentVM(), &AgentViewModel::apiAgentsChanged, this, &TeamFlowBuilderSheet::refreshAddMenu);

  // When shown: the start node, else the first node.
  for (const TeamFlowNode& node : flow_.teamFlowNodes()) nodeIDs_ << node.id;
  if (flow_.teamFlowStartNodeID()) selectedNodeID_ = flow_.teamFlowStartNodeID();
  else if (!nodeIDs_.isEmpty()) selectedNodeID_ = nodeIDs_.first();
  refreshTexts();
  refreshTemplateMenu();
  refreshAddMenu();
  refreshGraph();
}

AppLanguage TeamFlowBuilderSheet::lang() const { return vm_.appLanguage(); }

void TeamFlowBuilderSheet::refreshTexts() {
  const AppLanguage language = lang();
  setWindowTitle(bilingual(language, QStringLiteral("Flow Builder"), QStringLiteral("Конструктор Flow")));
  title_->setText(windowTitle());
  inspectorTitle_->setText(bilingual(language, QStringLiteral("Inspector"), QStringLiteral("Инспектор")));
  pathTitle_->setText(bilingual(language, QStringLiteral("Execution Path"), QStringLiteral("Путь выполнения")));
  templateButton_->setText(bilingual(language, QStringLiteral("Template"), QStringLiteral("Шаблон")));
  layoutButton_->setText(bilingual(language, QStringLiteral("Layout"), QStringLiteral("Расположение")));
  addButton_->setText(bilingual(language, QStringLiteral("Add"), QStringLiteral("Добавить")));
  canvas_->setLanguage(language);
}

// Rebuilds the menu from nothing, so the check mark and the language need no update of single
// entries. It runs before opening, on a change of template and on a change of language.
void TeamFlowBuilderSheet::refreshTemplateMenu() {
  const AppLanguage language = lang();
  templateMenu_->clear();
  for (TeamFlowTemplate flowTemplate : allTeamFlowTemplates()) {
    const QString subtitle = QStringLiteral("— ") + teamFlowTemplateSubtitle(flowTemplate, language);
    // escapeMnemonic is applied to the joined text, title and subtitle together, so an ampersand
    // in either is not taken for a keyboard shortcut mark.
    QAction* action = templateMenu_->addAction(
        escapeMnemonic(teamFlowTemplateTitle(flowTemplate, language) + QStringLiteral("  ") + subtitle));
    setSecondaryText(action, subtitle);
    action->setData(teamFlowTemplateRawValue(flowTemplate));
    if (flowTemplate == flow_.selectedTeamFlowTemplate())
      action->setIcon(QIcon(tintedSymbol(QStringLiteral("checkmark"), theme::primaryText(), 14)));
    connect(action, &QAction::triggered, this, [this, flowTemplate] { applyTemplate(flowTemplate); });
  }
}

void TeamFlowBuilderSheet::refreshAddMenu() {
  const AppLanguage language = lang();
  addMenu_->clear();
  QList<TeamFlowAgent> local, api;
  // Splits the options by kind into two lists while keeping their order within each, so both
  // sections follow the order of teamFlowAgentOptions.
  for (const TeamFlowAgent& agent : vm_.teamFlowAgentOptions())
    (agent.kind() == TeamFlowAgent::Kind::local ? local : api) << agent;
  auto addAgent = [this](const TeamFlowAgent& agent) {
    QAction* action = addMenu_->addAction(symbolIcon(teamFlowAgentIcon(agent)), escapeMnemonic(agentLabel(agent)));
    action->setData(agent.id());
    // The agent is captured by value, because the entry outlives the local lists it was built
    // from.
    connect(action, &QAction::triggered, this, [this, agent] { addFromPalette(agent); });
  };
  addMenu_->addSection(bilingual(language, QStringLiteral("Local"), QStringLiteral("Локальные")));
  for (const TeamFlowAgent& agent : local) addAgent(agent);
  addMenu_->addSection(bilingual(language, QStringLiteral("API agents"), QStringLiteral("API агенты")));
  for (const TeamFlowAgent& agent : api) addAgent(agent);
  // A disabled entry explains the empty section; it carries no agent and has no handler.
  if (api.isEmpty())
    addMenu_->addAction(bilingual(language, QStringLiteral("No active API models"), QStringLiteral("Нет активных API моделей")))
        ->setEnabled(false);
}

void TeamFlowBuilderSheet::setSelectedNodeID(const std::optional<QUuid>& id) {
  // This test also ends the loop with the canvas: the selection is stored before the canvas is
  // told, so if the canvas announces the same id back through selectedNodeIDChanged, the nested
  // call returns here.
  if (selectedNodeID_ == id) return;
  selectedNodeID_ = id;
  canvas_->setSelectedNodeID(id);
  refreshInspector();
}

// Repairs the selection after nodes were added or removed, and leaves it alone when the ids are
// the same, so moving a node or editing its note does not touch it. With A, B and C, B selected
// and then removed, the start node is taken, else the first, else none. It sets the member without
// telling the canvas or the inspector; refreshGraph does that afterwards.
void TeamFlowBuilderSheet::keepSelection() {
  QList<QUuid> ids;
  ids.reserve(flow_.teamFlowNodes().size());
  for (const TeamFlowNode& node : flow_.teamFlowNodes()) ids << node.id;
  if (ids == nodeIDs_) return;
  nodeIDs_ = ids;
  if (selectedNodeID_ && ids.contains(*selectedNodeID_)) return;
  if (flow_.teamFlowStartNodeID()) selectedNodeID_ = flow_.teamFlowStartNodeID();
  else if (!ids.isEmpty()) selectedNodeID_ = ids.first();
  else selectedNodeID_.reset();
}

// Looks the selection up in the manager's list and passes a copy, so the inspector does not depend
// on the list's storage. An id that is no longer present gives an empty value and thus the empty
// page.
void TeamFlowBuilderSheet::refreshInspector() {
  std::optional<TeamFlowNode> selected;
  if (selectedNodeID_)
    for (const TeamFlowNode& node : flow_.teamFlowNodes())
      if (node.id == *selectedNodeID_) {
        selected = node;
        break;
      }
  inspector_->showNode(selected);
}

void TeamFlowBuilderSheet::refreshGraph() {
  // Must come first: the canvas and the inspector below are given selectedNodeID_, which may still
  // name a removed node until this has run.
  keepSelection();
  const AppLanguage language = lang();
  const QList<TeamFlowNode>& nodes = flow_.teamFlowNodes();
  const QString count = QString::number(nodes.size()) + QLatin1Char(' ') +
                        bilingual(language, QStringLiteral("nodes"), QStringLiteral("нод"));
  // Unchanged text is not set again, here and for the path, which spares needless work on the
  // frequent refreshes caused by typing or dragging.
  if (count_->text() != count) count_->setText(count);
  canvas_->setGraph(nodes, flow_.teamFlowEdges(), flow_.teamFlowStartNodeID());
  // The selection follows the graph, so a newly added node is already known to the canvas when it
  // is selected.
  canvas_->setSelectedNodeID(selectedNodeID_);
  const QString path = executionPathText(flow_, language);
  if (path_->text() != path) path_->setText(path);
  refreshInspector();
}

// Numbers the nodes from 1 in the manager's execution order, one per line: the second node reads
// "2. ", its agent's name, an arrow and its role. An empty order gives a dash, so the box does not
// collapse to a blank label.
QString TeamFlowBuilderSheet::executionPathText(const TeamFlowManager& flow, AppLanguage lang) {
  const QList<TeamFlowNode> order = flow.executionOrder(false);
  if (order.isEmpty()) return QStringLiteral("—");
  QStringList lines;
  for (qsizetype i = 0; i < order.size(); ++i)
    lines << QString::number(i + 1) + QStringLiteral(". ") + teamFlowAgentName(order.at(i).agent) +
                 QStringLiteral(" → ") + teamFlowNodeRoleTitle(order.at(i).role, lang);
  return lines.join(QLatin1Char('\n'));
}

void TeamFlowBuilderSheet::applyTemplate(TeamFlowTemplate flowTemplate) {
  vm_.applyTeamFlowTemplate(flowTemplate, false);
  // Selects the new start node explicitly, because keepSelection would hold on to an old selection
  // whose id still exists. A flow without a start node clears the selection.
  setSelectedNodeID(flow_.teamFlowStartNodeID());
}

void TeamFlowBuilderSheet::addFromPalette(const TeamFlowAgent& agent) {
  vm_.addTeamFlowNode(agent);
  // Relies on a new node being appended at the end of the manager's list; inserting elsewhere
  // would select the wrong one.
  const QList<TeamFlowNode>& nodes = flow_.teamFlowNodes();
  setSelectedNodeID(nodes.isEmpty() ? std::nullopt : std::optional(nodes.last().id));
}

void TeamFlowBuilderSheet::moveNode(const QUuid& id, QPointF point) {
  for (const TeamFlowNode& node : flow_.teamFlowNodes()) {
    if (node.id != id) continue;
    // Copies the stored node and changes its position alone, so the agent, role and note survive a
    // move. The method returns right after the update and does not resume the loop over a list
    // that may have changed; an unknown id does nothing.
    TeamFlowNode copy = node;
    copy.x = point.x();
    copy.y = point.y();
    flow_.updateNode(copy);
    return;
  }
}

void TeamFlowBuilderSheet::connectNodes(const QUuid& from, const QUuid& to) {
  // Links drawn on the canvas use the same manager call and the same two reports as the Output
  // picker, so a refusal looks alike from both. An accepted link comes back through the edge
  // signal.
  flow_.connect(from, to, [this] { vm_.reportTeamFlowCycle(); }, [this] { vm_.reportTeamFlowSelfLink(); });
}

void TeamFlowBuilderSheet::layoutNodes() { flow_.autoLayout(); }

}  // namespace korvantis
