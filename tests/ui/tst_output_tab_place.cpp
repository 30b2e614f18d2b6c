// The output tab keeps its place while another tab is in front: left in the
// middle of its cards, it comes back with the same card at the same place;
// left at its end, it comes back at its end, with what ended meanwhile.
#include "agents/agent_store.h"
#include "base/clock.h"
#include "orchestration/app_view_model.h"
#include "support/stand_in_web_pages.h"
#include "support/temp_home.h"
#include "ui/chat/output_tab_view.h"
#include "ui/chat/output_task_card.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_main_panel.h"
#include "ui/window/content_view_state.h"
#include "window_test_tasks.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvantis;

namespace {

TaskItem finished(int i) {
  TaskItem task = test::windowTask(TaskState::done, QStringLiteral("задача %1").arg(i));
  task.createdAt = QDateTime::currentDateTimeUtc().addSecs(i - 100);
  QString output;
  for (int line = 0; line < 30; ++line) output += QStringLiteral("Задача %1, строка %2 вывода.\n\n").arg(i).arg(line);
  task.outputPreview = output;
  return task;
}

// The window over twenty finished tasks, the output tab in front.
struct Window {
  test::StandInWebPages webPages;
  test::TempHome home;
  ManualClock clock;
  AppViewModel vm{std::make_unique<AgentStore>()};
  std::unique_ptr<ContentView> view;
  QList<TaskItem> queue;  // newest first

  Window() {
    for (int i = 0; i < 20; ++i) queue.prepend(finished(i));
    vm.setTaskQueue(queue);
    view = std::make_unique<ContentView>(&vm, &clock);
    view->resize(1280, 820);
    view->show();
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      clock.advance(200);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  OutputTabView* output() const { return qobject_cast<OutputTabView*>(view->mainPanel()->tabContent()); }
  void switchTo(ContentViewMainTab tab) {
    view->state()->setMainTab(tab);
    settle();
  }

  // The card at the top of the view and how far above the view's top it
  // begins.
  struct Place {
    QUuid task;
    int above = 0;
    bool operator==(const Place&) const = default;
  };
  Place topCard() const {
    QWidget* viewport = output()->findChild<QScrollArea*>()->viewport();
    Place place;
    int best = INT_MAX;
    for (OutputTaskCard* card : output()->findChildren<OutputTaskCard*>()) {
      if (!card->isVisible()) continue;
      const int y = card->mapTo(viewport, QPoint(0, 0)).y();
      if (y > 0 || y + card->height() <= 0 || -y >= best) continue;
      best = -y;
      place = {card->task().id, -y};
    }
    return place;
  }
};

}  // namespace

class OutputTabPlaceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aTabSwitchKeepsThePlace_data() {
    QTest::addColumn<int>("awayTab");
    QTest::newRow("chat") << int(ContentViewMainTab::chat);
    QTest::newRow("artifacts") << int(ContentViewMainTab::files);
    QTest::newRow("history") << int(ContentViewMainTab::history);
  }

  void aTabSwitchKeepsThePlace() {
    QFETCH(int, awayTab);
    const auto away = ContentViewMainTab(awayTab);
    Window w;
    QVERIFY(w.output());
    QScrollBar* bar = w.output()->verticalScrollBar();
    QVERIFY2(bar->maximum() > 4 * bar->pageStep(), qPrintable(QString::number(bar->maximum())));
    QCOMPARE(bar->value(), bar->maximum());

    // In the middle of its cards, in the middle of one.
    bar->setValue(bar->maximum() / 2);
    w.settle();
    const Window::Place middle = w.topCard();
    QVERIFY(!middle.task.isNull());
    w.switchTo(away);
    w.switchTo(ContentViewMainTab::output);
    QCOMPARE(w.topCard(), middle);

    // At its end: still there when back, though more ended meanwhile.
    bar = w.output()->verticalScrollBar();
    bar->setValue(bar->maximum());
    w.settle();
    w.switchTo(away);
    const TaskItem late = finished(20);
    w.queue.prepend(late);
    w.vm.setTaskQueue(w.queue);
    w.settle();
    w.switchTo(ContentViewMainTab::output);
    bar = w.output()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(w.output()->cardTaskIDs().last(), late.id);
  }
};

QTEST_MAIN(OutputTabPlaceTest)
#include "tst_output_tab_place.moc"
