// The CLI launcher: the catalogue, the prerequisite decision, the popup's
// marks and detail states, and every way of adding an agent with its status
// text and delayed effects (on a manual clock).
#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "orchestration/app_view_model.h"
#include "settings/cli_launcher_popover.h"
#include "support/temp_home.h"
#include "ui/window/content_view_state.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace korvantis;

namespace {

// Executables "installed" for a test: a set of names.
struct Installed {
  QSet<QString> names;
  // The returned function keeps a pointer to the set, not a copy, so names added or removed later
  // show up in a lookup handed out earlier. This object must therefore outlive the function and
  // stay at the same address.
  ExecutableLookup lookup() const {
    const QSet<QString>* set = &names;
    return [set](const QString& name) -> std::optional<QString> {
      if (set->contains(name)) return QStringLiteral("/usr/bin/") + name;
      return std::nullopt;
    };
  }
};

// Returns a copy of the catalogue entry. An unknown id gives a default-constructed entry instead
// of a failure, so pass an id that the catalogue lists.
CLIAgentTemplate entry(const QString& id) {
  for (const CLIAgentTemplate& t : CLIAgentTemplate::all())
    if (t.id == id) return t;
  return {};
}

// Handling one event may post another, hence several rounds. Deferred deletions are not delivered
// this way; a test that needs them sends them itself.
void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Member order matters: members are destroyed in reverse, so the popover goes first, while the
// view model, state, clock and names it was built from still exist. The popover's lookup points
// into the installed member, so a fixture must not be moved once built.
struct Fixture {
  test::TempHome home;
  ManualClock clock;
  Installed installed;
  std::unique_ptr<AppViewModel> vm;
  ContentViewState state;
  std::unique_ptr<CLILauncherPopover> popover;
  explicit Fixture(AppLanguage language = AppLanguage::en, QString storeFile = QString()) {
    vm = std::make_unique<AppViewModel>(std::make_unique<AgentStore>(storeFile));
    // Set before the popover is built, so its first texts are already in the requested language.
    vm->setAppLanguage(language);
    // No window is there to open the launcher, so the flag is raised by hand. Tests then watch it
    // fall back to false when the launcher closes.
    state.setShowCliLauncher(true);
    popover = std::make_unique<CLILauncherPopover>(*vm, state, clock, installed.lookup(), nullptr);
    popover->show();  // what it shows is looked up while it is shown
  }
  // Puts the agent straight into the store without using the popover, then lets pending events run
  // before the caller looks at the result.
  void addAgent(const LocalAgent& agent) {
    vm->agentStore().add(agent);
    settle();
  }
  const QList<LocalAgent>& agents() const { return vm->agentStore().agents(); }
};

}  // namespace

