/*
 * Builds the terminal tab around one shell session and keeps the header, banner and output in step
 * with it. Being shown starts the shell and then picks up a command line waiting in the view
 * model, which is written after a delay and then cleared there. Names entered in the session that
 * resolve to an executable and belong to no listed agent become pendingBinary_ and slide the
 * banner open; accepting one registers an agent with both the agent view model and the store. The
 * view model may be absent, so code that uses it checks for that first.
 */
#include "terminal_view.h"

#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "base/ids.h"
#include "base/paths.h"
#include "model/local_agent.h"
#include "orchestration/app_view_model.h"
#include "process/ansi_renderer.h"
#include "process/search_path.h"
#include "process/terminal_input_view.h"
#include "process/terminal_session.h"
#include "process/terminal_text_view.h"
#include "settings/cli_detected_banner.h"
#include "ui/window/symbol_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvantis {

namespace {

const QString kShell = QStringLiteral("/bin/zsh");

// Channels run from 0 to 1 and are rounded onto 0 to 255, while alpha stays a fraction: (0.133,
// 0.773, 0.369) gives "rgba(34, 197, 94, 1)".
QString rgba(double r, double g, double b, double a = 1.0) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(qRound(r * 255))
      .arg(qRound(g * 255))
      .arg(qRound(b * 255))
      .arg(a);
}
QString white(double level, double a = 1.0) { return rgba(level, level, level, a); }

// Takes the first of the terminal's font families, so that list must not be empty. The style hint
// lets Qt fall back to another fixed-width font when the family is not installed.
QFont monospaced(double pointSize) {
  QFont font(terminalFontFamilies().first());
  font.setStyleHint(QFont::Monospace);
  font.setPointSizeF(pointSize);
  return font;
}

// Each blank-separated word with its first letter upper case, the rest lower.
QString capitalized(const QString& text) {
  QString out = text.toLower();
  bool wordStart = true;
  for (QChar& c : out) {
    // Whitespace alone starts a new word: "myTool beta" becomes "Mytool Beta", but "my-tool"
    // becomes "My-tool".
    if (c.isSpace()) {
      wordStart = true;
    } else if (wordStart) {
      c = c.toUpper();
      wordStart = false;
    }
  }
  return out;
}

QToolButton* headerButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the terminal
  return button;
}

}  // namespace

// Built once, on the first call. handleCommandEntered compares whole names with case, so "Git" is
// not covered by "git".
const QStringList& TerminalView::ignoredNames() {
  static const QStringList names = {
      "ls",       "cd",      "pwd",   "cat",     "echo",  "grep",       "find",   "mv",     "cp",
      "rm",       "mkdir",   "touch", "chmod",   "chown", "sudo",       "brew",   "npm",    "yarn",
      "git",      "curl",    "wget",  "open",    "kill",  "ps",         "top",    "vim",    "nano",
      "python",   "python3", "ruby",  "node",    "swift", "xcodebuild", "make",   "sh",     "zsh",
      "bash",     "clear",   "exit",  "history", "man",   "which",      "export", "source", "env",
      "printenv", "set",     "unset", "alias"};
  return names;
}

// The session is created in the initializer list because the button handlers, the output view and
// the signal connections below all use it. As a child of this widget it is deleted along with it.
TerminalView::TerminalView(AppViewModel* viewModel, QWidget* parent, Clock* clock)
    : QWidget(parent), viewModel_(viewModel), clock_(clock), session_(new TerminalSession(this)) {
  setObjectName(QStringLiteral("TerminalView"));
  // A QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground, true);
  // Selected by class, not by name: the window may give the tab a name of its own.
  setStyleSheet(QStringLiteral("korvantis--TerminalView { background: %1; }")
                    .arg(rgba(0.04, 0.043, 0.059)));

  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 7, 12, 7);
  row->setSpacing(8);
  statusDot_ = new QLabel(header);
  statusDot_->setFixedSize(7, 7);
  statusText_ = new QLabel(header);
  statusText_->setTextFormat(Qt::PlainText);
  statusText_->setFont(monospaced(11));
  statusText_->setStyleSheet(QStringLiteral("color: %1;").arg(white(0.5)));

  interruptButton_ = headerButton(header);
  interruptButton_->setText(QStringLiteral("\u2303C"));
  interruptButton_->setFont(monospaced(10));
  interruptButton_->setAutoRaise(false);
  interruptButton_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; background: %2; border: none; "
                     "border-radius: 4px;"
                     " padding: 2px 6px; }")
          .arg(white(0.38), white(0.12)));
  // Character 3 is what Ctrl+C types, so the interrupt travels as input through the session, not
  // as a signal sent from here.
  connect(interruptButton_, &QToolButton::clicked, this,
          [this] { session_->send(QStringLiteral("\x03")); });

  clearButton_ = headerButton(header);
  clearButton_->setIcon(symbolIcon(QStringLiteral("trash")));
  clearButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  clearButton_->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(white(0.45)));
  // The command goes to the session as typed input; the output view's own clear() is not called.
  connect(clearButton_, &QToolButton::clicked, this,
          [this] { session_->send(QStringLiteral("clear\n")); });

  startStopButton_ = headerButton(header);
  startStopButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(startStopButton_, &QToolButton::clicked, this, [this] { toggleSession(); });

  row->addWidget(statusDot_);
  row->addWidget(statusText_);
  row->addStretch(1);
  row->addWidget(interruptButton_);
  row->addWidget(clearButton_);
  row->addWidget(startStopButton_);

  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(white(0.15)));

  output_ = new TerminalOutputNSView(session_, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  // Starts without a name; refreshBanner sets the detected one before the banner is shown. The
  // accept handler checks pendingBinary_ because dismissing the banner empties it.
  banner_ = new CLIDetectedBanner(
      QString(),
      [this] {
        if (pendingBinary_) acceptDetectedBinary(*pendingBinary_);
      },
      [this] { dismissBanner(); }, language(), this);
  banner_->hide();
  // Animating the maximum height makes the layout give the banner a little more or less room at
  // each step, so the terminal below moves with it.
  bannerAnimation_ = new QPropertyAnimation(banner_, "maximumHeight", this);
  bannerAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(bannerAnimation_, &QPropertyAnimation::finished, this,
          [this] { bannerAnimationFinished(); });
  column->addWidget(banner_);
  column->addWidget(divider);
  column->addWidget(output_, 1);

  connect(session_, &TerminalSession::isRunningChanged, this, [this] { refreshHeader(); });
  connect(session_, &TerminalSession::commandEntered, this,
          [this](const QString& name) { handleCommandEntered(name); });
  if (viewModel_) {
    connect(viewModel_, &AppViewModel::appLanguageChanged, this, [this] {
      refreshHeader();
      refreshBanner();
    });
    connect(viewModel_, &AppViewModel::pendingTerminalCommandChanged, this,
            [this] { pendingCommandChanged(); });
  }
  // The labels and buttons were created without their state-dependent texts, so this first call
  // fills them in.
  refreshHeader();
}

