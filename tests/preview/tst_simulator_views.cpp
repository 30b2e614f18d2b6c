// The simulator panel and the deploy popover offscreen: which view the
// panel shows, the picker, the enabled buttons and the retries; the
// popover's detection, deploys, marks, log and link with fake host tools.
#include "orchestration/app_view_model.h"
#include "preview/deploy_popover.h"
#include "preview/simulator_panel.h"
#include "preview/spinner.h"
#include "support/fake_tools.h"
#include "support/secondary_text_checks.h"
#include "support/temp_home.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

using namespace korvantis;
using Content = SimulatorPanel::Content;

// Makes the enum a meta type, so the chooseContent table can hold it in a column and QFETCH can
// read it back. The macro has to stand at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(SimulatorPanel::Content)

namespace {

// Selects the folder as the project "site", the one the deploy popover deploys.
void selectSite(AppViewModel& vm, const QString& folder) {
  // Only the name and the path are filled in; the other fields keep their defaults. The callers
  // pass a fresh temporary folder, which has to outlive the deploys run in it.
  DetectedProject detected;
  detected.name = QStringLiteral("site");
  detected.path = folder;
  vm.setSelectedProject(detected);
}

// The order of the members matters: the panel is built on the view model, so it is declared after
// it and destroyed before it, and the temporary home goes last.
struct PanelFixture {
  test::TempHome home;
  std::unique_ptr<AppViewModel> vm = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
  std::unique_ptr<SimulatorPanel> panel;
  PanelFixture() {
    // Let the start-up check of the tool chain end before the state is set.
    QTest::qWait(50);
    // Made here and not in a member initializer, so that the wait above falls between the view
    // model and the panel.
    panel = std::make_unique<SimulatorPanel>(*vm, vm->previewManager());
    panel->resize(700, 600);
    // Without this, isVisible() would be false for every child, and the checks of the progress
    // indicator would mean nothing.
    panel->show();
  }
  PreviewManager& preview() { return vm->previewManager(); }
  QStringList labelTexts() const {
    QStringList texts;
    // Searches all levels below the panel. isVisibleTo() leaves out labels in views that are
    // hidden at the moment, so a text counts only when its view is the one shown.
    for (QLabel* label : panel->findChildren<QLabel*>())
      if (label->isVisibleTo(panel.get()) && !label->text().isEmpty()) texts << label->text();
    return texts;
  }
};

// In the picker these are entries 1 and 2, as entry 0 is the prompt to select. One is booted and
// one is not, to tell the dot apart; the second name has parentheses of its own, which must not be
// taken for the runtime.
QList<SimulatorDevice> twoDevices() {
  return {SimulatorDevice{QStringLiteral("U1"), QStringLiteral("iPhone 15"), QStringLiteral("iOS.17.2"),
                          QStringLiteral("Booted")},
          SimulatorDevice{QStringLiteral("U2"), QStringLiteral("iPad Pro (12.9-inch) (6th generation)"),
                          QStringLiteral("iOS.17.2"), QStringLiteral("Shutdown")}};
}

// What a tooltip with this text shows: its label reads it as rich text when
// it looks like some.
QString shownToolTip(const QString& tip) {
  // Plain text comes back as it is. Rich text is laid out first, so an escaped angle bracket comes
  // back as the bracket itself, while an unescaped tag would vanish from the result.
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

}  // namespace

// The panel tests set state on the PreviewManager and read the panel straight after, so they need
// it to update within the setter's call. The deploy tests start real child processes and poll
// until the popover is done. No test shares objects with another; each slot builds its own.
class SimulatorViewsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void chooseContent_data() {
    // The columns stand in the order of chooseContent()'s parameters, and every row streams its
    // values in that same order.
    QTest::addColumn<bool>("bootError");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<bool>("building");
    QTest::addColumn<bool>("log");
    QTest::addColumn<bool>("code");
    QTest::addColumn<Content>("content");
    // The first three rows set every flag ranked below the one under test, so each passes only if
    // its flag beats all of those. The "building" row has no log yet, which shows that a running
    // build alone opens the log view, even with code ready.
    QTest::newRow("boot error wins") << true << true << true << true << true << true << Content::bootError;
    QTest::newRow("failed build over screenshot") << false << true << true << true << true << true
                                                  << Content::buildFailure;
    QTest::newRow("screenshot over a new build") << false << false << true << true << true << true
                                                 << Content::screenshot;
    QTest::newRow("building") << false << false << false << true << false << true << Content::buildLog;
    QTest::newRow("a log left") << false << false << false << false << true << false << Content::buildLog;
    QTest::newRow("code ready") << false << false << false << false << false << true << Content::codeReady;
    QTest::newRow("nothing") << false << false << false << false << false << false << Content::placeholder;
  }
  void chooseContent() {
    QFETCH(bool, bootError);
    QFETCH(bool, failed);
    QFETCH(bool, screenshot);
    QFETCH(bool, building);
    QFETCH(bool, log);
    QFETCH(bool, code);
    QFETCH(Content, content);
    QCOMPARE(SimulatorPanel::chooseContent(bootError, failed, screenshot, building, log, code), content);
  }