// Each slot that needs the popover builds its own fixture, so status, selection, time and agents
// start afresh. Tests act through the popover's methods or its widgets and read the outcome from
// the shared view state, the store and the view model. Delays are checked in pairs where the exact
// moment matters: one step to a millisecond before the deadline, then one more millisecond.
class TestCliLauncher : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void catalogue_data() {
    // The index pins the position of each entry, so reordering the catalogue fails the test even
    // if the entries themselves are unchanged.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("installCmd");
    // The id doubles as the row name, which Qt Test takes as a plain char pointer. The texts go
    // through fromUtf8 because several contain Cyrillic.
    const auto row = [](int i, const char* id, const char* name, const char* icon, const char* d, const char* cmd) {
      QTest::newRow(id) << i << QString::fromUtf8(id) << QString::fromUtf8(name) << QString::fromUtf8(icon)
                        << QString::fromUtf8(d) << QString::fromUtf8(cmd);
    };
    row(0, "claude", "Claude Code", "doc.text.magnifyingglass", "Anthropic. Анализ, код, ревью.",
        "npm i -g @anthropic-ai/claude-code");
    row(1, "gemini", "Gemini CLI", "sparkles", "Google. Идеи, UI, контент.", "npm i -g @google/gemini-cli");
    row(2, "codex", "Codex CLI", "chevron.left.forwardslash.chevron.right", "OpenAI. Рефакторинг, архитектура.",
        "npm i -g @openai/codex");
    row(3, "aider", "Aider", "wand.and.stars", "Pair programming в терминале.", "pip install aider-chat");
    row(4, "qwen", "Qwen CLI", "bolt.fill", "Alibaba. Скрипты, прототипы.", "npm i -g @qwen/qwen-cli");
    row(5, "amp", "Amp", "bolt.horizontal.fill", "Sourcegraph. Кодовая база.", "npm i -g @sourcegraph/amp");
    row(6, "glm", "GLM CLI", "brain.head.profile", "Zhipu. Математика, reasoning.", "pip install zhipuai");
    row(7, "continue", "Continue", "arrow.triangle.2.circlepath", "Open-source IDE агент.",
        "npm i -g @continuedev/cli");
  }
  void catalogue() {
    QFETCH(int, index);
    QFETCH(QString, id);
    const QList<CLIAgentTemplate>& all = CLIAgentTemplate::all();
    // Comes before the indexed access: a failed comparison leaves the test, so a shorter catalogue
    // is reported here and not by reading past its end.
    QCOMPARE(all.size(), 8);
    const CLIAgentTemplate& t = all.at(index);
    QCOMPARE(t.id, id);
    // Other tests lean on the id and the binary being equal, for example when they look up an
    // entry by the binary of an added agent.
    QCOMPARE(t.binary, id);
    QTEST(t.name, "name");
    QTEST(t.icon, "icon");
    QTEST(t.description, "description");
    QTEST(t.installCmd, "installCmd");
    QVERIFY(t.color.isValid() && t.color.alpha() == 255);
  }

  void catalogueEquality() {
    QCOMPARE(CLIAgentTemplate::all(), CLIAgentTemplate::all());
    const CLIAgentTemplate a = CLIAgentTemplate::all().at(1);
    CLIAgentTemplate b = a;
    QVERIFY(a == b);
    // Only the colour of the copy changes, which shows that the comparison takes the colour into
    // account and not just the texts.
    b.color = QColor(1, 2, 3);
    QVERIFY(!(a == b));
    // Compared by name, that is at 8 bits per channel, which leaves out finer rounding
    // differences. 0.26, 0.52 and 0.96 of 255 round to 66, 133 and 245, giving #4285f5.
    QCOMPARE(QColor::fromRgbF(0.26f, 0.52f, 0.96f).name(), a.color.name());
  }

  // The rows spell out the decision: if the entry's installer is present there is no box;
  // otherwise brew is preferred when found, and apt is the fallback, with sudo unless the user is
  // root.
  void prerequisite_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("tools");
    QTest::addColumn<bool>("root");
    QTest::addColumn<QString>("command");  // empty: no box
    QTest::addColumn<QString>("label");
    QTest::newRow("npm present") << "claude" << QStringList{"npm"} << false << QString() << QString();
    QTest::newRow("npm missing, no brew") << "claude" << QStringList{} << false
                                          << "sudo apt-get install -y nodejs npm" << "Install Node.js (apt)";
    QTest::newRow("npm missing, root") << "gemini" << QStringList{} << true << "apt-get install -y nodejs npm"
                                       << "Install Node.js (apt)";
    QTest::newRow("npm missing, brew") << "codex" << QStringList{"brew"} << false << "brew install node"
                                       << "Install Node.js (brew install node)";
    // Either pip3 or pip satisfies a pip entry, even though the install command itself is written
    // with pip.
    QTest::newRow("pip3 only") << "aider" << QStringList{"pip3"} << false << QString() << QString();
    QTest::newRow("pip only") << "glm" << QStringList{"pip"} << false << QString() << QString();
    // Having npm does not help here, because aider is installed with pip. The check follows the
    // entry's own installer.
    QTest::newRow("no pip, no brew") << "aider" << QStringList{"npm"} << false
                                     << "sudo apt-get install -y python3-pip" << "Install Python";
    QTest::newRow("no pip, brew") << "glm" << QStringList{"brew"} << false << "brew install python"
                                  << "Install Python";
  }
  void prerequisite() {
    QFETCH(QString, id);
    QFETCH(QStringList, tools);
    QFETCH(bool, root);
    QFETCH(QString, command);
    QFETCH(QString, label);
    // Named and kept to the end of the test because the lookups made from it point into its set.
    Installed installed{QSet<QString>(tools.begin(), tools.end())};
    const std::optional<PrerequisiteBox> box = prerequisiteInstall(entry(id), AppLanguage::en, installed.lookup(), root);
    // An empty command in the row means that no box is expected, so those rows end at the return
    // below.
    QCOMPARE(box.has_value(), !command.isEmpty());
    if (!box) return;
    QCOMPARE(box->command, command);
    QCOMPARE(box->buttonLabel, label);
    QVERIFY(!box->command.contains(QLatin1String("curl")));
    // The expected title is derived from the first word of the install command: npm entries need
    // Node.js, the others Python.
    const bool node = entry(id).installCmd.startsWith(QLatin1String("npm"));
    QCOMPARE(box->title, node ? QStringLiteral("Install Node.js first") : QStringLiteral("Install Python first"));
    // Asked again in Russian with the same tools: the wording changes, the command to run must
    // not.
    const std::optional<PrerequisiteBox> ru = prerequisiteInstall(entry(id), AppLanguage::ru, installed.lookup(), root);
    QCOMPARE(ru->command, command);
    QVERIFY(ru->buttonLabel.startsWith(QStringLiteral("Установить ")));
  }

  // Marks per cell and the three detail states; an added binary wins over
  // installation, and an added entry offers no controls.
  void marksAndDetails() {
    Fixture f;
    // A plain set sends no signal, so it is filled before addAgent, whose change to the store
    // gives the popover a reason to look again.
    f.installed.names = {QStringLiteral("gemini"), QStringLiteral("npm")};
    LocalAgent mine;
    mine.id = QStringLiteral("x");
    mine.name = QStringLiteral("Mine");
    // The binary is what ties this agent to the amp cell; its id and name match nothing in the
    // catalogue.
    mine.binary = QStringLiteral("amp");
    f.addAgent(mine);
    using M = CLILauncherPopover::Mark;
    QCOMPARE(f.popover->cellMark(QStringLiteral("amp")), M::added);
    QCOMPARE(f.popover->cellMark(QStringLiteral("gemini")), M::installed);
    QCOMPARE(f.popover->cellMark(QStringLiteral("claude")), M::none);
    QCOMPARE(f.popover->detail(), CLILauncherPopover::Detail::none);

    using D = CLILauncherPopover::Detail;
    f.popover->toggleTemplateSelection(entry(QStringLiteral("amp")));
    QCOMPARE(f.popover->detail(), D::added);
    QVERIFY(!f.popover->buttonWithText(QStringLiteral("Install in terminal →")));
    // Toggling a different entry moves the selection straight to it. Only a second toggle of the
    // same entry clears the selection, as the end of this test shows.
    f.popover->toggleTemplateSelection(entry(QStringLiteral("gemini")));
    QCOMPARE(f.popover->detail(), D::installed);
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Add Gemini CLI")));
    f.popover->toggleTemplateSelection(entry(QStringLiteral("claude")));
    QCOMPARE(f.popover->detail(), D::notInstalled);
    QVERIFY(!f.popover->prerequisite());  // npm is there
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Install in terminal →")));
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Already installed — add")));

    // claude stays selected while npm disappears, so the same detail view must now gain the
    // prerequisite box.
    f.installed.names.remove(QStringLiteral("npm"));
    f.state.setCliLaunchStatus(QStringLiteral("x"));  // any change redraws
    QVERIFY(f.popover->prerequisite());
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Install Node.js (apt)")));

    // Clicking the selected cell again deselects it; any click clears the status.
    f.state.setCliLaunchStatus(QStringLiteral("✗ old"));
    // Found by object name, which is "cell-" followed by the entry's id, so the real click path is
    // tested and not just the toggle method.
    f.popover->findChild<QAbstractButton*>(QStringLiteral("cell-claude"))->click();
    QVERIFY(!f.state.cliSelectedAgent());
    QCOMPARE(f.popover->detail(), D::none);
    QCOMPARE(f.state.cliLaunchStatus(), QString());
  }

  void statusColour_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("green");
    QTest::newRow("tick") << "✓ Copied!" << true;
    QTest::newRow("cross") << "✗ Not found in PATH" << false;
    // The tick counts anywhere in the text, not just at its start.
    QTest::newRow("tick inside") << "done ✓" << true;
  }
  void statusColour() {
    QFETCH(QString, text);
    QFETCH(bool, green);
    Fixture f;
    f.state.setCliLaunchStatus(text);
    QCOMPARE(f.popover->statusText(), text);
    // Compares the two channels instead of an exact colour, so the shade may change as long as it
    // stays clearly green or red.
    QCOMPARE(f.popover->statusColor().green() > f.popover->statusColor().red(), green);
  }

  // Copy writes the clipboard and clears the status 2 s later, whatever it
  // shows by then.
  void copyInstallCommand() {
    Fixture f;
    f.popover->copyInstallCommand(entry(QStringLiteral("amp")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("npm i -g @sourcegraph/amp"));
    QCOMPARE(f.state.cliLaunchStatus(), QStringLiteral("✓ Copied!"));
    f.clock.advance(1000);
    f.state.setCliLaunchStatus(QStringLiteral("✗ other"));
    // The delay runs from the copy, not from the latest status: 1000 + 999 = 1999 ms leaves the
    // newer text in place, and at 2000 ms it is cleared although it is just 1000 ms old.
    f.clock.advance(999);
    QCOMPARE(f.state.cliLaunchStatus(), QStringLiteral("✗ other"));
    f.clock.advance(1);
    QCOMPARE(f.state.cliLaunchStatus(), QString());
  }

  void installAndRunInTerminal() {
    Fixture f;
    f.popover->show();
    f.popover->installInTerminal(entry(QStringLiteral("qwen")));
    QVERIFY(!f.state.showCliLauncher());
    QVERIFY(!f.popover->isVisible());
    // The selection survives this way of closing, unlike the close button, so the launcher can
    // come back to the same entry after the installation.
    QCOMPARE(f.state.cliSelectedAgent(), std::optional<CLIAgentTemplate>(entry(QStringLiteral("qwen"))));
    // The command is left in the view model as pending, and the terminal tab is brought forward.
    QCOMPARE(f.vm->pendingTerminalCommand(), std::optional<QString>(QStringLiteral("npm i -g @qwen/qwen-cli")));
    QCOMPARE(f.state.mainTab(), ContentViewMainTab::terminal);

    // Tab and flag are put back first, so the checks below prove that runInTerminal changes them
    // itself and are not met by leftovers of the first call.
    f.state.setMainTab(ContentViewMainTab::chat);
    f.state.setShowCliLauncher(true);
    f.popover->runInTerminal(QStringLiteral("brew install node"));
    QVERIFY(!f.state.showCliLauncher());
    QCOMPARE(f.state.cliSelectedAgent(), std::optional<CLIAgentTemplate>(entry(QStringLiteral("qwen"))));
    // The new command replaces the pending npm one; it is not queued behind it.
    QCOMPARE(f.vm->pendingTerminalCommand(), std::optional<QString>(QStringLiteral("brew install node")));
    QCOMPARE(f.state.mainTab(), ContentViewMainTab::terminal);
  }

  // Showing looks everything up again and rebuilds only what changed: the
  // parts stay when nothing did; a tool installed meanwhile marks its cell
  // and takes the prerequisite box away.
  void showLooksUpAgain() {
    Fixture f;
    const CLIAgentTemplate qwen = entry(QStringLiteral("qwen"));
    f.state.setCliSelectedAgent(qwen);
    QVERIFY(f.popover->prerequisite());
    // Parts replaced by the selection may still await deletion. They are flushed out first, so
    // that findChild returns the current cell and not one about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A QPointer turns null when its widget is destroyed, which tells a cell that was kept from
    // one that was rebuilt under the same name.
    QPointer<QWidget> cell = f.popover->findChild<QWidget*>(QStringLiteral("cell-qwen"));
    QVERIFY(cell);
    f.popover->hide();
    f.popover->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still the same object after hiding and showing with nothing changed, so the cell was not
    // rebuilt.
    QVERIFY(cell);
    f.popover->hide();
    // Both the installer and the program appear while the popover is hidden. The next show must
    // notice them without any signal.
    f.installed.names << QStringLiteral("npm") << qwen.binary;
    f.popover->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The mark changed from none to installed, so the old cell was replaced and its deferred
    // deletion has just been delivered.
    QVERIFY(!cell);
    QCOMPARE(f.popover->cellMark(qwen.id), CLILauncherPopover::Mark::installed);
    QCOMPARE(f.popover->detail(), CLILauncherPopover::Detail::installed);
    QVERIFY(!f.popover->prerequisite());
  }

  void closeButton() {
    Fixture f;
    f.state.setCliSelectedAgent(entry(QStringLiteral("amp")));
    f.state.setCliLaunchStatus(QStringLiteral("✓ x"));
    f.popover->show();
    f.popover->findChild<QAbstractButton*>(QStringLiteral("closeButton"))->click();
    QVERIFY(!f.state.showCliLauncher());
    // The close button drops the selection and the status at once, with no delay to wait for.
    QVERIFY(!f.state.cliSelectedAgent());
    QCOMPARE(f.state.cliLaunchStatus(), QString());
    QVERIFY(!f.popover->isVisible());
  }

  // Every way of adding: the record added, the status text, and the state
  // 1.5 s later.
  void adding_data() {
    QTest::addColumn<QString>("how");  // "template", "recheck" or "typed"
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QString>("existing");  // binary of an agent added before
    QTest::addColumn<QString>("idPattern");  // empty: nothing added
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("closes");
    QTest::newRow("aider entry") << "template" << "aider" << QStringList{"aider"} << QString()
                                 << "^custom-aider-[0-9A-F]{8}$" << "✓ Aider added!" << true;
    // claude and codex have a built-in agent, so the record added carries that agent's fixed id.
    // Other binaries get "custom-", the binary and eight random-looking uppercase hex digits,
    // hence the pattern.
    QTest::newRow("claude entry, built-in") << "template" << "claude" << QStringList{"claude"} << QString()
                                            << "^builtin-claude$" << "✓ Claude Code added!" << true;
    QTest::newRow("recheck found") << "recheck" << "amp" << QStringList{"amp"} << QString()
                                   << "^custom-amp-[0-9A-F]{8}$" << "✓ Amp added!" << true;
    QTest::newRow("typed mytool") << "typed" << " \tmytool " << QStringList{"mytool"} << QString()
                                  << "^custom-mytool-[0-9A-F]{8}$" << "✓ Mytool added!" << true;
    // The empty status does not mean that none is shown: the test builds the text from the name of
    // the agent that was added.
    QTest::newRow("typed codex, built-in") << "typed" << "codex" << QStringList{"codex"} << QString()
                                           << "^builtin-codex$" << "" << true;
    // The binary is deliberately not on PATH. The expected answer shows that the check for an
    // existing agent comes before the lookup, which would report it as not found.
    QTest::newRow("typed, already added") << "typed" << "tool" << QStringList{} << "tool" << QString()
                                          << "✓ Already added" << false;
    QTest::newRow("typed, not on PATH") << "typed" << "nothere" << QStringList{} << QString() << QString()
                                        << "✗ Not found in PATH" << false;
    // Input that is empty after trimming is ignored: no agent, no message, and the field keeps its
    // blanks.
    QTest::newRow("typed, blanks only") << "typed" << "  \t " << QStringList{} << QString() << QString() << ""
                                        << false;
  }
  void adding() {
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(QStringList, onPath);
    QFETCH(QString, existing);
    QFETCH(QString, idPattern);
    QFETCH(QString, status);
    QFETCH(bool, closes);
    Fixture f;
    f.installed.names = QSet<QString>(onPath.begin(), onPath.end());
    if (!existing.isEmpty()) {
      LocalAgent a;
      a.id = QStringLiteral("old");
      a.binary = existing;
      f.addAgent(a);
    }
    const qsizetype before = f.agents().size();
    // Typed additions start without a selected cell; the other two ways act on the selected entry,
    // as they do from the detail view.
    if (how != QLatin1String("typed")) f.state.setCliSelectedAgent(entry(input));
    if (how == QLatin1String("template")) f.popover->addTemplateAgent(entry(input));
    if (how == QLatin1String("recheck")) f.popover->recheckAndAdd(entry(input));
    if (how == QLatin1String("typed")) {
      f.popover->customField()->setText(input);
      // Goes through the Return key, so the connection from the field to the addition is covered
      // as well.
      QTest::keyClick(f.popover->customField(), Qt::Key_Return);
    }
    settle();
    if (idPattern.isEmpty()) {
      QCOMPARE(f.agents().size(), before);
      QCOMPARE(f.popover->customField()->text(), input);  // kept to correct it
    } else {
      QCOMPARE(f.agents().size(), before + 1);
      // A copy of the last element, since new agents are appended to the end of the list.
      const LocalAgent added = f.agents().last();
      QVERIFY2(QRegularExpression(idPattern).match(added.id).hasMatch(), qPrintable(added.id));
      if (status.isEmpty()) status = QStringLiteral("✓ ") + added.name + QStringLiteral(" added!");
      if (added.id.startsWith(QLatin1String("custom-"))) {
        QCOMPARE(added.arguments, QStringList{QStringLiteral("{task}")});
        QVERIFY(added.isEnabled);
        const QString binary = added.binary;
        QCOMPARE(added.keywords, QStringList{binary});
        if (how == QLatin1String("typed")) {
          QCOMPARE(added.name, QStringLiteral("Mytool"));
          QCOMPARE(added.icon, QStringLiteral("terminal"));
          QCOMPARE(added.description, QStringLiteral("CLI: mytool"));
          QCOMPARE(f.popover->customField()->text(), QString());
        } else {
          QCOMPARE(added.name, entry(binary).name);
          QCOMPARE(added.icon, entry(binary).icon);
          QCOMPARE(added.description, entry(binary).description);
        }
      } else {
        // A built-in agent is added exactly as it is defined, so the whole record is compared
        // instead of single fields.
        QCOMPARE(added, *builtInAgentWithBinary(added.binary));
      }
    }
    QCOMPARE(f.state.cliLaunchStatus(), status);
    // At 1499 ms the launcher is open in every row. One millisecond later the successful rows have
    // closed, and the rows that added nothing must still be open.
    f.clock.advance(1499);
    QVERIFY(f.state.showCliLauncher());
    f.clock.advance(1);
    QCOMPARE(f.state.showCliLauncher(), !closes);
    if (closes) {
      QCOMPARE(f.state.cliLaunchStatus(), QString());
      QVERIFY(!f.state.cliSelectedAgent());  // cleared (a typed addition had none)
    }
  }

  void typedAdditionKeepsSelection() {
    Fixture f;
    f.installed.names = {QStringLiteral("mytool")};
    f.state.setCliSelectedAgent(entry(QStringLiteral("amp")));
    f.popover->customField()->setText(QStringLiteral("mytool"));
    f.popover->addCustomAgent();
    f.clock.advance(1500);
    QVERIFY(!f.state.showCliLauncher());
    // A typed addition closes the launcher but leaves the selected cell alone, whereas adding from
    // an entry clears the selection.
    QVERIFY(f.state.cliSelectedAgent());
  }

  void plusButtonFollowsTheField() {
    Fixture f;
    QVERIFY(!f.popover->customAddButton()->isEnabled());
    // A single space enables the button, because it looks at the raw text. Trimming happens on the
    // addition, which then does nothing.
    f.popover->customField()->setText(QStringLiteral(" "));
    QVERIFY(f.popover->customAddButton()->isEnabled());
    f.popover->customAddButton()->click();
    QCOMPARE(f.state.cliLaunchStatus(), QString());
    // No delayed task was started either, so the ignored click cannot close the launcher later.
    QCOMPARE(f.clock.pendingCount(), 0);
  }

  // A recheck on a missing entry shows the red message for 4 s; nothing is
  // added.
  void recheckWhileMissing() {
    Fixture f(AppLanguage::ru);
    f.popover->recheckAndAdd(entry(QStringLiteral("glm")));
    QCOMPARE(f.state.cliLaunchStatus(),
             QStringLiteral("✗ Не установлен. Скопируй команду выше и запусти в терминале."));
    QVERIFY(f.popover->statusColor().red() > f.popover->statusColor().green());
    QVERIFY(f.agents().isEmpty());
    // This message stays twice as long as the copy confirmation: still there at 3999 ms, gone at
    // 4000 ms.
    f.clock.advance(3999);
    QVERIFY(!f.state.cliLaunchStatus().isEmpty());
    f.clock.advance(1);
    QCOMPARE(f.state.cliLaunchStatus(), QString());
  }

  // Two additions within 1.5 s: both closing tasks fire, the second one on
  // whatever the window shows by then.
  void twoAdditionsBothClose() {
    Fixture f;
    f.installed.names = {QStringLiteral("aider"), QStringLiteral("amp")};
    f.popover->addTemplateAgent(entry(QStringLiteral("aider")));
    f.clock.advance(1000);
    f.popover->addTemplateAgent(entry(QStringLiteral("amp")));
    // The second addition neither cancels nor replaces the first task. They are due at 1500 ms and
    // at 1000 + 1500 = 2500 ms.
    QCOMPARE(f.clock.pendingCount(), 2);
    f.clock.advance(500);
    QVERIFY(!f.state.showCliLauncher());
    QCOMPARE(f.state.cliLaunchStatus(), QString());
    // Reopened at 1500 ms with a new status, to give the second task something to act on when it
    // fires at 2500 ms.
    f.state.setShowCliLauncher(true);
    f.state.setCliLaunchStatus(QStringLiteral("✓ later"));
    f.clock.advance(1000);
    QVERIFY(!f.state.showCliLauncher());
    QCOMPARE(f.state.cliLaunchStatus(), QString());
    QCOMPARE(f.agents().size(), 2);
  }

  // The delayed effects write into the window's state after the popup is gone.
  void delayedEffectsOutliveThePopover() {
    Fixture f;
    f.installed.names = {QStringLiteral("aider")};
    f.popover->addTemplateAgent(entry(QStringLiteral("aider")));
    // Destroyed with the closing task still pending, so that task must not touch the popover, just
    // the state, which lives on in the fixture.
    f.popover.reset();
    f.clock.advance(1500);
    QVERIFY(!f.state.showCliLauncher());
    QCOMPARE(f.state.cliLaunchStatus(), QString());
  }

  // A store that cannot write: the error is shown, the list is unchanged and
  // the popup stays open.
  void storeWriteFailure() {
    test::TempHome home;
    // A regular file stands where the store's folder should be, so no file can be created below
    // that path and every save fails.
    const QString blocker = home.writeFile(QStringLiteral("blocker"), "not a folder");
    Fixture f(AppLanguage::en, blocker + QStringLiteral("/local_agents.json"));
    f.installed.names = {QStringLiteral("aider"), QStringLiteral("mytool")};
    f.popover->addTemplateAgent(entry(QStringLiteral("aider")));
    settle();
    QVERIFY(f.agents().isEmpty());
    // The view model's list is checked besides the store's, so that an agent which was never saved
    // does not appear to the user.
    QVERIFY(f.vm->agentVM().localAgents().isEmpty());
    QVERIFY2(f.state.cliLaunchStatus().startsWith(QStringLiteral("✗ Could not save: ")),
             qPrintable(f.state.cliLaunchStatus()));
    // Something must follow the prefix, so the message carries a reason and not just the fact of
    // the failure.
    QVERIFY(f.state.cliLaunchStatus().size() > QStringLiteral("✗ Could not save: ").size());
    f.popover->customField()->setText(QStringLiteral("mytool"));
    f.popover->addCustomAgent();
    QVERIFY(f.agents().isEmpty());
    // The typed name is kept after a failed save, so it can be tried again; a successful addition
    // empties the field.
    QCOMPARE(f.popover->customField()->text(), QStringLiteral("mytool"));
    // Well past the 1500 ms closing delay, which shows that a failed addition does not schedule
    // the closing.
    f.clock.advance(2000);
    QVERIFY(f.state.showCliLauncher());
  }

  // Texts follow the language at once, in the open popup too.
  void language() {
    Fixture f(AppLanguage::ru);
    f.state.setCliSelectedAgent(entry(QStringLiteral("amp")));
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Установить в терминале →")));
    QCOMPARE(f.popover->customField()->placeholderText(), QStringLiteral("имя бинарника…"));
    // No events are processed between this call and the checks, so the open popover must update
    // its texts within the call itself.
    f.vm->setAppLanguage(AppLanguage::en);
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Install in terminal →")));
    QCOMPARE(f.popover->customField()->placeholderText(), QStringLiteral("binary name…"));
  }

  // Shown again, the launcher opens with an empty field and follows what
  // changed while it was hidden, the language included.
  void reopening() {
    Fixture f(AppLanguage::ru);
    f.installed.names = {QStringLiteral("npm")};  // no prerequisite box
    f.state.setCliSelectedAgent(entry(QStringLiteral("amp")));
    f.popover->customField()->setText(QStringLiteral("mytool"));
    f.popover->hide();
    // Changed while hidden, so the English texts below can come from the next show alone.
    f.vm->setAppLanguage(AppLanguage::en);
    f.popover->show();
    QCOMPARE(f.popover->customField()->text(), QString());
    QVERIFY(!f.popover->customAddButton()->isEnabled());
    QVERIFY(f.popover->buttonWithText(QStringLiteral("Install in terminal →")));
    f.popover->hide();
    f.state.setCliLaunchStatus(QStringLiteral("✓ later"));
    QCOMPARE(f.popover->statusText(), QString());  // nothing is looked up while hidden
    f.popover->show();
    QCOMPARE(f.popover->statusText(), QStringLiteral("✓ later"));
  }

  void capitalization_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "mytool" << "Mytool";
    // The letters after the first are lowered, so an all-capitals name comes out like a plain one.
    QTest::newRow("upper") << "MYTOOL" << "Mytool";
    // A dash starts a new word, so the letter after it is raised too.
    QTest::newRow("dashed") << "my-tool" << "My-Tool";
    QTest::newRow("cyrillic") << "инструмент" << "Инструмент";
  }
  void capitalization() {
    QFETCH(QString, in);
    QTEST(capitalizedWords(in), "out");
    QCOMPARE(trimmedLaunchInput(QStringLiteral(" \t") + in + QStringLiteral("\t ")), in);
    // Trimming covers spaces and tabs but not line breaks: a leading newline stays in the result.
    QCOMPARE(trimmedLaunchInput(QStringLiteral("\n") + in), QStringLiteral("\n") + in);
  }
};

QTEST_MAIN(TestCliLauncher)
#include "tst_cli_launcher.moc"
