// The main window over a real view model, offscreen: the tab bar, sidebar and
// status bar follow the model; the queue observers act once per task; the
// shortcuts act, except while the terminal has the focus; a CLI agent
// installed in the terminal is added when the user leaves it.
#include "base/frame_step.h"
#include "artifacts/artifacts_tab_view.h"
#include "artifacts/live_output_feed_view.h"
#include "artifacts/rolling_code_view.h"
#include "base/ids.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "persistent/agent_detail_view.h"
#include "persistent/persistent_agent_manager.h"
#include "persistent/persistent_agents_panel.h"
#include "preview/preview_manager.h"
#include "process/terminal_input_view.h"
#include "support/paint_recorder.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "teamflow/flow_execution_log.h"
#include "teamflow/team_flow_manager.h"
#include "window_test_tasks.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/command_text_view.h"
#include "ui/chat/composer_view.h"
#include "ui/chat/output_tab_view.h"
#include "ui/window/confetti_view.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_main_panel.h"
#include "ui/window/content_view_state.h"
#include "ui/window/content_view_tab_bar.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/window_commands.h"
#include "ui/window/mini_task_row.h"
#include "ui/window/placeholder_views.h"
#include "ui/window/sidebar_queue_section.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/status_bar_view.h"
#include "ui/window/theme.h"
#include "ui/window/top_bar_view.h"
#include "ui/window/window_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFuture>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QTest>
#include <QVariantAnimation>

using namespace korvantis;

namespace {

TaskItem makeTask(TaskState state, const QString& text) { return test::windowTask(state, text); }

ChatMessage message(MessageRole role, const QString& text) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.author = QStringLiteral("a");
  m.text = text;
  m.timestamp = QDateTime::currentDateTimeUtc();
  return m;
}

// Counts the events of a type that the objects it is installed on receive.
struct EventCount : QObject {
  QEvent::Type type;
  int count = 0;
  explicit EventCount(QEvent::Type t = QEvent::Paint) : type(t) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == type) ++count;
    return false;
  }
};

struct Fixture {
  test::StandInWebPages webPages;  // the preview tab starts no web engine
  test::TempHome home;
  ManualClock clock;
  std::unique_ptr<AppViewModel> vm = std::make_unique<AppViewModel>(std::make_unique<AgentStore>());
  std::unique_ptr<ContentView> view;
  // `queue`: the tasks the model holds before the window is made.
  explicit Fixture(QList<TaskItem> queue = {}) {
    vm->setTaskQueue(std::move(queue));
    view = std::make_unique<ContentView>(vm.get(), &clock);
    view->resize(1280, 820);
    view->show();
    activate();
  }
  void activate() {
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::setActiveWindow(view.get());
    settle();
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  ContentViewState& state() const { return *view->state(); }
  // A running task sends `output`, shown after `turns` turns of `stepMs`;
  // the output tab that shows its live feed.
  OutputTabView* streamOutput(const QString& output, int turns, int stepMs, qint64 delayMs = 0) {
    TaskItem streamed = makeTask(TaskState::running, QStringLiteral("streamed"));
    vm->setTaskQueue({streamed});
    vm->setLiveTaskID(streamed.id);
    vm->setIsSending(true);
    settle();
    clock.advance(delayMs);
    vm->streaming().setLiveOutput(output);
    vm->streaming().setCachedLiveOutputForDisplay(output);
    for (int turn = 0; turn < turns; ++turn) {
      clock.advance(stepMs);
      settle();
    }
    auto* tab = qobject_cast<OutputTabView*>(view->mainPanel()->tabContent());
    return tab && tab->showsLiveFeed() ? tab : nullptr;
  }

  // Thirty lines of a reply streaming into the output tab: its live feed,
  // or null when the tab does not show one.
  LiveOutputFeedView* streamThirtyLines() {
    QString output;
    for (int line = 0; line < 30; ++line) output += QStringLiteral("Line %1 of the reply — строка\n").arg(line);
    OutputTabView* tab = streamOutput(output, 5, 40);
    return tab ? tab->findChild<LiveOutputFeedView*>() : nullptr;
  }
};

}  // namespace

class ContentViewTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void freshWindowAndFollowingTheModel() {
    Fixture f;
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::output);
    QVERIFY(!f.view->openSheet());
    QVERIFY(!f.view->queueSection()->isVisible());
    QVERIFY(f.state().pulse());
    QCOMPARE(f.view->sidebar()->minimumWidth(), 268);
    QCOMPARE(f.view->sidebar()->maximumWidth(), 330);

    f.vm->setTaskQueue({makeTask(TaskState::queued, QStringLiteral("one"))});
    f.vm->chat().setMessages({message(MessageRole::user, "hi"), message(MessageRole::assistant, "yo")});
    f.vm->previewManager().setPreviewHTML(QStringLiteral("<p>x</p>"));
    f.settle();
    QVERIFY(f.view->queueSection()->isVisible());
    ContentViewTabBar* bar = f.view->mainPanel()->tabBar();
    QCOMPARE(bar->badgeShown(ContentViewMainTab::chat).count, 2);
    QCOMPARE(bar->badgeShown(ContentViewMainTab::preview).kind, TabBadge::Kind::indicator);
    QCOMPARE(f.view->mainPanel()->statusBar()->messagesText(), QStringLiteral("2 сообщ."));
    QCOMPARE(f.view->mainPanel()->statusBar()->tasksText(), QStringLiteral("1 задач"));

    f.vm->setAppLanguage(AppLanguage::en);
    f.settle();
    QCOMPARE(bar->tabButton(ContentViewMainTab::chat)->accessibleName(), QStringLiteral("Chat"));
    QCOMPARE(f.view->mainPanel()->statusBar()->messagesText(), QStringLiteral("2 msg."));

    // The mini output lives in the sidebar only while the preview is open.
    QVERIFY(!f.view->miniOutput());
    f.state().setMainTab(ContentViewMainTab::preview);
    QVERIFY(f.view->miniOutput());
    QCOMPARE(f.view->mainPanel()->tabContent()->objectName(), QStringLiteral("PreviewTabView"));
    // Its header follows the language while it shows.
    const auto miniOutputTexts = [&] {
      QStringList texts;
      for (QLabel* label : f.view->miniOutput()->findChildren<QLabel*>()) texts << label->text();
      return texts;
    };
    QVERIFY(miniOutputTexts().contains(QStringLiteral("Output")));
    f.vm->setAppLanguage(AppLanguage::ru);
    f.settle();
    QVERIFY(miniOutputTexts().contains(QStringLiteral("Вывод")));
    QVERIFY(!miniOutputTexts().contains(QStringLiteral("Output")));
    f.vm->setAppLanguage(AppLanguage::en);
    f.settle();
    f.state().setMainTab(ContentViewMainTab::chat);
    QVERIFY(!f.view->miniOutput());
  }

  // A session restored at launch is drawn in the paint after its restore as
  // it stays: the bars, the output tab's cards, the sidebar's rows and its
  // scroll bar are in place in the restore's own turn, nothing is left for a
  // later one (which would paint the window again).
  void launchRestoreLeavesNothingForALaterTurn() {
    Fixture f;
    SessionSnapshot snapshot;
    for (int i = 0; i < 30; ++i) snapshot.messages << message(MessageRole::user, QStringLiteral("m %1").arg(i));
    for (int i = 0; i < 12; ++i) {
      TaskItem t = makeTask(TaskState::done, QStringLiteral("Task %1: lay out the page and check it — сверстай").arg(i));
      t.outputPreview = QStringLiteral("compiled module %1, 0 warnings\nall tests passed\n").arg(i);
      snapshot.taskQueue << t;
    }
    snapshot.appLanguage = AppLanguage::en;
    AppViewModel::LaunchRead read;
    read.snapshot = snapshot;
    f.vm->restoreSessionOnLaunch(QtFuture::makeReadyFuture(read));

    ContentViewTabBar* bar = f.view->mainPanel()->tabBar();
    auto* sidebar = qobject_cast<QScrollArea*>(f.view->sidebar());
    QVERIFY(sidebar);
    const auto shown = [&] {
      QStringList out;
      out << QString::number(bar->badgeShown(ContentViewMainTab::chat).count)
          << bar->tabButton(ContentViewMainTab::chat)->accessibleName()
          << f.view->mainPanel()->statusBar()->messagesText() << f.view->mainPanel()->statusBar()->tasksText()
          << QString::number(sidebar->verticalScrollBar()->isVisible());
      for (MiniTaskRow* row : f.view->queueSection()->rows())
        out << row->accessibleName() + QLatin1Char('@') +
                   QString::number(row->mapTo(f.view.get(), QPoint(0, 0)).y()) + QLatin1Char('x') +
                   QString::number(row->width()) + QLatin1Char('x') + QString::number(row->isVisible());
      return out;
    };
    const QStringList atRestore = shown();
    QCOMPARE(atRestore.mid(0, 4), (QStringList{QStringLiteral("31"), QStringLiteral("Chat"),
                                               QStringLiteral("31 msg."), QStringLiteral("12 tasks")}));
    QCOMPARE(atRestore.at(4), QStringLiteral("1"));  // the rows do not fit: the sidebar scrolls
    QCOMPARE(f.view->queueSection()->rows().size(), SidebarQueueSection::kMaxRows);
    auto* output = qobject_cast<OutputTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(output);
    QCOMPARE(output->content(), OutputTabView::Content::tasks);
    QVERIFY(!output->cardTaskIDs().isEmpty());
    const QScrollBar* outputBar = output->verticalScrollBar();
    QCOMPARE(outputBar->value(), outputBar->maximum());
    f.settle();
    QCOMPARE(shown(), atRestore);
  }

  void queueObserversActOncePerTask() {
    Fixture f;
    TaskItem running = makeTask(TaskState::running, QStringLiteral("r"));
    TaskItem done = makeTask(TaskState::done, QStringLiteral("d"));
    QVERIFY(!f.view->mainPanel()->confetti()->isVisible());  // nothing over the panel while no burst plays
    f.vm->setTaskQueue({running, done});
    QVERIFY(f.state().showConfetti());
    ConfettiView* confetti = f.view->mainPanel()->confetti();
    QVERIFY(confetti->isVisible());
    QCOMPARE(confetti->geometry(), f.view->mainPanel()->rect());
    QVERIFY(confetti->findChild<QVariantAnimation*>()->state() == QAbstractAnimation::Running);
    f.clock.advance(3000);  // the burst ends and clears the flag
    QVERIFY(!f.state().showConfetti());
    QVERIFY(!confetti->isVisible());
    running.progress = 0.4;  // a progress update of the running task
    f.vm->setTaskQueue({running, done});
    QVERIFY(!f.state().showConfetti());

    f.state().setMainTab(ContentViewMainTab::chat);
    TaskItem failed = makeTask(TaskState::failed, QStringLiteral("f"));
    f.vm->setTaskQueue({failed, running, done});
    QCOMPARE(f.vm->selectedTaskID(), std::optional<QUuid>(failed.id));
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::output);
    // The user looks elsewhere; further changes do not pull the window back.
    f.state().setMainTab(ContentViewMainTab::chat);
    running.progress = 0.6;
    f.vm->setTaskQueue({failed, running, done});
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::chat);
  }

  // Tasks that were finished before the window looked, or that a restored
  // session brings back, did not just finish: no confetti, no tab switch.
  // A task that then finishes is celebrated as ever.
  void restoredTasksAreNotNewlyFinished() {
    const TaskItem done = makeTask(TaskState::done, QStringLiteral("d"));
    const TaskItem failed = makeTask(TaskState::failed, QStringLiteral("f"));
    Fixture f({failed, done});
    f.state().setMainTab(ContentViewMainTab::chat);
    f.settle();
    QVERIFY(!f.state().showConfetti());
    QVERIFY(!f.vm->selectedTaskID());

    // The session read at launch lands after the window is up.
    f.vm->isRestoringSession = true;
    f.vm->setTaskQueue({failed, done, makeTask(TaskState::done, QStringLiteral("d2")),
                        makeTask(TaskState::failed, QStringLiteral("f2"))});
    f.vm->isRestoringSession = false;
    f.settle();
    QVERIFY(!f.state().showConfetti());
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::chat);
    QVERIFY(!f.vm->selectedTaskID());

    // An archived session put back.
    ArchivedSession archive;
    archive.id = newUuid();
    archive.title = QStringLiteral("old");
    archive.snapshot->taskQueue = {makeTask(TaskState::done, QStringLiteral("a")),
                                  makeTask(TaskState::failed, QStringLiteral("b"))};
    f.vm->restoreArchivedSession(archive);
    f.settle();
    QVERIFY(!f.state().showConfetti());
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::chat);

    TaskItem running = makeTask(TaskState::running, QStringLiteral("r"));
    QList<TaskItem> queue = f.vm->taskQueue();
    queue.append(running);
    f.vm->setTaskQueue(queue);
    QVERIFY(!f.state().showConfetti());
    queue.last().state = TaskState::done;
    f.vm->setTaskQueue(queue);
    QVERIFY(f.state().showConfetti());
  }

  void runningIndicatorShowsTheStreamedTask() {
    Fixture f;
    TaskItem streamed = makeTask(TaskState::running, QStringLiteral("streamed"));
    streamed.agent = LocalAgent::builtInAgents().at(1);
    TaskItem chosen = makeTask(TaskState::done, QStringLiteral("chosen"));
    f.vm->setTaskQueue({chosen, streamed});
    f.vm->setSelectedTaskID(chosen.id);
    f.vm->setIsSending(true);
    f.settle();
    QCOMPARE(f.view->mainPanel()->topBar()->agentName(), chosen.agent.name);
    f.vm->setLiveTaskID(streamed.id);
    f.settle();
    QCOMPARE(f.view->mainPanel()->topBar()->agentName(), streamed.agent.name);
    QVERIFY(f.view->mainPanel()->showsActivityStrip());
  }

  // The strip under the top bar slides to and fro on the clock, easing in
  // and out over 1.5 s each way, and is drawn again only as it steps, about
  // thirty times a second, not at every frame of the send.
  void activityStripSlidesOnTheClock_data() {
    QTest::addColumn<qint64>("at");
    QTest::addColumn<double>("shift");
    QTest::newRow("start") << qint64(0) << 0.0;
    QTest::newRow("a quarter of the way") << qint64(375) << 0.125;
    QTest::newRow("half way") << qint64(750) << 0.5;
    QTest::newRow("the right end") << qint64(1500) << 1.0;
    QTest::newRow("half way back") << qint64(2250) << 0.5;
    QTest::newRow("back at the left") << qint64(3000) << 0.0;
  }
  void activityStripSlidesOnTheClock() {
    QFETCH(qint64, at);
    QFETCH(double, shift);
    Fixture f;
    f.vm->setIsSending(true);
    f.settle();
    ContentViewMainPanel* panel = f.view->mainPanel();
    QVERIFY(panel->showsActivityStrip());
    QWidget* strip = panel->findChild<QWidget*>(QStringLiteral("activityStrip"));
    QVERIFY(strip);
    EventCount paints;
    strip->installEventFilter(&paints);
    // The clock moves on in steps of 1 ms, each followed by the paints due.
    for (qint64 ms = 0; ms < at; ++ms) {
      f.clock.advance(1);
      QCoreApplication::processEvents();
    }
    QVERIFY2(std::abs(panel->activityStripShift() - shift) < 0.05,
             qPrintable(QString::number(panel->activityStripShift())));
    QVERIFY2(paints.count <= at / 30 + 1, qPrintable(QString::number(paints.count)));
  }

  // While a reply streams, the strip under the top bar slides, the feed's bar
  // pulses and the line of code being written is typed out, each at a pace
  // of its own. They change together, at the steps of one clock, so that
  // the window paints them in one pass at most thirty times a second (the
  // strip and the pulse, which only catch the eye, at every other step)
  // rather than once for each of them at times of their own.
  void streamingAnimationsPaintInOnePass() {
    Fixture f;
    // The line starts typing off the strip's beat (10 ms on).
    OutputTabView* tab = f.streamOutput(
        QStringLiteral("Writing it\n```cpp\n") + QStringLiteral("int value = 1; ").repeated(6), 5, 1, 10);
    QVERIFY(tab);
    QVERIFY(f.view->mainPanel()->showsActivityStrip());
    auto* feed = tab->findChild<LiveOutputFeedView*>();
    QVERIFY(feed && feed->streamBar()->isVisible());
    auto* line = tab->findChild<TypewriterLineView*>();
    QVERIFY(line && line->isVisible());
    const int typedBefore = line->revealedCount();

    EventCount passes(QEvent::UpdateRequest), barPaints;
    f.view->installEventFilter(&passes);
    feed->streamBar()->installEventFilter(&barPaints);
    // One second on the clock, in steps of 1 ms, each followed by the paints
    // due.
    for (int ms = 0; ms < 1000; ++ms) {
      f.clock.advance(1);
      QCoreApplication::processEvents();
    }
    QVERIFY2(line->revealedCount() > typedBefore + 40, qPrintable(QString::number(line->revealedCount())));
    QVERIFY2(passes.count <= 1000 / 33 + 2, qPrintable(QString::number(passes.count)));
    QVERIFY2(barPaints.count >= 1000 / FrameStep::kSlowStepMs - 2, qPrintable(QString::number(barPaints.count)));
  }

  // The strip under the top bar slides at the slow frame steps while a task
  // is sent; each step paints the strip alone, not the panel under it, and
  // the strip looks as it did over the panel.
  void activityStripPaintsItselfAlone() {
    Fixture f;
    ContentViewMainPanel* panel = f.view->mainPanel();
    f.vm->setIsSending(true);
    f.settle();
    QVERIFY(panel->showsActivityStrip());
    auto* strip = panel->findChild<QWidget*>(QStringLiteral("activityStrip"));
    QVERIFY(strip);
    EventCount panelPaints, stripPaints;
    panel->installEventFilter(&panelPaints);
    strip->installEventFilter(&stripPaints);
    const double shift = panel->activityStripShift();
    for (int ms = 0; ms < 500; ++ms) {
      f.clock.advance(1);
      QCoreApplication::processEvents();
    }
    QVERIFY(panel->activityStripShift() != shift);
    QVERIFY(stripPaints.count > 0);
    QCOMPARE(panelPaints.count, 0);
    // Beside the bar, the panel's own colour.
    const QImage shot = strip->grab().toImage();
    const int x = panel->activityStripShift() < 0.5 ? shot.width() - 1 : 0;
    QCOMPARE(shot.pixelColor(x, 0).rgb(), theme::deepest().rgb());
  }

  // The bar down the live feed's edge pulses at the slow frame steps while a
  // reply streams; each step paints the bar alone, not the feed, the scroll
  // view and the panel down its whole height, and the bar's rounded ends
  // show the scroll view's own colour around them.
  void streamBarPulsesAlone() {
    Fixture f;
    LiveOutputFeedView* feed = f.streamThirtyLines();
    QVERIFY(feed && feed->streamBar()->isVisible());
    QWidget* bar = feed->streamBar();
    auto* tab = qobject_cast<OutputTabView*>(f.view->mainPanel()->tabContent());
    QWidget* viewport = tab->verticalScrollBar()->parentWidget()->parentWidget()->findChild<QWidget*>(
        QStringLiteral("qt_scrollarea_viewport"));
    QVERIFY(viewport);
    EventCount barPaints, under;
    bar->installEventFilter(&barPaints);
    for (QWidget* w = bar->parentWidget(); w && w != f.view->mainPanel()->parentWidget(); w = w->parentWidget())
      w->installEventFilter(&under);
    for (int ms = 0; ms < 500; ++ms) {
      f.clock.advance(1);
      QCoreApplication::processEvents();
    }
    QVERIFY2(barPaints.count >= 500 / FrameStep::kSlowStepMs - 1, qPrintable(QString::number(barPaints.count)));
    QCOMPARE(under.count, 0);
    // Its top corner, partly outside the rounded bar, blends the colour
    // beside the bar with the bar's own: a backdrop of another colour would
    // show there.
    const QImage shot = f.view->grab().toImage();
    const QPoint corner = bar->mapTo(f.view.get(), QPoint(0, 0));
    const QColor beside = shot.pixelColor(corner - QPoint(2, 0));
    const QColor inside = shot.pixelColor(corner + QPoint(1, 4));
    const QColor atCorner = shot.pixelColor(corner);
    QCOMPARE(beside.rgb(), viewport->palette().color(viewport->backgroundRole()).rgb());
    QVERIFY(atCorner != inside && atCorner != beside);
    for (const auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
      const int low = std::min((beside.*channel)(), (inside.*channel)()) - 2;
      const int high = std::max((beside.*channel)(), (inside.*channel)()) + 2;
      QVERIFY2((atCorner.*channel)() >= low && (atCorner.*channel)() <= high,
               qPrintable(QStringLiteral("%1 between %2 and %3").arg(atCorner.name(), beside.name(), inside.name())));
    }
  }

  // A paint of the bar copies the rows it exposes, composed beforehand, in
  // one draw: filling its backdrop and blending a gradient over it in place
  // went down the window's backing store twice, its whole height, at each
  // step of the pulse.
  void streamBarPaintIsOneCopyOfTheRowsExposed() {
    Fixture f;
    LiveOutputFeedView* feed = f.streamThirtyLines();
    QVERIFY(feed && feed->streamBar()->isVisible());
    QWidget* bar = feed->streamBar();
    QVERIFY2(bar->height() > 40, qPrintable(QString::number(bar->height())));
    const QImage before = bar->grab().toImage();
    for (const QRect exposed : {QRect(0, 0, bar->width(), bar->height()), QRect(0, 10, bar->width(), bar->height() - 30)}) {
      test::PaintRecorder recorder(bar->size());
      bar->render(&recorder, QPoint(), QRegion(exposed), QWidget::RenderFlags());
      const QList<QPair<QString, QRect>> calls = recorder.calls();
      QCOMPARE(calls.size(), 1);
      QCOMPARE(calls.front().first, QStringLiteral("image"));
      // (render() puts the region's corner at the device's.)
      QCOMPARE(calls.front().second, QRect(QPoint(), exposed.size()));
    }
    // A step of the pulse changes the colours it shows, not its shape.
    f.clock.advance(400);
    QCoreApplication::processEvents();
    const QImage after = bar->grab().toImage();
    QCOMPARE(after.size(), before.size());
    QVERIFY(after.pixelColor(1, bar->height() / 2) != before.pixelColor(1, bar->height() / 2));
  }

  // A scroll of the output moves its pixels on screen and paints only the
  // strip that comes into view: while no confetti plays, nothing lies over
  // the scroll view of the finished tasks' cards.
  void outputScrollsByMovingPixels() {
    QString lines;
    for (int line = 0; line < 80; ++line) lines += QStringLiteral("line %1 of the output\n").arg(line);
    QList<TaskItem> queue;
    for (int n = 0; n < 6; ++n) {
      TaskItem done = makeTask(TaskState::done, QStringLiteral("done %1").arg(n));
      done.outputPreview = lines;
      queue << done;
    }
    Fixture f(queue);
    for (int turn = 0; turn < 5; ++turn) {
      f.clock.advance(200);
      f.settle();
    }
    auto* tab = qobject_cast<OutputTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(tab);
    QScrollBar* bar = tab->verticalScrollBar();
    auto* area = qobject_cast<QScrollArea*>(bar->parentWidget()->parentWidget());
    QVERIFY(area);
    QWidget* content = area->widget();
    QVERIFY2(bar->maximum() > 200, qPrintable(QString::number(bar->maximum())));
    bar->setValue(bar->maximum() - 100);
    f.settle();

    // What the content paints, in the view's coordinates.
    struct Painted : QObject {
      QRegion region;
      bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint)
          region += static_cast<QPaintEvent*>(e)->region().translated(static_cast<QWidget*>(watched)->pos());
        return false;
      }
    } painted;
    content->installEventFilter(&painted);
    bar->setValue(bar->value() - 30);
    f.settle();
    QVERIFY(!painted.region.isEmpty());
    QVERIFY2(painted.region.boundingRect().height() <= 30 + 10,
             qPrintable(QStringLiteral("%1 of %2").arg(painted.region.boundingRect().height()).arg(area->viewport()->height())));
  }

  // Of the messages the panel shows only their count: a reply streaming into
  // its message leaves no refresh for a later turn; a message added does.
  void streamedPiecesLeaveThePanelAsItIs() {
    Fixture f;
    TaskItem streamed = makeTask(TaskState::running, QStringLiteral("streamed"));
    f.vm->setTaskQueue({streamed});
    f.vm->setLiveTaskID(streamed.id);
    f.vm->setIsSending(true);
    const ChatMessage reply = message(MessageRole::assistant, QStringLiteral("first"));
    f.vm->chat().setMessages({message(MessageRole::user, QStringLiteral("q")), reply});
    f.settle();
    ContentViewMainPanel* panel = f.view->mainPanel();
    QVERIFY(!panel->isRefreshPending());

    for (int piece = 0; piece < 3; ++piece) {
      f.vm->chat().appendToMessageText(reply.id, QStringLiteral(" more"));
      QVERIFY(!panel->isRefreshPending());
    }
    f.vm->chat().appendMessage(message(MessageRole::user, QStringLiteral("next")));
    QVERIFY(panel->isRefreshPending());
    f.settle();
    QCOMPARE(panel->statusBar()->messagesText(), QStringLiteral("3 сообщ."));
  }

  // A running task's progress changes the queue at every frame step: the
  // sidebar sets the queue's rows again, and leaves its header and the
  // agents' rows as they are until something of theirs changes.
  void taskProgressRefreshesOnlyTheQueue() {
    Fixture f;
    TaskItem running = makeTask(TaskState::running, QStringLiteral("streamed"));
    f.vm->setTaskQueue({running});
    f.vm->setIsSending(true);
    f.settle();
    EventCount retitled(QEvent::ToolTipChange);
    for (QWidget* w : f.view->sidebar()->findChildren<QWidget*>())
      if (w != f.view->queueSection() && !f.view->queueSection()->isAncestorOf(w)) w->installEventFilter(&retitled);
    for (int step = 1; step <= 3; ++step) {
      f.vm->updateTaskProgress(running.id, QStringLiteral("line %1").arg(step), std::nullopt);
      f.settle();
    }
    QCOMPARE(retitled.count, 0);
    const auto rows = f.view->queueSection()->findChildren<MiniTaskRow*>();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first()->item().progress > running.progress);
    // The language changes the header and the agents' rows as well.
    f.vm->setAppLanguage(AppLanguage::en);
    f.settle();
    QVERIFY(retitled.count > 0);
  }

  void shortcutsActButNotOverTheTerminal() {
    Fixture f;
    f.vm->chat().setMessages({message(MessageRole::user, "q")});
    QTest::keyClick(f.view.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(!f.state().showExportPicker());  // no assistant message: nothing
    const ChatMessage older = message(MessageRole::assistant, "older");
    const ChatMessage newer = message(MessageRole::assistant, "newer");
    f.vm->chat().setMessages({older, newer, message(MessageRole::system, "note")});
    QTest::keyClick(f.view.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(f.state().showExportPicker());
    QCOMPARE(f.state().exportMessage()->text, QStringLiteral("newer"));
    QVERIFY(f.view->openSheet());
    f.view->openSheet()->reject();
    f.activate();
    QVERIFY(!f.state().showExportPicker());

    QTest::keyClick(f.view.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(f.vm->agentVM().orchestratedMode());
    QVERIFY(!f.vm->agentVM().autoRoute());
    f.vm->agentVM().setAutoRoute(true);
    QTest::keyClick(f.view.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!f.vm->agentVM().orchestratedMode());
    QVERIFY(f.vm->agentVM().autoRoute());  // turning it off leaves routing alone

    QTest::keyClick(f.view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(f.state().showOutputSearch());
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::output);
    QTest::keyClick(f.view.get(), Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::terminal);
    const ExecutionProfile profile = f.vm->executionProfile();
    QTest::keyClick(f.view.get(), Qt::Key_Slash, Qt::ControlModifier);
    QCOMPARE(f.vm->executionProfile(), profile);  // no developer interface: no switch

    // While the terminal's input has the focus, Ctrl chords are the shell's.
    TerminalInputView* input = f.view->findChild<TerminalInputView*>();
    QVERIFY(input);
    QStringList written;
    if (!input->ptyWriter) input->ptyWriter = [&](const QString& s) { written << s; };
    input->setFocus();
    f.settle();
    f.vm->chat().setMessages({message(MessageRole::user, "keep")});
    QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(f.vm->chat().messages().size(), 1);
    QTest::keyClick(input, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!f.vm->agentVM().orchestratedMode());
    // Elsewhere Ctrl+K clears the chat, and only the chat.
    f.state().setMainTab(ContentViewMainTab::output);
    f.settle();
    f.vm->chat().setDraftTask(QStringLiteral("draft"));
    f.vm->setTaskQueue({makeTask(TaskState::queued, QStringLiteral("q"))});
    QTest::keyClick(f.view.get(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(f.vm->chat().messages().size(), 0);
    QCOMPARE(f.vm->chat().draftTask(), QStringLiteral("draft"));
    QCOMPARE(f.vm->taskQueue().size(), 1);
  }

  // Ctrl+Shift+/ toggles the shortcuts sheet in each form a keyboard layout
  // delivers it: as typed, as Ctrl+? and, under X11, as Ctrl+Shift+?.
  void shortcutsSheetKeyForms_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("ctrl shift slash") << int(Qt::Key_Slash) << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("ctrl question") << int(Qt::Key_Question) << int(Qt::ControlModifier);
    QTest::newRow("ctrl shift question") << int(Qt::Key_Question) << int(Qt::ControlModifier | Qt::ShiftModifier);
  }
  void shortcutsSheetKeyForms() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Fixture f;
    QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(f.state().showShortcutsOverlay());
    QVERIFY(f.view->openSheet());
    QCOMPARE(f.view->openSheet()->objectName(), QStringLiteral("ShortcutsSheetView"));
    f.view->openSheet()->reject();
    f.activate();
    QVERIFY(!f.state().showShortcutsOverlay());
  }

  void sendStopAndRetryGoToTheViewModel() {
    Fixture f;
    QStringList calls;
    f.view->commands().sendTask = [&] { calls << "send"; };
    f.view->commands().cancelSend = [&] { calls << "cancel"; };
    f.view->commands().retryFailedTask = [&](QUuid) { calls << "retry"; };
    QTest::keyClick(f.view.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(f.view.get(), Qt::Key_Period, Qt::ControlModifier);
    TaskItem failed = makeTask(TaskState::failed, QStringLiteral("f"));
    f.vm->setTaskQueue({failed});
    f.settle();
    f.view->queueSection()->rows().first()->retryButton()->click();
    QCOMPARE(calls, QStringList({"send", "cancel", "retry"}));
    // The application binds every entry to the view model.
    WindowCommands bound;
    bindViewModelCommands(bound, f.vm.get());
    QVERIFY(bound.sendTask && bound.cancelSend && bound.retryFailedTask && bound.exportDiagnostics &&
            bound.refreshDetectedProjects && bound.setExecutionProfile);
  }

  void agentDigitsFollowTheList() {
    Fixture f;
    QList<LocalAgent> agents;
    for (int i = 0; i < 11; ++i) {
      LocalAgent a;
      a.id = QStringLiteral("custom-%1").arg(i);
      a.name = QStringLiteral("Agent %1").arg(i);
      a.binary = QStringLiteral("tool%1").arg(i);
      a.arguments = {QStringLiteral("{task}")};
      agents.append(a);
    }
    f.vm->agentVM().setLocalAgents(agents);
    f.settle();
    int digits = 0;
    for (const auto& e : f.view->shortcuts()->entries())
      if (e.command == ContentViewKeyboardShortcuts::Command::selectAgent) ++digits;
    QCOMPARE(digits, 9);
    QTest::keyClick(f.view.get(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(f.vm->agentVM().selectedAgent()->id, QStringLiteral("custom-2"));
  }

  void clearAllAsksFirst() {
    Fixture f;
    f.vm->setTaskQueue({makeTask(TaskState::done, "a"), makeTask(TaskState::queued, "b")});
    f.settle();
    f.state().setShowClearAllAlert(true);
    auto* alert = qobject_cast<QMessageBox*>(f.view->openSheet());
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Все задачи будут удалены."));
    alert->reject();  // "Отмена"
    f.settle();
    QCOMPARE(f.vm->taskQueue().size(), 2);
    QVERIFY(!f.state().showClearAllAlert());
    f.state().setShowClearAllAlert(true);
    alert = qobject_cast<QMessageBox*>(f.view->openSheet());
    for (QAbstractButton* b : alert->buttons())
      if (b->text() == QStringLiteral("Удалить")) b->click();
    f.settle();
    QVERIFY(f.vm->taskQueue().isEmpty());
    QVERIFY(!f.view->queueSection()->isVisible());
  }

  void installedCliAgentIsAddedAfterLeavingTheTerminal() {
    Fixture f;
    QStringList looked;
    f.view->resolveExecutable = [&](const QString& name) -> std::optional<QString> {
      looked << name;
      return name == QStringLiteral("mytool") ? std::optional<QString>(QStringLiteral("/usr/bin/mytool"))
                                              : std::nullopt;
    };
    const int before = int(f.vm->agentStore().agents().size());
    CLIAgentTemplate t{QStringLiteral("t"), QStringLiteral("My Tool"), QStringLiteral("mytool"),
                       QStringLiteral("terminal"), Qt::red, QStringLiteral("d"), QString()};
    f.state().setCliSelectedAgent(t);
    f.state().setMainTab(ContentViewMainTab::terminal);
    f.clock.advance(1000);
    QVERIFY(looked.isEmpty());  // entering the terminal checks nothing
    f.state().setMainTab(ContentViewMainTab::chat);
    f.state().setMainTab(ContentViewMainTab::output);  // two checks, one agent
    f.clock.advance(499);
    QCOMPARE(int(f.vm->agentStore().agents().size()), before);
    f.clock.advance(1);
    QCOMPARE(int(f.vm->agentStore().agents().size()), before + 1);
    const LocalAgent added = f.vm->agentStore().agents().last();
    QVERIFY(QRegularExpression(QStringLiteral("^custom-mytool-[0-9A-F]{8}$")).match(added.id).hasMatch());
    QVERIFY(!f.state().cliSelectedAgent());

    t.binary = QStringLiteral("missing");
    f.state().setCliSelectedAgent(t);
    f.state().setMainTab(ContentViewMainTab::git);
    f.clock.advance(500);
    QCOMPARE(int(f.vm->agentStore().agents().size()), before + 1);
    QVERIFY(!f.state().cliSelectedAgent());
  }

  // The artifacts tab lists the tasks' artifacts; the filter chosen there
  // is still chosen when the user comes back to the tab.
  void artifactsTabKeepsItsFilter() {
    Fixture f;
    TaskItem task = makeTask(TaskState::done, QStringLiteral("build"));
    TaskArtifact command;
    command.kind = ArtifactKind::command;
    command.title = QStringLiteral("Run");
    command.content = QStringLiteral("make test");
    TaskArtifact note;
    note.kind = ArtifactKind::note;
    note.title = QStringLiteral("Note");
    note.content = QStringLiteral("remember");
    task.artifacts = {command, note};
    f.vm->setTaskQueue({task});
    f.vm->refreshArtifactCenterItems();
    f.state().setMainTab(ContentViewMainTab::files);
    f.settle();
    auto* tab = qobject_cast<ArtifactsTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(tab);
    QCOMPARE(tab->rows().size(), 2);
    tab->setArtifactFilter(ArtifactCenterFilter::command);
    QCOMPARE(tab->rows().size(), 1);

    f.state().setMainTab(ContentViewMainTab::chat);
    f.state().setMainTab(ContentViewMainTab::files);
    f.settle();
    tab = qobject_cast<ArtifactsTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(tab);
    QCOMPARE(tab->artifactFilter(), ArtifactCenterFilter::command);
    QCOMPARE(tab->rows().size(), 1);
  }

  // On the chat tab Ctrl+F opens the chat's own search with the focus in
  // its field, and Esc there closes it as its close button does.
  void ctrlFOpensTheChatSearch() {
    Fixture f;
    f.vm->chat().setMessages({message(MessageRole::user, "first"), message(MessageRole::assistant, "second")});
    f.state().setMainTab(ContentViewMainTab::chat);
    f.settle();
    auto* chat = qobject_cast<ChatTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(chat);
    QTest::keyClick(f.view.get(), Qt::Key_F, Qt::ControlModifier);
    f.settle();
    QVERIFY(chat->isSearchOpen());
    QVERIFY(!f.state().showOutputSearch());
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(field && chat->isAncestorOf(field));
    QTest::keyClicks(field, QStringLiteral("sec"));
    QCOMPARE(chat->searchText(), QStringLiteral("sec"));
    // The list follows once the search, off the window's thread, answers.
    QTRY_COMPARE(chat->visibleBubbles().size(), 1);
    // Again: still open, the focus back in the field.
    f.view->setFocus();
    QTest::keyClick(f.view.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(chat->isSearchOpen());
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!chat->isSearchOpen());
    QCOMPARE(chat->searchText(), QString());
    QCOMPARE(chat->visibleBubbles().size(), 2);
  }

  // On the output tab Ctrl+F opens the output's search with the focus in its
  // field, so what is typed next is the query.
  void ctrlFOpensTheOutputSearchWithTheFocus() {
    Fixture f;
    QCOMPARE(f.state().mainTab(), ContentViewMainTab::output);
    auto* output = qobject_cast<OutputTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(output);
    f.view->setFocus();
    QTest::keyClick(f.view.get(), Qt::Key_F, Qt::ControlModifier);
    f.settle();
    QVERIFY(f.state().showOutputSearch());
    QVERIFY(output->searchBar() && output->searchBar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), output->searchBar()->field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tick"));
    QCOMPARE(f.state().outputSearchText(), QStringLiteral("tick"));
  }

  // The sidebar's small output pane, at the window's smallest and default
  // size, in both languages: whatever it shows (the welcome screen, the start
  // screen, a finished task's output), no text in it runs past the side of
  // the view it scrolls in, and none is narrower than its text needs.
  void miniOutputShowsItsTextsWhole_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("content");
    for (const QSize size : {QSize(SkeletonWindow::kMinimumWidth, SkeletonWindow::kMinimumHeight),
                             QSize(SkeletonWindow::kDefaultWidth, SkeletonWindow::kDefaultHeight)})
      for (const bool english : {false, true})
        for (const char* content : {"welcome", "start", "output"})
          QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3 %4").arg(size.width()).arg(size.height())
                                       .arg(english ? QStringLiteral("en") : QStringLiteral("ru"))
                                       .arg(QString::fromLatin1(content))))
              << size << english << QString::fromLatin1(content);
  }
  void miniOutputShowsItsTextsWhole() {
    QFETCH(QSize, size);
    QFETCH(bool, english);
    QFETCH(QString, content);
    Fixture f;
    f.vm->setAppLanguage(english ? AppLanguage::en : AppLanguage::ru);
    f.vm->agentVM().setApiAgents({});
    f.vm->agentVM().setLocalAgents(content == QLatin1String("welcome") ? QList<LocalAgent>{}
                                                                       : LocalAgent::builtInAgents());
    if (content == QLatin1String("output")) {
      TaskItem t = makeTask(TaskState::done, QStringLiteral("Проверь проект и поправь вёрстку шапки"));
      t.finishedAt = t.createdAt.addSecs(42);
      t.outputPreview = QStringLiteral("Готово! Я проверил проект и нашёл несколько мест, которые стоит поправить.\n\n"
                                       "Second paragraph: the quick brown fox jumps over the lazy dog ✅\n");
      f.vm->setTaskQueue({t});
    }
    f.view->resize(size);
    f.state().setMainTab(ContentViewMainTab::preview);
    f.settle();
    SidebarMiniOutputView* mini = f.view->miniOutput();
    QVERIFY(mini && mini->isVisible());
    auto* output = mini->findChild<OutputTabView*>();
    QVERIFY(output);
    const OutputTabView::Content shown = content == QLatin1String("welcome") ? OutputTabView::Content::welcome
                                         : content == QLatin1String("start") ? OutputTabView::Content::start
                                                                             : OutputTabView::Content::tasks;
    QCOMPARE(output->content(), shown);
    f.settle();

    QStringList cut;
    int texts = 0;
    for (QWidget* w : output->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      auto* label = qobject_cast<QLabel*>(w);
      auto* button = qobject_cast<QAbstractButton*>(w);
      const QString text = label ? label->text() : button ? button->text() : QString();
      if (text.isEmpty() || (label && !label->pixmap().isNull())) continue;
      ++texts;
      // Inside every view it scrolls in, across.
      for (QWidget* up = w->parentWidget(); up && up != mini; up = up->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(up);
        if (!scroll) continue;
        const QRect at(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        if (at.left() < 0 || at.right() >= scroll->viewport()->width())
          cut << QStringLiteral("%1 at %2..%3 of %4").arg(text).arg(at.left()).arg(at.right())
                     .arg(scroll->viewport()->width());
      }
      // As wide (and, wrapped, as high) as its text needs. The task line of a
      // card's header is cut at its end by design.
      if (label && label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
      if (label && label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height())
          cut << QStringLiteral("%1: %2 high of %3").arg(text).arg(label->height())
                     .arg(label->heightForWidth(label->width()));
      } else if (w->width() < w->sizeHint().width()) {
        cut << QStringLiteral("%1: %2 wide of %3").arg(text).arg(w->width()).arg(w->sizeHint().width());
      }
    }
    QVERIFY(texts > 0);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
  }

  // Escape in the output's search bar closes it as Ctrl+F does (the query
  // kept for the next opening), whatever else in the window listens for
  // Escape, and hands the focus back to where it was before the bar took it,
  // or to the output view when it came from nowhere. Outside the bar Escape
  // goes where it went before, open bar or not.
  void escapeClosesTheOutputSearch_data() {
    QTest::addColumn<bool>("fromComposer");
    QTest::newRow("opened from the composer") << true;
    QTest::newRow("opened with no focus") << false;
  }
  void escapeClosesTheOutputSearch() {
    QFETCH(bool, fromComposer);
    Fixture f;
    auto* output = qobject_cast<OutputTabView*>(f.view->mainPanel()->tabContent());
    QVERIFY(output);
    int elsewhere = 0;  // another listener for Escape, window-wide
    auto* other = new QShortcut(QKeySequence(Qt::Key_Escape), f.view.get());
    connect(other, &QShortcut::activated, this, [&elsewhere] { ++elsewhere; });
    auto* editor = f.view->findChild<SendOnEnterTextView*>();
    QVERIFY(editor);
    if (fromComposer) {
      editor->setFocus();
      QCOMPARE(QApplication::focusWidget(), editor);
    } else if (QApplication::focusWidget()) {
      QApplication::focusWidget()->clearFocus();
    }
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : f.view.get();
    QTest::keyClick(keys, Qt::Key_F, Qt::ControlModifier);
    f.settle();
    OutputSearchBar* bar = output->searchBar();
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->field());
    QTest::keyClicks(bar->field(), QStringLiteral("tick"));
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    f.settle();
    QVERIFY(!f.state().showOutputSearch());
    QVERIFY(!bar->isVisible());
    QCOMPARE(f.state().outputSearchText(), QStringLiteral("tick"));
    QCOMPARE(elsewhere, 0);
    QWidget* focus = QApplication::focusWidget();
    if (fromComposer) {
      QCOMPARE(focus, editor);
    } else {
      QVERIFY(qobject_cast<QScrollArea*>(focus) && output->isAncestorOf(focus));
      QCOMPARE(output->verticalScrollBar()->parentWidget()->parentWidget(), focus);
    }

    // Reopened, the query is back; Escape on the bar's buttons closes it too.
    QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
    f.settle();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->field()->text(), QStringLiteral("tick"));
    QTest::keyClick(bar->field(), Qt::Key_Tab);
    QVERIFY(bar->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(QApplication::focusWidget() != bar->field());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    f.settle();
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(elsewhere, 0);

    // Outside the bar, Escape reaches the other listener, bar open or not,
    // and leaves an open bar open.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(elsewhere, 1);
    f.state().setShowOutputSearch(true);
    f.settle();
    QVERIFY(bar->isVisible());
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(elsewhere, 2);
    QVERIFY(bar->isVisible());
  }

  // While a flow runs, its floating log leaves the composer free: its
  // buttons ("New session" among them) and its field stay uncovered, in
  // both languages and at the window's smallest size.
  void flowLogLeavesTheComposerFree_data() {
    QTest::addColumn<AppLanguage>("language");
    QTest::addColumn<QSize>("size");
    QTest::newRow("English") << AppLanguage::en << QSize(1280, 820);
    QTest::newRow("Russian, smallest window") << AppLanguage::ru << QSize(1080, 720);
  }
  void flowLogLeavesTheComposerFree() {
    QFETCH(AppLanguage, language);
    QFETCH(QSize, size);
    Fixture f;
    f.vm->setAppLanguage(language);
    f.view->resize(size);
    TeamFlowManager& flow = f.vm->teamFlowManager();
    TeamFlowNode node;
    node.id = newUuid();
    node.agent = TeamFlowAgent::local(LocalAgent::builtInAgents().first());
    flow.setTeamFlowNodes({node});
    flow.setTeamFlowStartNodeID(node.id);
    flow.setIsRunningFlow(true);
    flow.setFlowStepLog({FlowStepEntry{newUuid(), node.id, node.agent.localAgent()->name, QStringLiteral("Plan"),
                                       QString(), false}});
    f.settle();
    auto* log = f.view->findChild<FlowExecutionLog*>();
    QVERIFY(log);
    QTRY_VERIFY(log->isVisible());
    const auto inView = [&](const QWidget* w) { return QRect(w->mapTo(f.view.get(), QPoint()), w->size()); };
    const QRect panel = inView(log);
    QVERIFY(f.view->rect().contains(panel));
    const QWidget* composer = f.view->findChild<ResizableComposerWrapper*>();
    QVERIFY(composer);
    QVERIFY(!panel.intersects(inView(composer)));
    const QString newSession = bilingual(language, QStringLiteral("New session"), QStringLiteral("Новая сессия"));
    const QAbstractButton* button = nullptr;
    for (const QAbstractButton* b : composer->findChildren<QAbstractButton*>())
      if (b->accessibleName() == newSession) button = b;
    QVERIFY(button && button->isVisible());
    QVERIFY(!panel.intersects(inView(button)));
  }

  // Texts name the Ctrl key, and no view stands in for a later one by
  // showing the user its type name.
  void textsNameCtrlAndNoTypeNames() {
    Fixture f;
    f.vm->setAppLanguage(AppLanguage::en);
    f.state().setMainTab(ContentViewMainTab::chat);
    f.settle();
    const QRegularExpression typeName(QStringLiteral("^[A-Z][a-z]+(?:[A-Z][a-z]+)+$"));
    QStringList shown;
    for (QLabel* label : f.view->findChildren<QLabel*>())
      if (label->isVisibleTo(f.view.get()) && !label->text().isEmpty()) shown << label->text();
    QVERIFY(shown.contains(QStringLiteral("Ctrl+Enter — send")));
    for (const QString& text : shown) {
      QVERIFY2(!text.contains(QChar(0x2318)), qPrintable(text));
      QVERIFY2(!typeName.match(text).hasMatch(), qPrintable(text));
    }
    // The sheets of later parts carry their own titles meanwhile.
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::ru}) {
      for (WindowSheet sheet : {WindowSheet::shortcuts, WindowSheet::exportPicker, WindowSheet::flowBuilder,
                                WindowSheet::createAgent}) {
        std::unique_ptr<QDialog> dialog(makeWindowSheet(sheet, f.vm.get(), lang, f.view.get()));
        QVERIFY2(!dialog->windowTitle().isEmpty() && !typeName.match(dialog->windowTitle()).hasMatch(),
                 qPrintable(dialog->windowTitle()));
      }
    }
    std::unique_ptr<QDialog> shortcuts(makeWindowSheet(WindowSheet::shortcuts, f.vm.get(), AppLanguage::ru, f.view.get()));
    QCOMPARE(shortcuts->windowTitle(), QStringLiteral("Горячие клавиши"));
  }

  void promptEditorOpensWithItsTitle() {
    Fixture f;
    f.view->openPrompt(QStringLiteral("local:builtin-claude"), QStringLiteral("Instructions: Claude"));
    QVERIFY(f.state().isPromptOpen());
    QCOMPARE(f.view->openSheet()->objectName(), QStringLiteral("PromptEditorSheetView"));
    QCOMPARE(f.view->openSheet()->windowTitle(), QStringLiteral("Instructions: Claude"));
    f.view->openSheet()->reject();
    f.settle();
    QVERIFY(!f.state().isPromptOpen());
  }

  // The sidebar's persistent agents ask the window for their two sheets; the
  // detail sheet shows the agent tapped, and closing it clears the selection.
  void persistentAgentSheets() {
    Fixture f;
    auto* panel = f.view->findChild<PersistentAgentsPanel*>();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    panel->createButton()->click();
    QVERIFY(f.state().showCreateAgentSheet());
    QCOMPARE(f.view->openSheet()->objectName(), QStringLiteral("AgentConfigSheet"));
    QCOMPARE(f.view->openSheet()->windowModality(), Qt::WindowModal);
    f.view->openSheet()->reject();
    f.settle();
    QVERIFY(!f.state().showCreateAgentSheet());

    PersistentAgentConfig agent;
    agent.id = newUuid();
    agent.name = QStringLiteral("Наблюдатель");
    agent.role = QStringLiteral("watch");
    f.vm->persistentAgentManager().setPersistentAgents({agent});
    f.settle();
    PersistentAgentRow* row = panel->row(agent.id);
    QVERIFY(row && row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() / 2));
    QCOMPARE(f.state().selectedAgentDetail(), std::optional<QUuid>(agent.id));
    auto* detail = qobject_cast<AgentDetailView*>(f.view->openSheet());
    QVERIFY(detail);
    QCOMPARE(detail->agent(), agent);
    detail->closeButton()->click();
    f.settle();
    QVERIFY(!f.state().selectedAgentDetail());
  }
};

QTEST_MAIN(ContentViewTest)
#include "tst_content_view.moc"
