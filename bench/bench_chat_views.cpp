// The chat and output tabs under load: a long reply streamed into a large
// conversation, typing a search over it, and the output tab during a long
// run with its search open.
#include "artifacts/streaming_manager.h"
#include "bench.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/output_logic.h"
#include "ui/chat/output_tab_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace korvantis;
using korvantis::bench::Figures;
using korvantis::bench::printSpread;
using korvantis::bench::report;

namespace {

QList<ChatMessage> conversation(int count) {
  QList<ChatMessage> all;
  all.reserve(count);
  for (int i = 0; i < count; ++i) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Codex") : QStringLiteral("You");
    m.text = QStringLiteral("Message %1: please refactor the parser module and keep the tests green. ").arg(i)
                 .repeated(1 + i % 4);
    m.timestamp = QDateTime::currentDateTimeUtc();
    all << m;
  }
  return all;
}

// About 200 KB of Markdown with 20 fenced code blocks.
QString longReply() {
  QString text;
  for (int block = 0; block < 20; ++block) {
    for (int p = 0; p < 40; ++p)
      text += QStringLiteral("Paragraph %1.%2 explains the change in plain words, step by step.\n").arg(block).arg(p);
    text += QStringLiteral("```cpp\n");
    for (int line = 0; line < 60; ++line)
      text += QStringLiteral("int value%1 = compute(%1, \"text\");  // line\n").arg(line);
    text += QStringLiteral("```\n");
  }
  return text.left(200 * 1024);
}

// The chat tab on screen over a conversation of 5,000 messages.
struct LargeChat {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  ChatTabView tab{(vm.chat().setMessages(conversation(5000)), vm), false, {}};
  LargeChat() {
    tab.resize(900, 700);
    tab.show();
    QApplication::processEvents();
  }
};

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

}  // namespace

// A 200 KB reply arrives in 1 KB pieces while the chat tab shows a chat of
// 5,000 messages: the cost per piece stays flat (late pieces against early
// ones) and no step passes a frame.
KORVANTIS_BENCH(chat_streaming) {
  LargeChat chat;
  AppViewModel& vm = chat.vm;
  ChatMessage reply;
  reply.id = QUuid::createUuid();
  reply.role = MessageRole::assistant;
  reply.author = QStringLiteral("Codex");
  reply.timestamp = QDateTime::currentDateTimeUtc();
  vm.setIsSending(true);
  vm.chat().appendMessage(reply);
  QApplication::processEvents();
  const QString text = longReply();
  QList<double> steps;
  for (qsizetype at = 0; at < text.size(); at += 1024) {
    QElapsedTimer timer;
    timer.start();
    vm.chat().appendToMessageText(reply.id, text.mid(at, 1024));
    QApplication::processEvents();
    steps << msSince(timer);
  }
  const int n = int(std::min<qsizetype>(20, steps.size() / 4));
  const Figures early = bench::figuresOf(steps.mid(1, n));
  const Figures late = bench::figuresOf(steps.mid(steps.size() - n));
  printSpread("per chunk (late vs early)", late, early);
  report(QStringLiteral("chat_streaming per-chunk growth"), late.median, early.median, QStringLiteral("ms"), 2.0);
  const double longest = *std::max_element(steps.begin(), steps.end());
  report(QStringLiteral("chat_streaming longest step"), longest, 16.0, QStringLiteral("ms"), 1.0);
}

// Typing a 6-character query over 5,000 messages, one key at a time: each
// keystroke against one case-insensitive indexOf pass over every text.
KORVANTIS_BENCH(chat_search_typing) {
  LargeChat chat;
  AppViewModel& vm = chat.vm;
  ChatTabView& tab = chat.tab;
  const QString query = QStringLiteral("REFACX");
  QList<double> keystrokes;
  QList<double> passes;
  for (int round = 0; round < 5; ++round) {
    tab.closeSearch();
    tab.toggleSearch();
    QApplication::processEvents();
    for (int i = 1; i <= query.size(); ++i) {
      QElapsedTimer timer;
      timer.start();
      tab.setSearchText(query.left(i));
      QApplication::processEvents();
      keystrokes << msSince(timer);
      timer.restart();
      int found = 0;
      for (const ChatMessage& m : vm.chat().messages())
        if (m.text.indexOf(query.left(i), 0, Qt::CaseInsensitive) >= 0) ++found;
      passes << msSince(timer);
      if (found < 0) std::printf("%d", found);
    }
  }
  const Figures subject = bench::figuresOf(keystrokes);
  const Figures baseline = bench::figuresOf(passes);
  printSpread("per keystroke", subject, baseline);
  report(QStringLiteral("chat_search_typing per keystroke"), subject.median, baseline.median, QStringLiteral("ms"), 3.0);
}

// The output tab while 1 MB streams at 100 pieces a second (10 ms apart on
// the injected clock) with 60 finished tasks above and the search open.
KORVANTIS_BENCH(output_streaming) {
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  ManualClock clock;
  LocalAgent agent = LocalAgent::builtInAgents().first();
  QList<TaskItem> queue;
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = QUuid::createUuid();
    t.text = QStringLiteral("task %1").arg(i);
    t.agent = agent;
    t.state = TaskState::done;
    t.outputPreview = QStringLiteral("Output line of task %1 with some words in it.\n").arg(i).repeated(40);
    queue << t;
  }
  TaskItem live;
  live.id = QUuid::createUuid();
  live.agent = agent;
  live.state = TaskState::running;
  queue.prepend(live);
  vm.setTaskQueue(queue);
  vm.setLiveTaskID(live.id);
  vm.setIsSending(true);
  OutputSearchState search;
  search.setOpen(true);
  search.setText(QStringLiteral("error"));
  OutputTabView tab(vm, false, search, clock);
  tab.resize(900, 700);
  tab.show();
  QApplication::processEvents();

  // Whole sentences, as a build log prints them; no line is a wrapped one.
  const QString line = QStringLiteral("Compiling module %1: ok, no error found in this unit.\n");
  QString output;
  QList<double> steps;
  QList<double> appends;
  int n = 0;
  while (output.size() < 1024 * 1024) {
    QString chunk;
    while (chunk.size() < 1024) chunk += line.arg(n++);
    QElapsedTimer timer;
    timer.start();
    output += chunk;
    appends << msSince(timer);
    timer.restart();
    // As the streaming manager keeps it: the last 18000 characters, and the
    // display copy taken from them.
    vm.streaming().setLiveOutput(output.right(StreamingManager::kLiveOutputCharacterLimit));
    vm.streaming().updateCachedLiveOutput();
    clock.advance(10);
    QApplication::processEvents();
    steps << msSince(timer);
  }
  const Figures subject = bench::figuresOf(steps);
  printSpread("per chunk", subject, bench::figuresOf(appends));
  report(QStringLiteral("output_streaming longest step"), subject.max, 16.0, QStringLiteral("ms"), 1.0);
}
