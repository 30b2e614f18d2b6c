// chat_large's Chat -> Output part: the whole window over a session of
// twenty finished tasks whose replies are 1 MB each (their requests and
// replies in the chat, their outputs in the task queue), Chat -> Output
// against the same session of twenty 20 kB replies: the main thread's
// longest wait (goal: 100 ms) and when the output's text shows; once with
// the tasks there when the chat was put in front, once with the tasks
// coming (finished) while it was.
#include "agents/agent_store.h"
#include "base/ids.h"
#include "bench.h"
#include "bench_chat_output_switch.h"
#include "fake_agent_home.h"
#include "main_tab_switch.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/chat/output_tab_view.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>

namespace korvantis::bench {

namespace {

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

ChatMessage message(MessageRole role, const QString& text, const QDateTime& at) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.author = role == MessageRole::user ? QStringLiteral("Вы") : QStringLiteral("Claude");
  m.text = text;
  m.timestamp = at;
  return m;
}

constexpr int kTasks = 20;

// The window over twenty finished tasks whose replies are `kb` kB each, the
// Output tab in front.
struct TaskWindow : WholeWindow {
  QStringList replies;
  QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);

  explicit TaskWindow(qsizetype kb) {
    QList<ChatMessage> chat;
    for (int i = 0; i < kTasks; ++i) {
      // Each reply its own, as each task's is.
      replies << QString::fromUtf8(makeMarkdownReply(kb * 1024)) + QStringLiteral("\nЗадача %1 готова.\n").arg(i);
      const QDateTime at = start.addSecs(60 * i);
      chat << message(MessageRole::user, QStringLiteral("Сделай обзор модуля %1").arg(i), at)
           << message(MessageRole::assistant, replies.last(), at.addSecs(30));
    }
    vm.chat().setMessages(chat);
    const QList<TaskItem> queue = tasks();
    vm.setTaskQueue(queue);
    vm.setSelectedTaskID(queue.first().id);
    open();
    spin(3000);
  }

  // The twenty tasks, finished, newest first, each time with new ids.
  QList<TaskItem> tasks() const {
    QList<TaskItem> queue;
    for (int i = 0; i < kTasks; ++i) {
      const QDateTime at = start.addSecs(60 * i);
      TaskItem task;
      task.id = newUuid();
      task.text = QStringLiteral("Сделай обзор модуля %1").arg(i);
      task.agent = LocalAgent::builtInAgents().first();
      task.createdAt = at;
      task.startedAt = at;
      task.finishedAt = at.addSecs(30);
      task.state = TaskState::done;
      task.progress = 1;
      task.statusDetail = taskStateRawValue(TaskState::done);
      task.outputPreview = replies[i];
      queue.prepend(task);
    }
    return queue;
  }

  // With the chat in front, the queue emptied and the twenty tasks put back
  // anew, as if they had run meanwhile.
  void tasksCameWhileInChat() {
    content->state()->setMainTab(ContentViewMainTab::chat);
    spin(1000);
    vm.setTaskQueue({});
    spin(300);
    const QList<TaskItem> queue = tasks();
    vm.setTaskQueue(queue);
    vm.setSelectedTaskID(queue.first().id);
    spin(1500);
  }

  // The Output tab in front, if it is.
  OutputTabView* output() const {
    for (OutputTabView* tab : content->findChildren<OutputTabView*>())
      if (tab->isVisible() && tab->objectName() == QLatin1String("OutputTabView") &&
          tab->cardTaskIDs().size() > 0 && tab->window() == window.get())
        return tab;
    return nullptr;
  }

  // Whether the Output tab in front shows a text of a card in its view.
  bool outputShown() const {
    OutputTabView* tab = output();
    if (!tab) return false;
    QScrollArea* scroll = tab->findChild<QScrollArea*>();
    return scroll && textInView(scroll->viewport());
  }

  using Switch = TabSwitch;
  // Puts `tab` in front and watches the main thread for 1.5 s (and until
  // the output shows, at most 3 s).
  Switch switchTo(ContentViewMainTab tab) {
    std::function<bool()> shown;
    if (tab == ContentViewMainTab::output) shown = [this] { return outputShown(); };
    return switchMainTab(*content->state(), tab, shown);
  }
};

}  // namespace

void reportChatToOutput() {
  constexpr qsizetype kLargeKb = 1024, kSmallKb = 20;
  QElapsedTimer made;
  made.start();
  TaskWindow large(kLargeKb);
  TaskWindow small(kSmallKb);
  std::printf("  the windows of twenty 1 MB and twenty 20 kB tasks are ready after %.1f s\n", made.elapsed() / 1000.0);
  // Two cases: the tasks were there when the chat was put in front, and
  // they came (finished) while it was.
  struct Case {
    QString name;
    QList<double> waits, smallWaits, ratios, shown;
    int notShown = 0;
  };
  Case plain{QStringLiteral("Chat -> Output")}, came{QStringLiteral("Chat -> Output, the tasks came while in Chat")};
  const auto measure = [&](Case& c) {
    const TaskWindow::Switch l = large.switchTo(ContentViewMainTab::output);
    const TaskWindow::Switch s = small.switchTo(ContentViewMainTab::output);
    c.waits << l.waitMs;
    c.smallWaits << s.waitMs;
    c.ratios << l.waitMs / std::max(s.waitMs, 1.0);
    c.shown << (l.shownAfterMs < 0 ? 3000.0 : l.shownAfterMs);
    if (l.shownAfterMs < 0) ++c.notShown;
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
      std::printf("    %s: waited at most %.1f ms (small %.1f; the main thread's own time %.1f and %.1f ms), shown "
                  "after %.0f ms\n",
                  qPrintable(c.name), l.waitMs, s.waitMs, l.cpuMs, s.cpuMs, l.shownAfterMs);
  };
  for (int round = 0; round < kMinRounds; ++round) {
    large.switchTo(ContentViewMainTab::chat);
    small.switchTo(ContentViewMainTab::chat);
    measure(plain);
    large.tasksCameWhileInChat();
    small.tasksCameWhileInChat();
    measure(came);
  }
  for (const Case& c : {plain, came}) {
    report(QStringLiteral("chat_large: longest wait switching %1, twenty 1 MB tasks against twenty 20 kB").arg(c.name),
           Pair{figuresOf(c.waits), figuresOf(c.smallWaits), figuresOf(c.ratios)}, QStringLiteral("ms"), 2.0,
           QStringLiteral("twenty tasks of short replies"));
    report(QStringLiteral("chat_large: longest wait switching %1 (twenty 1 MB tasks) against the goal").arg(c.name),
           figuresOf(c.waits).max, 100.0, QStringLiteral("ms"), 1.0);
    const Figures seen = figuresOf(c.shown);
    std::printf("chat_large: after %s (twenty 1 MB tasks) the output's text shows after %.0f ms (%.0f-%.0f); "
                "not within 3 s: %d%s\n",
                qPrintable(c.name), seen.median, seen.min, seen.max, c.notShown, c.notShown ? " MISSED" : "");
  }
}

}  // namespace korvantis::bench