  void fittedSize_data() {
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QSizeF>("fitted");
    // The smaller of the two ratios decides: 400/1179 is about 0.339 and 800/2556 about 0.313, so
    // the height fills the area and the width becomes about 369.
    QTest::newRow("reduced to the height") << QSizeF(1179, 2556) << QSizeF(400, 800) << QSizeF(1179 * 800.0 / 2556, 800);
    // Here the width gives 0.4 and the height 8, so 0.4 applies to both sides: 400 by 40.
    QTest::newRow("reduced to the width") << QSizeF(1000, 100) << QSizeF(400, 800) << QSizeF(400, 40);
    // Both ratios are 4, but the factor stops at 1.
    QTest::newRow("never enlarged") << QSizeF(100, 200) << QSizeF(400, 800) << QSizeF(100, 200);
  }
  void fittedSize() {
    QFETCH(QSizeF, image);
    QFETCH(QSizeF, area);
    QFETCH(QSizeF, fitted);
    const QSizeF got = SimulatorPanel::fittedSize(image, area);
    // The scaled sides are floating point values, so they are compared within a hundredth and not
    // for equality.
    QVERIFY(qAbs(got.width() - fitted.width()) < 0.01 && qAbs(got.height() - fitted.height()) < 0.01);
  }

  // An entry's "(runtime)" is drawn in the secondary style, in the picker
  // and in its list; the device's name is not.
  void pickerRuntimeIsSecondary() {
    PanelFixture f;
    f.preview().setSimulatorDevices(twoDevices());
    QComboBox* picker = f.panel->devicePicker();
    picker->setCurrentIndex(1);
    QCOMPARE(picker->currentText(), QStringLiteral("iPhone 15 (iOS.17.2)"));
    // QComboBox::initStyleOption() is protected, so the option is filled from the widget by hand,
    // as far as the edit field's rectangle needs it.
    QStyleOptionComboBox option;
    option.initFrom(picker);
    option.editable = false;
    const QRect field = picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
    // The booted dot stands before the text: the band starts after it.
    const QRect band = field.adjusted(picker->iconSize().width() + 2, 2, 0, -2);
    const auto box = test::twoParts(picker->grab().toImage(), band, picker->font(), QStringLiteral("iPhone 15"),
                                    QStringLiteral("(iOS.17.2)"));
    // Ends the test when the two parts were not found, before the result is dereferenced.
    QVERIFY(box);
    QVERIFY2(box->endIsSecondary(), qPrintable(box->describe()));

    picker->showPopup();
    QAbstractItemView* list = picker->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex second = picker->model()->index(2, 0);  // not the current entry: not highlighted
    const QRect row = list->visualRect(second).adjusted(1, 1, -6, -1);  // not the list's frame
    // One picture serves all three rows, so they are measured in the same state of the list.
    const QImage shown = list->viewport()->grab().toImage();
    const auto listed = test::twoParts(shown, row, list->font(), QStringLiteral("iPad Pro (12.9-inch) (6th generation)"),
                                       QStringLiteral("17.2)"));
    // The booted device's dot stands before its name, not over it.
    const auto booted = test::twoParts(shown, list->visualRect(picker->model()->index(1, 0)).adjusted(1, 1, -6, -1),
                                       list->font(), QStringLiteral("iPhone 15"), QStringLiteral("17.2)"));
    const auto select = test::twoParts(shown, list->visualRect(picker->model()->index(0, 0)).adjusted(1, 1, -6, -1),
                                       list->font(), QStringLiteral("Select..."), QStringLiteral("..."));
    // Closed before the checks, since a failing QVERIFY returns at once and would leave the popup
    // open for the tests after it.
    picker->hidePopup();
    QVERIFY(listed && booted && select);
    QVERIFY2(listed->endIsSecondary(), qPrintable(listed->describe()));
    // The first entry's left edge is the reference. If it is at 20 and the icon is 10 wide, the
    // booted name has to start at 30 or later.
    QVERIFY2(booted->left >= select->left + picker->iconSize().width(),
             qPrintable(QStringLiteral("%1 < %2 + %3").arg(booted->left).arg(select->left).arg(picker->iconSize().width())));
  }

