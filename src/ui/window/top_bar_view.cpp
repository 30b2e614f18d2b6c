/*
 * Builds the widgets of the bar once and afterwards updates them from the state handed to
 * setState. A task counts as running only when isSending is set and runningTask holds a value;
 * that choice swaps the idle capsule for the running one and its timer pill. While a task runs and
 * the bar is visible, ticker_ calls tick() every second to refresh both elapsed times. Presses
 * leave as signals and change nothing here: the bar looks different only after the next setState.
 */
#include "top_bar_view.h"

#include "symbol_icon.h"
#include "theme.h"
#include "ticker.h"
#include "window_texts.h"
#include "window_widgets.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

RoundedFrame* capsuleFrame(QWidget* parent, const QColor& fill, const QColor& outline) {
  auto* frame = new RoundedFrame(parent);
  frame->setRadius(-1);
  frame->setFill(fill);
  frame->setOutline(outline);
  return frame;
}

}  // namespace

// Both forms of the capsule and the optional parts go into the row up front. setState hides those
// that do not apply, and the layout gives a hidden widget no room, so nothing is inserted or
// removed later. The ticker is a child of the bar and stays idle until it is started.
TopBarView::TopBarView(Clock* clock, QWidget* parent)
    : QWidget(parent), clock_(clock), ticker_(new Ticker(clock, 1000, [this] { tick(); }, this)) {
  auto* row = new QHBoxLayout(this);
  // The bottom margin of 7 includes the one-pixel row where paintEvent draws the hairline.
  row->setContentsMargins(10, 6, 10, 7);
  row->setSpacing(6);
  const QFont caption = theme::font(theme::TextStyle::caption);
  const QFont caption2 = theme::font(theme::TextStyle::caption2);

  // Idle form of the status capsule.
  idle_ = capsuleFrame(this, theme::deepest(), theme::hairline());
  auto* idle = new QHBoxLayout(idle_);
  idle->setContentsMargins(12, 7, 12, 7);
  idle->setSpacing(6);
  auto* ready = new Dot(7, 0, idle_);
  ready->setFixedSize(7, 7);
  ready->setColor(theme::withAlpha(theme::green(), 0.7));
  idle->addWidget(ready);
  idleText_ = plainLabel(QStringLiteral("Ready"), caption, theme::muted(), idle_);
  idle->addWidget(idleText_);
  row->addWidget(idle_);

  // Running form.
  capsule_ = capsuleFrame(this, Qt::transparent, Qt::transparent);
  auto* run = new QHBoxLayout(capsule_);
  run->setContentsMargins(12, 5, 8, 5);
  run->setSpacing(8);
  agentDot_ = new Dot(8, 20, capsule_);
  run->addWidget(agentDot_);
  auto* column = new QVBoxLayout;
  column->setSpacing(1);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(5);
  agentIcon_ = new OneLineLabel(capsule_);
  // The fixed size keeps the name from shifting, as the pixmap is set only once a task runs.
  agentIcon_->setFixedSize(10, 10);
  agentName_ = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::DemiBold), Qt::white, capsule_);
  runningWord_ = plainLabel(QString(), caption, theme::muted(), capsule_);
  nameLine->addWidget(agentIcon_);
  nameLine->addWidget(agentName_);
  nameLine->addWidget(runningWord_);
  column->addLayout(nameLine);
  capsuleTime_ = plainLabel(QString(), caption2, theme::muted(), capsule_);
  column->addWidget(capsuleTime_);
  run->addLayout(column);
  stop_ = new QToolButton(capsule_);
  stop_->setObjectName(QStringLiteral("stopTask"));
  stop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  stop_->setIcon(QIcon(tintedSymbol(QStringLiteral("stop.fill"), Qt::white, 10)));
  stop_->setFont(theme::font(theme::TextStyle::caption2, QFont::DemiBold));
  stop_->setCursor(Qt::PointingHandCursor);
  stop_->setStyleSheet(QStringLiteral("QToolButton{color:white;background:%1;border:none;border-radius:11px;"
                                      "padding:4px 10px;}")
                           .arg(theme::css(theme::withAlpha(theme::red(), 0.85))));
  // The capsule stays as it is after a press; it goes away when a state without a running task
  // arrives.
  connect(stop_, &QToolButton::clicked, this, &TopBarView::stopRequested);
  run->addWidget(stop_);
  row->addWidget(capsule_);

  // Auto-QA badge.
  autoQA_ = capsuleFrame(this, theme::deepest(), theme::hairline());
  auto* qa = new QHBoxLayout(autoQA_);
  qa->setContentsMargins(8, 5, 8, 5);
  qa->setSpacing(6);
  auto* spinner = new QProgressBar(autoQA_);
  // Equal minimum and maximum put the progress bar into its busy form, which moves without a known
  // percentage.
  spinner->setRange(0, 0);
  spinner->setFixedSize(24, 6);
  spinner->setTextVisible(false);
  qa->addWidget(spinner);
  qa->addWidget(plainLabel(QStringLiteral("Auto-QA"), caption2, theme::muted(), autoQA_));
  row->addWidget(autoQA_);

  // Project menu.
  project_ = new QToolButton(this);
  project_->setObjectName(QStringLiteral("projectMenu"));
  // A press opens the menu at once, so the button needs no clicked handler; choices are reported
  // by the menu's actions.
  project_->setPopupMode(QToolButton::InstantPopup);
  project_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  project_->setCursor(Qt::PointingHandCursor);
  project_->setFont(theme::font(theme::TextStyle::caption2, QFont::Medium));
  projectMenu_ = new QMenu(project_);
  project_->setMenu(projectMenu_);
  row->addWidget(project_);

  // Timer pill.
  timer_ = capsuleFrame(this, theme::withAlpha(theme::cyan(), 0.12), theme::withAlpha(theme::cyan(), 0.3));
  auto* timer = new QHBoxLayout(timer_);
  timer->setContentsMargins(10, 5, 10, 5);
  timer->setSpacing(5);
  timer->addWidget(symbolLabel(QStringLiteral("timer"), theme::cyan(), 11, timer_));
  timerText_ = plainLabel(QString(), theme::systemFont(11, QFont::Bold, true), Qt::white, timer_);
  timer->addWidget(timerText_);
  row->addWidget(timer_);

  // Takes up the spare width, which pushes the widgets added after it to the right edge.
  row->addStretch(1);

  testChat_ = new QToolButton(this);
  testChat_->setObjectName(QStringLiteral("testChat"));
  testChat_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  testChat_->setFont(theme::font(theme::TextStyle::caption2, QFont::DemiBold));
  testChat_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  testChat_->setCursor(Qt::PointingHandCursor);
  connect(testChat_, &QToolButton::clicked, this, &TopBarView::testChatToggleRequested);
  row->addWidget(testChat_);

  // Adds each button to the row as it is made, so the order of the calls below is the order on
  // screen.
  const auto circle = [this, row](const QString& symbol) {
    auto* b = new SymbolButton(symbol, QSize(26, 26), 13, this);
    b->setSymbolSize(13);
    row->addWidget(b);
    return b;
  };
  sidebar_ = circle(QStringLiteral("sidebar.left"));
  help_ = circle(QStringLiteral("questionmark"));
  settings_ = circle(QStringLiteral("gearshape.fill"));
  connect(sidebar_, &SymbolButton::clicked, this, &TopBarView::sidebarToggleRequested);
  connect(help_, &SymbolButton::clicked, this, &TopBarView::helpRequested);
  connect(settings_, &SymbolButton::clicked, this, &TopBarView::settingsRequested);
  // Applies a default state so that texts, tooltips, the menu and visibility are in place before
  // the owner sends one. As hasState_ is still false, the guarded parts are all built here.
  setState({});
}

