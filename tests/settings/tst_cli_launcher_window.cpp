// The CLI launcher inside the main window: the sidebar button opens it at
// itself; "Install in terminal →" hands the install command to a real
// embedded shell, which runs the fake npm found first on PATH; leaving the
// terminal tab adds the agent half a second later.
#include "agents/agent_store.h"
#include "orchestration/app_view_model.h"
#include "settings/cli_launcher_popover.h"
#include "support/fake_tools.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/sidebar_agent_sections.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

using namespace korvantis;

class TestCliLauncherWindow : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void installInTerminalRunsTheCommandAndAddsTheAgent() {
    test::StandInWebPages webPages;
    test::TempHome home;
    test::FakeTools tools;
    const QString record = home.path() + QStringLiteral("/npm-args");
    // The fake npm "installs" amp next to itself, then notes its arguments
    // (whole, by renaming), so the note means the work is done.
    tools.add(QStringLiteral("npm"), QStringLiteral("printf '#!/bin/sh\\n' > '%2/amp'\n"
                                                    "chmod +x '%2/amp'\n"
                                                    "echo \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
                                         .arg(record, tools.folder())
                                         .toUtf8());
    ManualClock clock;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(AppLanguage::en);
    ContentView view(&vm, &clock);
    view.resize(1280, 820);
    view.show();
    QCoreApplication::processEvents();

    view.localSection()->launcherButton()->click();
    QVERIFY(view.state()->showCliLauncher());
    QCoreApplication::processEvents();
    auto* popover = qobject_cast<CLILauncherPopover*>(view.openSheet());
    QVERIFY(popover);
    QVERIFY(popover->isVisible());
    QCOMPARE(popover->width(), CLILauncherPopover::kWidth);
    QVERIFY(popover->height() >= CLILauncherPopover::kHeight);
    QCOMPARE(popover->cellMark(QStringLiteral("amp")), CLILauncherPopover::Mark::none);

    // Closed and opened again, it is the same launcher, with an empty field.
    popover->customField()->setText(QStringLiteral("half typed"));
    popover->close();
    QVERIFY(!view.state()->showCliLauncher());
    view.localSection()->launcherButton()->click();
    QCoreApplication::processEvents();
    QCOMPARE(view.openSheet(), popover);
    QVERIFY(popover->isVisible());
    QCOMPARE(popover->customField()->text(), QString());

    popover->findChild<QAbstractButton*>(QStringLiteral("cell-amp"))->click();
    QVERIFY(!popover->prerequisite());  // the fake npm is found
    popover->buttonWithText(QStringLiteral("Install in terminal →"))->click();
    QCoreApplication::processEvents();
    QVERIFY(!view.state()->showCliLauncher());
    QVERIFY(!popover->isVisible() || QTest::qWaitFor([&] { return !view.openSheet(); }, 2000));
    QCOMPARE(view.state()->mainTab(), ContentViewMainTab::terminal);
    QCOMPARE(view.state()->cliSelectedAgent()->id, QStringLiteral("amp"));

    // The terminal writes the command a moment after it appears.
    QCoreApplication::processEvents();
    clock.advance(1000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 15000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed(), QByteArray("i -g @sourcegraph/amp"));

    view.state()->setMainTab(ContentViewMainTab::chat);
    clock.advance(ContentView::kInstallCheckDelayMs - 1);
    QVERIFY(vm.agentStore().agents().isEmpty());
    clock.advance(1);
    QCOMPARE(vm.agentStore().agents().size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^custom-amp-[0-9A-F]{8}$"))
                .match(vm.agentStore().agents().first().id)
                .hasMatch());
    QVERIFY(!view.state()->cliSelectedAgent());
  }
};

QTEST_MAIN(TestCliLauncherWindow)
#include "tst_cli_launcher_window.moc"