TerminalView::~TerminalView() = default;

AppLanguage TerminalView::language() const {
  return viewModel_ ? viewModel_->appLanguage() : appLanguageCurrent();
}

void TerminalView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window coming back from being minimised is no new appearance.
  if (event->spontaneous()) return;
  // Every appearance asks for a shell: a running one is kept, an ended one
  // is replaced.
  session_->start(kShell);
  // Set after the start request, so a command handed over earlier is scheduled once a shell has
  // been asked for.
  appeared_ = true;
  // While a command waits out its delay the view model still holds it. Hiding and showing the tab
  // within those 400 ms would otherwise schedule the same command twice.
  if (commandsWaiting_ == 0) pendingCommandChanged();
}

void TerminalView::pendingCommandChanged() {
  // Before the first appearance the command simply stays in the view model; showEvent calls this
  // method again to collect it.
  if (!appeared_ || !viewModel_) return;
  const std::optional<QString> command = viewModel_->pendingTerminalCommand();
  if (command) runPendingCommand(*command);
}

// Sets each header text, colour and icon that depends on the running state or the language, so a
// change of either needs just this one call.
void TerminalView::refreshHeader() {
  const bool running = session_->isRunning();
  const AppLanguage lang = language();
  statusDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                                .arg(running ? rgba(0.133, 0.773, 0.369) : white(0.3)));
  statusText_->setText(
      running
          ? QStringLiteral("zsh  \u2022  ") +
                bilingual(lang, QStringLiteral("active session"), QStringLiteral("активная сессия"))
          : bilingual(lang, QStringLiteral("Session ended"), QStringLiteral("Сессия завершена")));
  interruptButton_->setToolTip(bilingual(lang, QStringLiteral("Interrupt process (Ctrl+C)"),
                                         QStringLiteral("Прервать процесс (Ctrl+C)")));
  clearButton_->setText(bilingual(lang, QStringLiteral("Clear"), QStringLiteral("Очистить")));
  clearButton_->setToolTip(
      bilingual(lang, QStringLiteral("Clear screen"), QStringLiteral("Очистить экран")));
  startStopButton_->setIcon(
      symbolIcon(running ? QStringLiteral("stop.circle") : QStringLiteral("play.circle")));
  startStopButton_->setText(
      running ? bilingual(lang, QStringLiteral("Stop"), QStringLiteral("Завершить"))
              : bilingual(lang, QStringLiteral("Start"), QStringLiteral("Запустить")));
  startStopButton_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; }")
          .arg(running ? rgba(0.937, 0.267, 0.267) : rgba(0.133, 0.773, 0.369)));
}