// Works out what differs from the previous state before overwriting it, then updates the cheap
// parts every time and the costly ones only on a difference. It may be called while the bar is
// hidden; the ticker then waits for showEvent.
void TopBarView::setState(const TopBarState& state) {
  // The main panel hands a new state over with every streamed chunk; the
  // style sheets and the project menu are rebuilt only when theirs changes.
  const bool firstState = !hasState_;
  const bool languageChanged = firstState || state.language != state_.language;
  // A change of language counts for the button and the menu too, since their texts are bilingual.
  // showDeveloperUI counts because refreshTestChat leaves a hidden button's text and colours out
  // of date.
  const bool testChatChanged = languageChanged || state.useTestChat != state_.useTestChat ||
                               state.showDeveloperUI != state_.showDeveloperUI;
  const bool projectsChanged = languageChanged || state.detectedProjects != state_.detectedProjects ||
                               state.selectedProject != state_.selectedProject;
  hasState_ = true;
  // Stored before anything below runs: running(), tick(), refreshTestChat() and
  // rebuildProjectMenu() read state_, not the argument.
  state_ = state;
  const AppLanguage lang = state.language;
  idle_->setVisible(!running());
  capsule_->setVisible(running());
  timer_->setVisible(running());
  autoQA_->setVisible(state.autoQAIsRunning);
  if (running()) {
    // running() has checked state_, now a copy of the argument, so runningTask holds a value here.
    const LocalAgent& agent = state.runningTask->agent;
    const QColor colour = agentColor(agent);
    // The member is declared as a plain QWidget, but the constructor made it with capsuleFrame, so
    // the cast holds. It must change if the capsule is ever built from another class.
    auto* frame = static_cast<RoundedFrame*>(capsule_);
    frame->setFill(theme::withAlpha(colour, 0.08));
    frame->setOutline(theme::withAlpha(colour, 0.3));
    agentDot_->setColor(colour);
    agentDot_->setHaloOpacity(state.pulse ? 0.35 : 0.1);
    // A label given a pixmap is laid out and painted anew, even when it is
    // the same icon: the state comes with every streamed chunk.
    const QString iconKey = agent.icon + QLatin1Char(' ') + colour.name(QColor::HexArgb);
    // The key includes the colour because the same symbol in another tint is another pixmap.
    if (iconKey != agentIconKey_) {
      agentIconKey_ = iconKey;
      agentIcon_->setPixmap(tintedSymbol(agent.icon, colour, 10));
    }
    agentName_->setText(agent.name);
    runningWord_->setText(bilingual(lang, QStringLiteral("running…"), QStringLiteral("работает…")));
    stop_->setText(bilingual(lang, QStringLiteral("Stop"), QStringLiteral("Стоп")));
    stop_->setAccessibleName(bilingual(lang, QStringLiteral("Stop task"), QStringLiteral("Остановить задачу")));
    // Fills in the times now; otherwise a new task would show empty labels or the previous task's
    // time until the first tick.
    tick();
    // start() does nothing while a tick is pending, so states arriving faster than once a second
    // do not keep pushing the next tick back.
    if (isVisible()) ticker_->start();
  } else {
    ticker_->stop();
  }

  if (testChatChanged) refreshTestChat();
  if (languageChanged) {
    sidebar_->setToolTip(bilingual(lang, QStringLiteral("Toggle Sidebar"), QStringLiteral("Боковая панель")));
    help_->setToolTip(bilingual(lang, QStringLiteral("Help"), QStringLiteral("Помощь")));
    help_->setAccessibleName(help_->toolTip());
    settings_->setToolTip(bilingual(lang, QStringLiteral("Settings"), QStringLiteral("Настройки")));
    settings_->setAccessibleName(settings_->toolTip());
  }
  if (projectsChanged) rebuildProjectMenu();
}

