// test-labels: xvfb
// The main window on a real X server in both languages, empty and with a
// running task, and on the artifacts tab: no label is cut short and every
// symbol is drawn. With KORVANTIS_SCREENSHOT_DIR set, the screens are saved
// there as PNG.
#include "base/ids.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace korvantis;

namespace {

// A command, a file with a long Cyrillic title, a diff and a note.
QList<TaskArtifact> sampleArtifacts() {
  const auto make = [](ArtifactKind kind, const QString& title, const QString& content) {
    TaskArtifact a;
    a.kind = kind;
    a.title = title;
    a.content = content;
    return a;
  };
  // The long title mixes Cyrillic with a Latin file ending, and the contents add an emoji and a
  // diff with removed and added lines.
  return {make(ArtifactKind::command, QStringLiteral("Запустить тесты"), QStringLiteral("npm test -- --watch=false")),
          make(ArtifactKind::file,
               QStringLiteral("Длинное название файла с компонентом шапки и тёмной темой для лендинга.tsx"),
               QStringLiteral("export const Header = () => <header className=\"dark\">Привет 🚀</header>;")),
          make(ArtifactKind::diff, QStringLiteral("src/header.css"),
               QStringLiteral("--- a/src/header.css\n+++ b/src/header.css\n@@ -1,2 +1,2 @@\n"
                              "-.header { display: block; }\n+.header { display: flex; gap: 12px; }\n")),
          make(ArtifactKind::note, QStringLiteral("Заметка"), QStringLiteral("Проверить вёрстку на узких экранах"))};
}

}  // namespace

// Each row builds its own view model and window, fills them, lets the events settle and only then
// measures the labels. Measuring earlier would read sizes from before the layout.
class WindowScreensTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Runs once before the first row, so the look is already applied when the first widgets are made
  // and measured.
  void initTestCase() { applyDarkAppearance(*qApp); }

  void screens_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("artifacts");
    QTest::newRow("ru-empty") << false << false << false;
    QTest::newRow("en-empty") << true << false << false;
    QTest::newRow("ru-running") << false << true << false;
    QTest::newRow("en-running") << true << true << false;
    // The artifact rows also set running, because the sample artifacts are attached to a task
    // inside that block.
    QTest::newRow("ru-artifacts") << false << true << true;
    QTest::newRow("en-artifacts") << true << true << true;
  }
  void screens() {
    QFETCH(bool, english);
    QFETCH(bool, running);
    QFETCH(bool, artifacts);
    // Declared before the view model, so it is set up first and destroyed last.
    test::TempHome home;
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    if (running) {
      QList<TaskItem> queue;
      const QStringList texts = {QStringLiteral("Сверстай лендинг с анимацией 🚀 и тёмной темой"),
                                 QStringLiteral("Fix the flaky login test & add a regression case"),
                                 QStringLiteral("Проверь безопасность API")};
      const TaskState states[] = {TaskState::running, TaskState::done, TaskState::failed};
      for (int i = 0; i < 3; ++i) {
        TaskItem t;
        t.id = newUuid();
        t.text = texts[i];
        t.state = states[i];
        t.agent = LocalAgent::builtInAgents().at(i % LocalAgent::builtInAgents().size());
        // The tasks start 200, 199 and 198 s ago. The second finished 75 s after its start, about
        // 124 s ago, so no finish lies in the future, and the running one is about two thirds
        // through its expected 300 s.
        t.createdAt = QDateTime::currentDateTimeUtc().addSecs(-200 + i);
        t.startedAt = t.createdAt;
        if (i > 0) t.finishedAt = t.createdAt.addSecs(75);
        t.expectedDuration = 300;
        if (artifacts && i == 1) t.artifacts = sampleArtifacts();
        queue.append(t);
      }
      vm.setTaskQueue(queue);
      vm.setSelectedTaskID(queue.first().id);
      vm.setLiveTaskID(queue.first().id);
      vm.setIsSending(true);
      vm.agentVM().setSelectedAgent(LocalAgent::builtInAgents().first());
      ChatMessage m;
      m.id = newUuid();
      m.role = MessageRole::user;
      m.text = QStringLiteral("Привет");
      vm.chat().setMessages({m});
    }
    // The start-up loads of the view model come first.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // Set after the event rounds above, so that the start-up loads do not replace these agent
    // lists.
    if (running) {
      ApiAgentConfig c;
      c.id = newUuid();
      c.provider = ApiProvider::openrouter;
      c.selectedModels = {QStringLiteral("anthropic/claude-3.5-sonnet"), QStringLiteral("openai/gpt-4o")};
      ApiAgentConfig g;
      g.id = newUuid();
      g.provider = ApiProvider::googleGemini;
      vm.agentVM().setApiAgents({g, c});
      QList<LocalAgent> agents = LocalAgent::builtInAgents();
      // One agent is switched off so that this state is on the screen too. The index needs at
      // least three built-in agents.
      agents[2].isEnabled = false;
      vm.agentVM().setLocalAgents(agents);
    }
    // Has to follow setTaskQueue, since the artifacts sit on a task of that queue.
    if (artifacts) vm.refreshArtifactCenterItems();
    // Declared after the view model, so the window goes first at the end of the row, while the
    // model the view points to still exists.
    SkeletonWindow window;
    auto* view = new ContentView(&vm);
    window.setMainArea(view);
    if (artifacts) view->state()->setMainTab(ContentViewMainTab::files);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Exposure only means the window is on screen; these rounds let layout work still waiting in
    // the event queue finish before the widths are read.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    QStringList clipped;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      // A wrapping label may be narrower than its text, and an ElidedLabel shortens its text on
      // purpose, so neither counts as clipped.
      if (!label->isVisible() || label->wordWrap() || qobject_cast<ElidedLabel*>(label)) continue;
      if (!label->pixmap().isNull()) continue;
      // A label 80 wide that asks for 95 is listed with its text and (80 < 95). The labels are
      // collected first, so one failure names them all.
      if (label->width() < label->sizeHint().width())
        clipped << QStringLiteral("%1 (%2 < %3)").arg(label->text()).arg(label->width()).arg(label->sizeHint().width());
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    for (QLabel* label : window.findChildren<QLabel*>()) {
      // A label without this property gives an empty string and is skipped below.
      const QString symbol = label->property("symbol").toString();
      if (label->isVisible() && !symbol.isEmpty())
        QVERIFY2(QIcon::hasThemeIcon(symbolIconName(symbol)), qPrintable(symbol));
    }

    const QString dir = qEnvironmentVariable("KORVANTIS_SCREENSHOT_DIR");
    // The row's tag names the picture, as in ru-empty.png. The folder must already exist: save
    // does not create it, returns false and fails the row.
    if (!dir.isEmpty())
      QVERIFY(window.grab().save(dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) +
                                 QStringLiteral(".png")));
  }
};

// Widgets and the qApp used in initTestCase need a full QApplication, which this macro creates.
QTEST_MAIN(WindowScreensTest)
#include "tst_window_screens.moc"