// Brings the banner in line with bannerVisible_ and pendingBinary_. bannerShown_ remembers the
// state last animated towards, which may still be in progress.
void TerminalView::refreshBanner() {
  const bool shown = bannerVisible_ && pendingBinary_.has_value();
  // The content is updated before the early return below, so a second detected program or a
  // language change reaches a banner that is already open. When closing, the old name stays
  // readable while it slides shut.
  if (shown) {
    banner_->setBinary(*pendingBinary_);
    banner_->setLanguage(language());
  }
  if (shown == bannerShown_) return;
  bannerShown_ = shown;
  // Slides open in 0.25 s and closed in 0.2 s, easing in and out.
  bannerAnimation_->stop();
  // Starting from the present height lets a slide be reversed midway: a banner that has shrunk to
  // 18 pixels opens again from 18, not from 0.
  const int from = banner_->isVisible() ? banner_->height() : 0;
  // The cap must be in place before show(), or the banner could appear at its full height before
  // the first animation step.
  banner_->setMaximumHeight(from);
  banner_->show();
  bannerAnimation_->setDuration(shown ? 250 : 200);
  bannerAnimation_->setStartValue(from);
  bannerAnimation_->setEndValue(shown ? banner_->sizeHint().height() : 0);
  bannerAnimation_->start();
}

void TerminalView::bannerAnimationFinished() {
  // An opened banner loses its cap so it can grow with a longer name or translation. A closed one
  // is hidden. A slide stopped midway by refreshBanner does not emit finished, so this runs for
  // the slide that reached its end.
  if (bannerShown_) {
    banner_->setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    banner_->hide();
  }
}

void TerminalView::toggleSession() {
  // The header is not touched here; it follows through isRunningChanged.
  if (session_->isRunning()) {
    session_->stop();
  } else {
    session_->start(kShell);
  }
}

void TerminalView::handleCommandEntered(const QString& name) {
  // The cheap checks come first and the executable lookup last. A mistyped name such as "gti"
  // passes the first two but brings no banner if it resolves to nothing.
  if (ignoredNames().contains(name) || !viewModel_) return;
  const QList<LocalAgent>& agents = viewModel_->agentVM().localAgents();
  // Compares the binary without looking at isEnabled, so an agent that is listed but switched off
  // brings no banner either.
  if (std::any_of(agents.begin(), agents.end(),
                  [&](const LocalAgent& a) { return a.binary == name; })) {
    return;
  }
  if (!resolveExecutable(name, currentProcessPATH(), homeFolder())) return;
  // A later detection replaces the one still on offer; there is no queue.
  pendingBinary_ = name;
  bannerVisible_ = true;
  refreshBanner();
}

void TerminalView::acceptDetectedBinary(const QString& binary) {
  // `binary` can be a reference to the value inside pendingBinary_, as it is when the banner calls
  // this. Registration must therefore finish before dismissBanner resets that value.
  registerDetectedBinary(binary);
  dismissBanner();
}

void TerminalView::dismissBanner() {
  bannerVisible_ = false;
  pendingBinary_.reset();
  refreshBanner();
}

void TerminalView::registerDetectedBinary(const QString& binary) {
  if (!viewModel_) return;
  AgentViewModel& agentVM = viewModel_->agentVM();
  AgentStore& store = viewModel_->agentStore();
  // Works on a copy of the list, which is handed back whole to the view model, while the store is
  // told of just the one agent added or changed.
  QList<LocalAgent> agents = agentVM.localAgents();
  const QList<LocalAgent>& catalogue = LocalAgent::builtInAgents();
  const auto templ = std::find_if(catalogue.begin(), catalogue.end(),
                                  [&](const LocalAgent& a) { return a.binary == binary; });
  LocalAgent agent;
  if (templ != catalogue.end()) {
    const auto existing = std::find_if(agents.begin(), agents.end(),
                                       [&](const LocalAgent& a) { return a.id == templ->id; });
    // The match is by id, unlike the check by binary in handleCommandEntered. An agent with the
    // template's id but a different binary is thus switched on again and not added a second time.
    if (existing != agents.end()) {
      existing->isEnabled = true;
      const LocalAgent changed = *existing;
      agentVM.setLocalAgents(agents);
      store.update(changed);
      return;
    }
    agent = *templ;
  } else {
    // The piece of a fresh UUID keeps ids apart when the same name is registered more than once:
    // "mytool" gives "custom-mytool-" and eight further characters.
    agent.id = QStringLiteral("custom-") + binary + QLatin1Char('-') + uuidText(newUuid()).left(8);
    agent.name = capitalized(binary);
    agent.binary = binary;
    agent.arguments = {QStringLiteral("{task}")};
    agent.icon = QStringLiteral("terminal");
    agent.description = QStringLiteral("CLI агент: ") + binary;
    agent.keywords = {binary};
    agent.isEnabled = true;
  }
  agents.append(agent);
  agentVM.setLocalAgents(agents);
  store.add(agent);
}

void TerminalView::runPendingCommand(const QString& command) {
  // Counts commands scheduled but not yet written; showEvent reads it. The callback must lower it
  // again exactly once.
  ++commandsWaiting_;
  QPointer<TerminalView> self(this);
  // The command is captured by value, so when a second one arrives during the delay, both are
  // sent, each after its own wait. The QPointer covers a view destroyed before the callback runs.
  clock_->schedule(kPendingCommandDelayMs, this, [self, command] {
    if (!self) return;
    --self->commandsWaiting_;
    // The line feed ends the line, so the shell runs the command instead of leaving it at the
    // prompt.
    self->session_->send(command + QLatin1Char('\n'));
    if (self->viewModel_) self->viewModel_->setPendingTerminalCommand(std::nullopt);
  });
}

}  // namespace korvantis