// Brings the test-chat button in line with state_. Violet marks the enabled mode and the muted
// colour the disabled one, in icon, text and, for the enabled mode, the border.
void TopBarView::refreshTestChat() {
  const TopBarState& state = state_;
  const AppLanguage lang = state.language;
  testChat_->setVisible(state.showDeveloperUI);
  // Hidden, it is brought up to date when the developer tools show it.
  if (!state.showDeveloperUI) return;
  const QColor testColour = state.useTestChat ? theme::violet() : theme::muted();
  testChat_->setIcon(QIcon(tintedSymbol(QStringLiteral("testtube.2"), testColour, 10)));
  testChat_->setText(state.useTestChat ? bilingual(lang, QStringLiteral("Test ON"), QStringLiteral("Тест ВКЛ"))
                                       : bilingual(lang, QStringLiteral("Test OFF"), QStringLiteral("Тест ВЫКЛ")));
  const QString testHint = state.useTestChat
                               ? bilingual(lang, QStringLiteral("Test chat enabled"), QStringLiteral("Тестовый чат включен"))
                               : bilingual(lang, QStringLiteral("Enable test chat"), QStringLiteral("Включить тестовый чат"));
  testChat_->setToolTip(testHint);
  testChat_->setAccessibleDescription(testHint);
  testChat_->setAccessibleName(bilingual(lang, QStringLiteral("Test chat"), QStringLiteral("Тестовый чат")));
  testChat_->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                                          "padding:5px 9px;}")
                               .arg(theme::css(testColour), theme::css(theme::deepest()),
                                    theme::css(state.useTestChat ? theme::withAlpha(theme::violet(), 0.45)
                                                                 : theme::hairline())));
}