  void pickerAndButtons() {
    PanelFixture f;
    // Both values are set outright, so the result does not rest on the simulators of the machine
    // running the test.
    f.preview().setSimulatorDevices({});
    f.preview().setSelectedSimulatorID(std::nullopt);
    // No devices: the picker holds its first entry only, the extra line shows.
    QCOMPARE(f.panel->devicePicker()->count(), 1);
    QCOMPARE(f.panel->devicePicker()->itemText(0), QStringLiteral("Выбери..."));
    QVERIFY(f.labelTexts().contains(
        QStringLiteral("Симуляторы не найдены. Установи рантаймы через\nXcode → Settings → Platforms")));
    QCOMPARE(f.panel->content(), Content::placeholder);

    f.preview().setSimulatorDevices(twoDevices());
    QCOMPARE(f.panel->devicePicker()->count(), 3);
    QCOMPARE(f.panel->devicePicker()->itemText(1), QStringLiteral("iPhone 15 (iOS.17.2)"));
    QVERIFY(!f.panel->devicePicker()->itemIcon(1).isNull());  // booted: the green dot
    QVERIFY(f.panel->devicePicker()->itemIcon(2).isNull());
    QVERIFY(!f.labelTexts().contains(
        QStringLiteral("Симуляторы не найдены. Установи рантаймы через\nXcode → Settings → Platforms")));

    // Code without a selection: both buttons off, the hint asks to select.
    f.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {}"));
    QCOMPARE(f.panel->content(), Content::codeReady);
    QVERIFY(!f.panel->bootButton()->isEnabled());
    QVERIFY(!f.panel->buildButton()->isEnabled());
    QVERIFY(f.labelTexts().contains(QStringLiteral("Выбери симулятор выше и нажми «Собрать и запустить»")));

    // A choice in the picker is written through to the manager: entry 2 selects U2, and entry 0
    // clears the selection again.
    f.panel->devicePicker()->setCurrentIndex(2);
    QCOMPARE(f.preview().selectedSimulatorID(), std::optional<QString>(QStringLiteral("U2")));
    QVERIFY(f.panel->bootButton()->isEnabled());
    QVERIFY(f.panel->buildButton()->isEnabled());
    QVERIFY(f.labelTexts().contains(QStringLiteral("Нажми «Собрать и запустить» чтобы увидеть приложение на симуляторе")));
    f.panel->devicePicker()->setCurrentIndex(0);
    QCOMPARE(f.preview().selectedSimulatorID(), std::nullopt);
    // Selects a device again, so that the build button going off below can only come from the
    // running build; the English hint at the end needs a selection too.
    f.panel->devicePicker()->setCurrentIndex(1);

    // Building: the indicator shows, build is off, refresh stays on.
    f.preview().setIsBuildingForSimulator(true);
    QCOMPARE(f.panel->content(), Content::buildLog);
    QVERIFY(f.panel->progressIndicator()->isVisible());
    // The cast is unchecked: progressIndicator() has to return a Spinner.
    QVERIFY(static_cast<Spinner*>(f.panel->progressIndicator())->isTurning());
    QVERIFY(!f.panel->buildButton()->isEnabled());
    QVERIFY(f.panel->refreshButton()->isEnabled());
    f.preview().setIsBuildingForSimulator(false);
    QVERIFY(!f.panel->progressIndicator()->isVisible());

    // The language changes on the living panel: its texts are replaced in place, and the selected
    // device stays, as the hint shows.
    f.vm->setAppLanguage(AppLanguage::en);
    QCOMPARE(f.panel->buildButton()->text(), QStringLiteral("Build & Run"));
    QCOMPARE(f.panel->devicePicker()->itemText(0), QStringLiteral("Select..."));
    QVERIFY(f.labelTexts().contains(QStringLiteral("Click \"Build & Run\" to see the app on simulator")));
  }

