// The terminal tab offscreen: header, buttons, handed-over commands and the
// banner for detected programs.
#include "agents/agent_store.h"
#include "agents/agent_view_model.h"
#include "model/local_agent.h"
#include "orchestration/app_view_model.h"
#include "process/terminal_input_view.h"
#include "process/terminal_session.h"
#include "process/terminal_text_view.h"
#include "process/terminal_view.h"
#include "settings/cli_detected_banner.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QLabel>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace korvantis;

// Every test gets its own home, programs, view model and clock. The shell behind the tab is real,
// but the wait before a handed-over command runs on the manual clock, so tests step through it
// exactly.
class TestTerminalView : public QObject {
  Q_OBJECT
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<test::FakeTools> tools_;
  // The tab keeps the plain pointer it is given, so this must outlive view_.
  std::unique_ptr<AppViewModel> vm_;
  std::unique_ptr<ManualClock> clock_;
  // Declared last, so that it is destroyed first even when cleanup() has not run.
  std::unique_ptr<TerminalView> view_;

  // The tab shown; the shell it starts is real.
  TerminalView& showTab() {
    // Showing the tab starts its shell. A command meant to be waiting when the tab appears has to
    // be set before this call.
    view_ = std::make_unique<TerminalView>(vm_.get(), nullptr, clock_.get());
    view_->resize(900, 600);
    view_->show();
    return *view_;
  }

 private Q_SLOTS:
  void init() {
    home_ = std::make_unique<test::TempHome>();
    home_->writeFile(QStringLiteral(".zshrc"), "PS1='$ '\n");
    tools_ = std::make_unique<test::FakeTools>();
    tools_->add(QStringLiteral("aider"), "exit 0\n");
    tools_->add(QStringLiteral("claude"), "exit 0\n");
    vm_ = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
    // The expected texts are in English, so the language is fixed here rather than left to the
    // default.
    vm_->setAppLanguage(AppLanguage::en);
    clock_ = std::make_unique<ManualClock>();
  }
  void cleanup() {
    // The view goes first because it refers to the view model and the clock. The clock stays until
    // the next init() replaces it.
    view_.reset();
    vm_.reset();
    tools_.reset();
    home_.reset();
  }

  void appearingStartsTheShellAndHeaderFollowsIt() {
    TerminalView& tab = showTab();
    QVERIFY(tab.session()->isRunning());
    QCOMPARE(tab.statusLabel()->text(), QStringLiteral("zsh  \u2022  active session"));
    QCOMPARE(tab.startStopButton()->text(), QStringLiteral("Stop"));
    // Both running and ended sessions are checked under a change of language, because each text
    // depends on the two together. None of the checks waits, so the header must follow at once.
    vm_->setAppLanguage(AppLanguage::ru);
    QCOMPARE(tab.statusLabel()->text(), QStringLiteral("zsh  \u2022  активная сессия"));
    QCOMPARE(tab.startStopButton()->text(), QStringLiteral("Завершить"));
    QCOMPARE(tab.clearButton()->text(), QStringLiteral("Очистить"));
    QCOMPARE(tab.interruptButton()->toolTip(), QStringLiteral("Прервать процесс (Ctrl+C)"));

    // One button does both: it stops a running session here and starts a new one at the end of the
    // test.
    tab.startStopButton()->click();
    QVERIFY(!tab.session()->isRunning());
    QCOMPARE(tab.statusLabel()->text(), QStringLiteral("Сессия завершена"));
    QCOMPARE(tab.startStopButton()->text(), QStringLiteral("Запустить"));
    vm_->setAppLanguage(AppLanguage::en);
    QCOMPARE(tab.statusLabel()->text(), QStringLiteral("Session ended"));
    QCOMPARE(tab.startStopButton()->text(), QStringLiteral("Start"));
    tab.startStopButton()->click();
    QVERIFY(tab.session()->isRunning());
  }