// Redoes both the button and its menu from state_. The button shows the folder name of the
// selected project in cyan, or a muted general label when there is none.
void TopBarView::rebuildProjectMenu() {
  const AppLanguage lang = state_.language;
  const bool selected = state_.selectedProject.has_value();
  // Kept in a member because projectLabelColor() reports it; the icon and the style sheet use the
  // same value.
  projectColor_ = selected ? theme::cyan() : theme::muted();
  // Qt reads an ampersand in button and menu texts as a shortcut marker, so folder names are
  // escaped before they are shown.
  project_->setText(selected ? escapeMnemonic(folderName(state_.selectedProject->path))
                             : bilingual(lang, QStringLiteral("Project"), QStringLiteral("Проект")));
  project_->setIcon(QIcon(tintedSymbol(QStringLiteral("folder.fill"), projectColor_, 10)));
  project_->setAccessibleName(bilingual(lang, QStringLiteral("Project selection"), QStringLiteral("Выбор проекта")));
  // The menu-indicator rule removes the small arrow that Qt draws on a button with a menu.
  project_->setStyleSheet(QStringLiteral("QToolButton{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                                         "padding:5px 9px;}QToolButton::menu-indicator{image:none;width:0;}")
                              .arg(theme::css(projectColor_), theme::css(theme::deepest()),
                                   theme::css(selected ? theme::withAlpha(theme::cyan(), 0.3) : theme::hairline())));

  // Clearing also deletes the actions the menu owns, so no pointer to an entry may be kept across
  // a rebuild.
  projectMenu_->clear();
  // With nothing detected, the scan entry is the whole menu. It emits the same signal as the
  // refresh entry of the full menu.
  if (state_.detectedProjects.isEmpty()) {
    projectMenu_->addAction(bilingual(lang, QStringLiteral("Scan projects"), QStringLiteral("Сканировать проекты")),
                            this, &TopBarView::refreshProjectsRequested);
    return;
  }
  // An empty optional is how a listener learns that the user wants no project.
  QAction* none = projectMenu_->addAction(bilingual(lang, QStringLiteral("No project"), QStringLiteral("Без проекта")),
                                          this, [this] { Q_EMIT projectChosen(std::nullopt); });
  // An entry is checkable only while it is the current choice, so the others carry no empty check
  // box.
  none->setCheckable(!selected);
  none->setChecked(!selected);
  projectMenu_->addSeparator();
  for (const DetectedProject& project : state_.detectedProjects) {
    // The project is captured by value: the handler runs long after the loop has ended, when
    // state_ may already hold another list.
    QAction* item = projectMenu_->addAction(escapeMnemonic(folderName(project.path)), this,
                                            [this, project] { Q_EMIT projectChosen(project); });
    // Projects are matched by path alone. Testing selected first keeps the empty optional from
    // being dereferenced.
    const bool same = selected && state_.selectedProject->path == project.path;
    item->setCheckable(same);
    item->setChecked(same);
  }
  projectMenu_->addSeparator();
  projectMenu_->addAction(bilingual(lang, QStringLiteral("Refresh list"), QStringLiteral("Обновить список")), this,
                          &TopBarView::refreshProjectsRequested);
}

// Writes the elapsed time to the capsule and the pill. The check protects runningTask, which may
// be empty when no task runs.
void TopBarView::tick() {
  if (!running()) return;
  // The clock is read once for both labels, so they cannot disagree by a second.
  const qint64 s = wholeSeconds(state_.runningTask->elapsed(clock_->now()));
  capsuleTime_->setText(runningTimeShort(s));
  timerText_->setText(runningTimeTimer(s, state_.language));
}

// isHidden() reports the widget's own flag, whereas isVisible() would also be false whenever the
// bar itself is not on screen. These answers therefore hold for a bar that has never been shown.
bool TopBarView::showsRunningCapsule() const { return !capsule_->isHidden(); }
bool TopBarView::showsTimerPill() const { return !timer_->isHidden(); }
bool TopBarView::showsAutoQA() const { return !autoQA_->isHidden(); }
bool TopBarView::showsTestChatToggle() const { return !testChat_->isHidden(); }
QString TopBarView::capsuleTime() const { return capsuleTime_->text(); }
QString TopBarView::timerText() const { return timerText_->text(); }
QString TopBarView::agentName() const { return agentName_->text(); }
QString TopBarView::projectLabel() const { return project_->text(); }

void TopBarView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (running()) {
    // The times stood still while the bar was hidden, so they are corrected before the first tick
    // is due.
    tick();
    ticker_->start();
  }
}

void TopBarView::hideEvent(QHideEvent* event) {
  ticker_->stop();
  QWidget::hideEvent(event);
}

void TopBarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::bar());
  // With a height of 40 the line fills the row from 39 to 40.
  p.fillRect(QRectF(0, height() - 1, width(), 1), theme::hairline());
}

}  // namespace korvantis