  // Piles up the states from the lowest rank to the highest, then takes them off from the top with
  // the retry buttons, each time expecting the view beneath.
  void failuresAndRetries() {
    PanelFixture f;
    f.preview().setSimulatorDevices(twoDevices());
    f.preview().setSelectedSimulatorID(QStringLiteral("U1"));
    f.preview().setLastDetectedSwiftCode(QStringLiteral("struct ContentView {}"));
    QImage screen(1179, 2556, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    f.preview().setSimulatorScreenshot(screen);
    QCOMPARE(f.panel->content(), Content::screenshot);
    f.preview().setSimulatorBuildLog(QStringLiteral("Build errors:\nSources/ContentView.swift:1:1: error: x"));
    // The log alone would not displace the screenshot, which ranks above it; the failed flag does.
    f.preview().setSimulatorBuildFailed(true);
    QCOMPARE(f.panel->content(), Content::buildFailure);
    QVERIFY(f.labelTexts().contains(QStringLiteral("Сборка не удалась")));
    f.preview().setSimulatorBootError(QStringLiteral("Не удалось запустить симулятор: iPhone 15"));
    QCOMPARE(f.panel->content(), Content::bootError);
    QVERIFY(f.labelTexts().contains(QStringLiteral("Не удалось запустить симулятор: iPhone 15")));

    // The retry clears the error at once, before any boot.
    f.panel->bootRetryButton()->click();
    QVERIFY(!f.preview().simulatorBootError());
    QCOMPARE(f.panel->content(), Content::buildFailure);
    f.panel->buildRetryButton()->click();
    QVERIFY(!f.preview().simulatorBuildFailed());
    QCOMPARE(f.preview().simulatorBuildLog(), QString());
    // The old screenshot was kept through the failure. As it also outranks a running build, this
    // holds whether or not the new build has begun.
    QCOMPARE(f.panel->content(), Content::screenshot);
  }

  void deployPopover() {
    test::TempHome home;
    test::FakeTools tools;
    // One tool succeeds and prints an address, the other fails in silence. The project folder is
    // empty and no git repository, so only these two can become targets.
    tools.add(QStringLiteral("vercel"), "echo 'Deployed to https://site.vercel.app (production)'\n");
    tools.add(QStringLiteral("netlify"), "exit 1\n");
    QTemporaryDir project;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(AppLanguage::en);

    {  // No project: no detection, the no-targets text.
      DeployPopover popover(vm);
      QWidget anchor;
      popover.popUp(&anchor);
      QVERIFY(!popover.isDetecting());
      QVERIFY(popover.targets().isEmpty());
      QVERIFY(popover.statusText()->isVisible());
      QCOMPARE(popover.statusText()->text(),
               QStringLiteral("No targets found.\nInstall vercel, netlify or use a git project."));
    }

    selectSite(vm, project.path());
    DeployPopover popover(vm);
    QWidget anchor;
    popover.popUp(&anchor);
    // Detection is still running when popUp() returns; it can end only once the event loop turns,
    // in the wait below.
    QVERIFY(popover.isDetecting());
    QTRY_VERIFY_WITH_TIMEOUT(!popover.isDetecting(), 20000);
    // List equality also fixes the order of the rows.
    QCOMPARE(popover.targets(), (QList<DeployTarget>{DeployTarget::vercel, DeployTarget::netlify}));
    QVERIFY(!popover.statusText()->isVisible());

    popover.targetRow(DeployTarget::vercel)->click();
    QVERIFY(popover.isDeploying());
    QCOMPARE(popover.markOf(DeployTarget::vercel), QStringLiteral("progress"));
    // While one deploy runs, the other target cannot be started.
    QVERIFY(!popover.targetRow(DeployTarget::netlify)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!popover.isDeploying(), 20000);
    QCOMPARE(popover.markOf(DeployTarget::vercel), QStringLiteral("checkmark.circle.fill"));
    QCOMPARE(popover.markOf(DeployTarget::netlify), QString());
    QVERIFY(popover.logView()->isVisible());
    QCOMPARE(popover.logView()->toPlainText(), QStringLiteral("Deployed to https://site.vercel.app (production)\n"));
    QVERIFY(popover.linkButton()->isVisible());
    // The address ends at the space, so "(production)" stays in the log but not in the link.
    QCOMPARE(popover.linkButton()->text(), QStringLiteral("https://site.vercel.app"));

    // A failed deploy without output: the cross only, no log, no link.
    popover.targetRow(DeployTarget::netlify)->click();
    // These three checks run before the event loop turns again: starting a deploy already clears
    // the log, link and mark of the one before.
    QVERIFY(!popover.logView()->isVisible());
    QVERIFY(!popover.linkButton()->isVisible());
    QCOMPARE(popover.markOf(DeployTarget::vercel), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!popover.isDeploying(), 20000);
    QCOMPARE(popover.markOf(DeployTarget::netlify), QStringLiteral("xmark.circle.fill"));
    QVERIFY(!popover.logView()->isVisible());
    QVERIFY(!popover.linkButton()->isVisible());
    // The space in the host makes the address invalid as a URL, so the fixed fallback is returned.
    QCOMPARE(DeployPopover::linkDestination(QStringLiteral("https://a b")), QUrl(QStringLiteral("https://example.com")));
  }

  // The address found in a deploy's output is shown as it is in the link's
  // tooltip, whatever markup or entities it holds.
  void deployLinkToolTip_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("markup") << "https://site.vercel.app/<b>bold</b><i>x</i>";
    // Read as rich text without escaping, this would show a bare ampersand and an angle bracket in
    // place of the entities.
    QTest::newRow("entity") << "https://site.vercel.app/?a=1&amp;b=&lt;2";
    QTest::newRow("ampersand") << "https://site.vercel.app/?a=1&b=2";
  }
  void deployLinkToolTip() {
    QFETCH(QString, address);
    test::TempHome home;
    test::FakeTools tools;
    // The script takes the address from the environment and quotes it, so the shell never parses
    // the brackets, ampersands and semicolons in it.
    tools.add(QStringLiteral("vercel"), "printf 'Deployed to %s\\n' \"$FAKE_DEPLOY_URL\"\n");
    qputenv("FAKE_DEPLOY_URL", address.toUtf8());
    QTemporaryDir project;
    AppViewModel vm(std::make_unique<AgentStore>());
    selectSite(vm, project.path());
    DeployPopover popover(vm);
    QWidget anchor;
    popover.popUp(&anchor);
    QTRY_VERIFY_WITH_TIMEOUT(!popover.isDetecting(), 20000);
    // Stops here if the tool was not detected, before the row is used.
    QVERIFY(popover.targetRow(DeployTarget::vercel));
    popover.targetRow(DeployTarget::vercel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!popover.isDeploying(), 20000);
    // Checks the stored address first, so that a mismatch in the next line points at the tooltip
    // and not at the search in the output.
    QCOMPARE(popover.deployURL(), std::optional<QString>(address));
    QCOMPARE(shownToolTip(popover.linkButton()->toolTip()), address);
    qunsetenv("FAKE_DEPLOY_URL");
  }
};

// Creates the QApplication that the widgets need. The moc include has to follow because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SimulatorViewsTest)
#include "tst_simulator_views.moc"