  // The tab draws its own dark background, also when the window renames it.
  void backgroundSurvivesARename() {
    TerminalView tab(vm_.get(), nullptr, clock_.get());
    // Set before the tab is shown, so a background tied to the object name would be missing from
    // the grabbed image.
    tab.setObjectName(QStringLiteral("mainArea"));
    tab.resize(600, 400);
    tab.show();
    const QImage image = tab.grab().toImage();
    // Compared by name, which rounds both colours to eight bits a channel: the fractions come out
    // as #0a0b0f.
    QCOMPARE(image.pixelColor(2, 2).name(), QColor::fromRgbF(0.04f, 0.043f, 0.059f).name());
  }

  // Restoring the minimised window is no new appearance: an ended session
  // stays ended.
  void restoringTheWindowStartsNoShell() {
    TerminalView& tab = showTab();
    // The session is ended first because a needless start of a running one changes nothing and
    // would go unnoticed.
    tab.toggleSession();
    QVERIFY(!tab.session()->isRunning());
    tab.showMinimized();
    tab.showNormal();
    QVERIFY(tab.isVisible());
    QVERIFY(!tab.session()->isRunning());
  }

  void interruptAndClearButtons() {
    TerminalView& tab = showTab();
    TerminalInputView* text = tab.outputView()->textView();
    tab.session()->send(QStringLiteral("sleep 30\n"));
    // Lets sleep become the foreground job before the button interrupts it.
    QTest::qWait(300);
    tab.interruptButton()->click();
    tab.session()->send(QStringLiteral("echo marker-$((40+2))\n"));
    // Found within five seconds only if the interrupt ended the 30-second sleep; the echoed line
    // holds the unexpanded arithmetic and does not match.
    QTRY_VERIFY_WITH_TIMEOUT(text->toPlainText().contains(QStringLiteral("marker-42")), 5000);
    // The shell's own clear sequence comes back and empties the view.
    tab.clearButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!text->toPlainText().contains(QStringLiteral("marker-42")), 5000);
  }

  void handedOverCommandIsWrittenAfterTheDelay() {
    // Set before the tab exists, so the tab has to pick it up on appearing and not only on a
    // change.
    vm_->setPendingTerminalCommand(QStringLiteral("npm --version"));
    TerminalView& tab = showTab();
    QSignalSpy entered(tab.session(), &TerminalSession::commandEntered);
    // One step short of the delay nothing is written and the command is still pending; the single
    // millisecond after it triggers both the writing and the clearing.
    clock_->advance(TerminalView::kPendingCommandDelayMs - 1);
    QCOMPARE(entered.count(), 0);
    QVERIFY(vm_->pendingTerminalCommand().has_value());
    clock_->advance(1);
    // The command passes through the same line tracking as typed input, which is why writing it
    // reports a program name.
    QCOMPARE(entered.count(), 1);
    QCOMPARE(entered.first().first().toString(), QStringLiteral("npm"));
    QVERIFY(!vm_->pendingTerminalCommand().has_value());
    QVERIFY(!tab.bannerVisible());  // npm is an ignored name

    // A later hand-over while the shell is stopped is dropped, and cleared.
    tab.session()->stop();
    vm_->setPendingTerminalCommand(QStringLiteral("aider --help"));
    clock_->advance(TerminalView::kPendingCommandDelayMs);
    QCOMPARE(entered.count(), 1);
    QVERIFY(!vm_->pendingTerminalCommand().has_value());
  }

  // Two hand-overs within the wait: each is written after its own 400 ms,
  // in order, and each clears the pending command.
  void twoHandOversAreWrittenInOrder() {
    TerminalView& tab = showTab();
    QSignalSpy entered(tab.session(), &TerminalSession::commandEntered);
    // On the manual clock the first command is set at 0 and the second at 100, so they are due at
    // 400 and 500. At 400 "pwd" is written although "echo second" is the pending one by then: each
    // wait has to keep its own command.
    vm_->setPendingTerminalCommand(QStringLiteral("pwd"));
    clock_->advance(100);
    vm_->setPendingTerminalCommand(QStringLiteral("echo second"));
    clock_->advance(300);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(entered.at(0).first().toString(), QStringLiteral("pwd"));
    // Already empty at 400, with the second command still unwritten. It is written at 500 all the
    // same, so its text cannot be read from the view model at that point.
    QVERIFY(!vm_->pendingTerminalCommand().has_value());
    clock_->advance(100);
    QCOMPARE(entered.count(), 2);
    QCOMPARE(entered.at(1).first().toString(), QStringLiteral("echo"));
    QVERIFY(!vm_->pendingTerminalCommand().has_value());
  }

  // Each row is turned away for a reason of its own: two ignored names, one program that is not
  // installed and one that an agent already uses.
  void ignoredUnknownAndRegisteredProgramsBringNoBanner_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("ls") << "ls";
    QTest::newRow("git") << "git";
    QTest::newRow("not on the search path") << "korvantis-not-installed";
    QTest::newRow("already an agent") << "aider";
  }
  void ignoredUnknownAndRegisteredProgramsBringNoBanner() {
    QFETCH(QString, name);
    // Present in every row, though only the "aider" row names its binary.
    LocalAgent existing;
    existing.id = QStringLiteral("custom-aider-00000000");
    existing.binary = QStringLiteral("aider");
    vm_->agentVM().setLocalAgents({existing});
    TerminalView& tab = showTab();
    // Called directly, so the decision is tested without typing into the shell.
    tab.handleCommandEntered(name);
    QVERIFY(!tab.bannerVisible());
    QVERIFY(!tab.pendingBinary());
  }

  // Typing a program's name in the terminal brings the banner; accepting
  // adds a custom agent.
  void typedProgramCanBeAddedAsCustomAgent() {
    TerminalView& tab = showTab();
    // The keys take the whole path from the text view through the session's line tracking to the
    // tab. The banner is decided on Return, without waiting for the program to run.
    QTest::keyClicks(tab.outputView()->textView(), QStringLiteral("aider"));
    QTest::keyClick(tab.outputView()->textView(), Qt::Key_Return);
    QVERIFY(tab.bannerVisible());
    QCOMPARE(tab.pendingBinary().value_or(QString()), QStringLiteral("aider"));
    QVERIFY(tab.banner()->isVisible());
    QCOMPARE(tab.banner()->questionText(), QStringLiteral("Add as custom agent?"));

    tab.banner()->addButton()->click();
    QVERIFY(!tab.bannerVisible());
    QVERIFY(!tab.pendingBinary());
    // bannerVisible() turns false at once, while the widget may take a while to disappear, so only
    // the widget is waited for.
    QTRY_VERIFY(!tab.banner()->isVisible());
    const QList<LocalAgent> agents = vm_->agentVM().localAgents();
    QCOMPARE(agents.size(), 1);
    const LocalAgent& a = agents.first();
    // Only the form of the id is checked: the binary's name between a fixed prefix and eight
    // upper-case hexadecimal digits.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^custom-aider-[0-9A-F]{8}$")).match(a.id).hasMatch(),
        qPrintable(a.id));
    QCOMPARE(a.name, QStringLiteral("Aider"));
    QCOMPARE(a.binary, QStringLiteral("aider"));
    QCOMPARE(a.arguments, QStringList{QStringLiteral("{task}")});
    QCOMPARE(a.icon, QStringLiteral("terminal"));
    QCOMPARE(a.description, QStringLiteral("CLI агент: aider"));
    QCOMPARE(a.keywords, QStringList{QStringLiteral("aider")});
    QVERIFY(a.isEnabled);
    // The agent must reach the store as well as the view model's list, in the same form.
    QCOMPARE(vm_->agentStore().agents(), agents);
  }

  void builtInProgramIsAddedFromItsTemplate() {
    TerminalView& tab = showTab();
    tab.handleCommandEntered(QStringLiteral("claude"));
    QVERIFY(tab.bannerVisible());
    tab.acceptDetectedBinary(QStringLiteral("claude"));
    // Dereferenced without a check, so the built-in list must have an entry with this binary. The
    // whole agent is compared below: a built-in program gets no generated id or description.
    const LocalAgent& templ =
        *std::find_if(LocalAgent::builtInAgents().begin(), LocalAgent::builtInAgents().end(),
                      [](const LocalAgent& a) { return a.binary == QStringLiteral("claude"); });
    QCOMPARE(vm_->agentVM().localAgents(), QList<LocalAgent>{templ});
    QCOMPARE(vm_->agentStore().agents(), QList<LocalAgent>{templ});
  }

  // The list already holds the built-in agent under another binary: it is
  // enabled again instead of added twice.
  void builtInProgramReenablesItsEntry() {
    LocalAgent renamed =
        *std::find_if(LocalAgent::builtInAgents().begin(), LocalAgent::builtInAgents().end(),
                      [](const LocalAgent& a) { return a.binary == QStringLiteral("claude"); });
    // Only the binary and the enabled flag differ from the template; the id stays. No entry has
    // the binary "claude", so the banner still appears, and accepting it must find the entry by
    // something else.
    renamed.binary = QStringLiteral("claude-old");
    renamed.isEnabled = false;
    // The store and the view model's list are filled separately, so both need the entry for the
    // two comparisons at the end.
    vm_->agentStore().add(renamed);
    vm_->agentVM().setLocalAgents({renamed});
    TerminalView& tab = showTab();
    tab.handleCommandEntered(QStringLiteral("claude"));
    QVERIFY(tab.bannerVisible());
    tab.acceptDetectedBinary(QStringLiteral("claude"));
    // The one change expected: the entry keeps "claude-old" as its binary.
    renamed.isEnabled = true;
    QCOMPARE(vm_->agentVM().localAgents(), QList<LocalAgent>{renamed});
    QCOMPARE(vm_->agentStore().agents(), QList<LocalAgent>{renamed});
  }

  // The end of the output stays in view when the text's height changes, as
  // when the banner comes and goes; scrolled up, the view stays where it is.
  void lastLineStaysInViewWhenTheHeightChanges() {
    TerminalView& tab = showTab();
    // Scroll ranges depend on the real layout, so nothing is measured before the window is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    TerminalInputView* text = tab.outputView()->textView();
    QScrollBar* bar = text->verticalScrollBar();
    // Writes past the shell straight into the coordinator and flushes, so the text is applied when
    // the call returns. The shell's own prompt may still add to it.
    auto write = [&](int from, int count) {
      StyledText chunk;
      for (int i = from; i < from + count; ++i) chunk.append(QStringLiteral("line %1\n").arg(i), QTextCharFormat());
      tab.outputView()->coordinator()->appendChunk(chunk);
      tab.outputView()->coordinator()->flush();
    };
    write(0, 300);
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    tab.handleCommandEntered(QStringLiteral("aider"));
    // Waits for the banner's full height, since a comparison made while it is still growing would
    // say nothing about the final layout.
    QTRY_VERIFY(tab.banner()->isVisible() && tab.banner()->height() == tab.banner()->sizeHint().height());
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());
    write(300, 5);
    QCOMPARE(bar->value(), bar->maximum());
    tab.dismissBanner();
    QTRY_VERIFY(!tab.banner()->isVisible());
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled up by the user: a change of height leaves the place alone.
    bar->setValue(bar->maximum() / 2);
    // Read back from the bar instead of calculated, so the comparison holds whatever the bar made
    // of the value.
    const int kept = bar->value();
    tab.resize(tab.width(), tab.height() - 120);
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), kept);
  }

  void dismissForgetsTheProgram() {
    TerminalView& tab = showTab();
    tab.handleCommandEntered(QStringLiteral("aider"));
    tab.banner()->closeButton()->click();
    QVERIFY(!tab.bannerVisible());
    QVERIFY(!tab.pendingBinary());
    QVERIFY(vm_->agentVM().localAgents().isEmpty());
    // Nothing about the refusal is remembered: the same program brings the banner again.
    tab.handleCommandEntered(QStringLiteral("aider"));
    QVERIFY(tab.bannerVisible());
  }
};

QTEST_MAIN(TestTerminalView)
#include "tst_terminal_view.moc"
