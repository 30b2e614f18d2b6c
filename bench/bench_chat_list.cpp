// The chat tab at size, on screen (offscreen platform):
// chat_load_earlier: a session of 4,001 short messages, "load more" pressed
//   80 times (until all are loaded), in rounds of a fresh tab each: the 80th
//   press against the first (the main thread's time for the press and the
//   paint that follows), and the memory the tab takes per message loaded.
// chat_huge_replies: a chat of five replies of 20 MB (bench::makeMarkdownReply)
//   scrolled to ten places of its range, in rounds, against the same chat
//   of five replies of 20 kB scrolled to the same places: the main thread's
//   longest wait after each move, and whether the text in sight is written
//   and shown within two frames (33 ms). KORVANTIS_HUGE_REPLY_KB sets the
//   size of the long replies.
// chat_large: a chat of five replies of 22 MB (about 110 MB): "EPSILON"
//   typed into its search a key at a time, then Enter three times, against
//   the same chat of five replies of 20 kB: the main thread's longest wait
//   (goal: 50 ms while typing), when the count shows, and when the hit is
//   marked in sight; and, in the whole window, Output -> Chat and back:
//   the main thread's longest wait (goal: 100 ms) and when the chat's text
//   shows; then Chat -> Output over twenty tasks of 1 MB replies against
//   twenty of 20 kB (bench_chat_output_switch.cpp).
#include "agents/agent_store.h"
#include "artifacts/markdown_text_view.h"
#include "base/ids.h"
#include "base/memory.h"
#include "bench.h"
#include "bench_chat_output_switch.h"
#include "fake_agent_home.h"
#include "main_tab_switch.h"
#include "main_thread_steps.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/common/lazy_column.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/chat/message_bubble.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>

using namespace korvantis;

namespace {

ChatMessage message(MessageRole role, const QString& text) {
  ChatMessage m;
  m.id = newUuid();
  m.role = role;
  m.author = role == MessageRole::user ? QStringLiteral("Вы") : QStringLiteral("Claude");
  m.text = text;
  m.timestamp = QDateTime::currentDateTimeUtc();
  return m;
}

// Runs the event loop for `ms`, deleting what was left for deletion.
void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The main thread's time for `step` and the turns it leaves to the event
// loop, until nothing is left (at most a second).
double timedTurns(const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

KORVANTIS_BENCH(chat_load_earlier) {
  test::TempHome home;
  AppViewModel vm(std::make_unique<AgentStore>());
  constexpr int kMessages = 4001;
  QList<ChatMessage> all;
  for (int i = 0; i < kMessages; ++i)
    all << message(i % 2 ? MessageRole::assistant : MessageRole::user,
                   QStringLiteral("Сообщение %1: проверь сборку и тесты, check the build 🚀").arg(i));
  vm.chat().setMessages(all);
  QList<double> first, last, ratios, perMessageKB;
  int presses = 0;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    ChatTabView tab(vm, false, {});
    tab.resize(900, 700);
    tab.show();
    spin(300);
    const double before = bench::residentMb();
    QList<double> times;
    while (tab.showsLoadMore()) times << timedTurns([&] { tab.loadMore(); });
    spin(300);
    const double after = bench::residentMb();
    presses = int(times.size());
    first << times.first();
    last << times.last();
    ratios << times.last() / times.first();
    perMessageKB << (after - before) * 1024.0 / (kMessages - ChatPaging::kPageSize);
    std::printf("  round %d: %d presses, the first %.2f ms, the last %.2f ms; RSS %.1f -> %.1f MB; %lld bubbles\n",
                round, presses, times.first(), times.last(), before, after,
                qlonglong(tab.findChildren<MessageBubble*>().size()));
    std::fflush(stdout);
  }
  bench::Pair pair{bench::figuresOf(last), bench::figuresOf(first), bench::figuresOf(ratios)};
  bench::report(QStringLiteral("chat_load_earlier: press %1 against press 1 (%2 messages)").arg(presses).arg(kMessages),
                pair, QStringLiteral("ms"), 1.5, QStringLiteral("the first press, same round"));
  const bench::Figures memory = bench::figuresOf(perMessageKB);
  bench::report(QStringLiteral("chat_load_earlier: memory per message loaded (median of rounds, %1-%2)")
                    .arg(memory.min, 0, 'f', 2)
                    .arg(memory.max, 0, 'f', 2),
                memory.median, 2.0, QStringLiteral("kB"), 1.0);
}

namespace {

// A request for a review before each reply.
QList<ChatMessage> reviewChat(const QStringList& replies) {
  QList<ChatMessage> all;
  for (int i = 0; i < replies.size(); ++i) {
    all << message(MessageRole::user, QStringLiteral("Сделай обзор модуля %1").arg(i));
    all << message(MessageRole::assistant, replies[i]);
  }
  return all;
}

// A chat of five replies of `kb` kB each (and their requests) on screen.
struct ReplyChat {
  test::TempHome home;
  AppViewModel vm{std::make_unique<AgentStore>()};
  std::unique_ptr<ChatTabView> tab;
  explicit ReplyChat(const QString& reply) : ReplyChat(QStringList(QList<QString>(5, reply))) {}
  explicit ReplyChat(const QStringList& replies) {
    vm.chat().setMessages(reviewChat(replies));
    tab = std::make_unique<ChatTabView>(vm, false, ChatTabView::Actions{});
    tab->resize(1000, 720);
    tab->show();
    // Until the replies are parsed (each bubble shows the text it holds)
    // and the column is as tall as they make it.
    const auto parsed = [&] {
      for (MessageBubble* bubble : tab->visibleBubbles())
        if (bubble->textView()->text().size() != bubble->text().size()) return false;
      return true;
    };
    qint64 height = -1;
    for (int still = 0; still < 3;) {
      spin(300);
      const qint64 now = tab->listView()->contentHeight();
      still = now == height && parsed() ? still + 1 : 0;
      height = now;
    }
  }

  // Whether the text in sight is shown: a prose section in the view with its
  // document written, or a code card built, at the view's middle.
  bool textShown() const {
    LazyColumn* list = tab->listView();
    const int middle = list->viewport()->height() / 2;
    for (QWidget* w : list->viewport()->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
      if (r.top() > middle || r.bottom() < middle) continue;
      if (auto* prose = qobject_cast<QTextEdit*>(w); prose && !prose->document()->isEmpty()) return true;
      if (w->inherits("korvantis::SmartCodeBlock") && w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() > 0)
        return true;
    }
    return false;
  }

  struct Move {
    double waitMs = 0;
    double shownAfterMs = -1;  // -1: not within the second after
  };
  // Moves the bar to `place` of its range and watches the main thread for a
  // second.
  Move moveTo(double place) {
    QScrollBar* bar = tab->listView()->verticalScrollBar();
    Move move;
    std::optional<bench::MainThreadSteps> steps(std::in_place);
    QElapsedTimer timer;
    QTimer::singleShot(0, [&] {
      timer.start();
      bar->setValue(int(std::lround(place * bar->maximum())));
    });
    QElapsedTimer whole;
    whole.start();
    while (whole.elapsed() < 1000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (move.shownAfterMs < 0 && timer.isValid() && textShown()) move.shownAfterMs = timer.nsecsElapsed() / 1e6;
    }
    move.waitMs = steps->longestMs();
    return move;
  }
};

}  // namespace

KORVANTIS_BENCH(chat_huge_replies) {
  const int kb = qEnvironmentVariableIntValue("KORVANTIS_HUGE_REPLY_KB") > 0
                     ? qEnvironmentVariableIntValue("KORVANTIS_HUGE_REPLY_KB")
                     : 20 * 1024;
  const QString longReply = QString::fromUtf8(bench::makeMarkdownReply(qsizetype(kb) * 1024));
  const QString shortReply = QString::fromUtf8(bench::makeMarkdownReply(20 * 1024));
  QElapsedTimer made;
  made.start();
  ReplyChat huge(longReply);
  std::printf("  the chat of five %d kB replies is ready after %.1f s, %.0f MB resident, %lld pixels tall\n", kb,
              made.elapsed() / 1000.0, bench::residentMb(), qlonglong(huge.tab->listView()->contentHeight()));
  ReplyChat small(shortReply);
  QList<double> hugeWaits, smallWaits, ratios;
  int shownInTwoFrames = 0, places = 0;
  double latestShown = 0;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    for (int k = 0; k < 10; ++k) {
      const double place = 0.05 + 0.1 * ((k * 3 + round) % 10);  // ten places, in another order each round
      // The two chats take turns going first.
      ReplyChat::Move hh, s;
      if (round % 2) {
        s = small.moveTo(place);
        hh = huge.moveTo(place);
      } else {
        hh = huge.moveTo(place);
        s = small.moveTo(place);
      }
      hugeWaits << hh.waitMs;
      smallWaits << s.waitMs;
      ratios << hh.waitMs / std::max(s.waitMs, 1.0);
      ++places;
      if (hh.shownAfterMs >= 0 && hh.shownAfterMs <= 33) ++shownInTwoFrames;
      latestShown = std::max(latestShown, hh.shownAfterMs < 0 ? 1000.0 : hh.shownAfterMs);
      if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
        std::printf("    round %d, at %.2f: wait %.1f ms (small chat %.1f ms), text shown after %.1f ms\n", round,
                    place, hh.waitMs, s.waitMs, hh.shownAfterMs);
    }
  }
  bench::Pair pair{bench::figuresOf(hugeWaits), bench::figuresOf(smallWaits), bench::figuresOf(ratios)};
  bench::report(QStringLiteral("chat_huge_replies: longest wait after a move, five %1 kB replies against five of 20 kB")
                    .arg(kb),
                pair, QStringLiteral("ms"), 2.0, QStringLiteral("the chat of short replies, same places"));
  bench::report(QStringLiteral("chat_huge_replies: longest wait after a move against a frame"),
                bench::figuresOf(hugeWaits).max, 16.0, QStringLiteral("ms"), 1.0);
  std::printf("chat_huge_replies: text shown within two frames at %d of %d places (goal: all); the latest after %.1f ms\n",
              shownInTwoFrames, places, latestShown);
}

namespace {

// Five replies of `kb` kB, the word "EPSILON" in the middle of the third
// and near the end of the fifth.
QStringList epsilonReplies(qsizetype kb) {
  const QString reply = QString::fromUtf8(bench::makeMarkdownReply(kb * 1024));
  QStringList replies(5, reply);
  const auto put = [](QString& text, double place) {
    const qsizetype at = text.indexOf(QLatin1Char('\n'), qsizetype(place * text.size()));
    text.insert(at + 1, QStringLiteral("Найдено: EPSILON, the constant the parser keeps.\n\n"));
  };
  put(replies[2], 0.5);
  put(replies[4], 0.9);
  return replies;
}

struct Typing {
  double longestWaitMs = 0;
  double countAfterMs = -1;  // after the last key; -1: not within 20 s
};

// "EPSILON" typed into the chat's search a key every 120 ms; the main
// thread's longest wait from the first key until the count is shown.
Typing typeQuery(ChatTabView& tab) {
  const QString query = QStringLiteral("EPSILON");
  tab.closeSearch();
  spin(100);
  tab.toggleSearch();
  spin(100);
  Typing typing;
  bench::MainThreadSteps steps;
  QElapsedTimer sinceLast;
  for (int i = 1; i <= query.size(); ++i) {
    tab.setSearchText(query.left(i));
    sinceLast.start();
    if (i < query.size()) spin(120);
  }
  while (sinceLast.elapsed() < 20000 && tab.answeredSearchText() != query) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (tab.answeredSearchText() == query) typing.countAfterMs = sinceLast.nsecsElapsed() / 1e6;
  spin(200);
  typing.longestWaitMs = steps.longestMs();
  return typing;
}

struct Enter {
  double longestWaitMs = 0;
  double inSightAfterMs = -1;  // the hit marked in sight; -1: not within 10 s
};

// Whether a marked occurrence lies in the list's viewport.
bool markInSight(ChatTabView& tab) {
  LazyColumn* list = tab.listView();
  for (QTextEdit* prose : list->viewport()->findChildren<QTextEdit*>()) {
    if (!prose->isVisible()) continue;
    for (const QTextEdit::ExtraSelection& mark : prose->extraSelections()) {
      if (!mark.cursor.hasSelection()) continue;
      QTextCursor start = mark.cursor;
      start.setPosition(mark.cursor.selectionStart());
      const QRect r = prose->cursorRect(start).translated(prose->viewport()->mapTo(list->viewport(), QPoint(0, 0)));
      if (list->viewport()->rect().contains(r)) return true;
    }
  }
  return false;
}

// Enter in the search: the main thread's longest wait until the hit is
// marked in sight, and when it is.
Enter pressEnter(ChatTabView& tab) {
  Enter enter;
  const QString before = tab.hitKey() + QString::number(tab.hitOffset());
  bench::MainThreadSteps steps;
  QElapsedTimer timer;
  timer.start();
  tab.goToNextHit(true);
  while (timer.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (tab.hitKey() + QString::number(tab.hitOffset()) != before && markInSight(tab)) {
      enter.inSightAfterMs = timer.nsecsElapsed() / 1e6;
      break;
    }
  }
  spin(200);
  enter.longestWaitMs = steps.longestMs();
  return enter;
}

// The whole window over a chat of `replies`, the Output tab in front.
struct WindowChat : bench::WholeWindow {
  explicit WindowChat(const QStringList& replies) {
    vm.chat().setMessages(reviewChat(replies));
    open();
    spin(1500);
  }

  ChatTabView* chat() const { return content->findChild<ChatTabView*>(); }

  // Whether the chat in front shows text in its view.
  bool chatShown() const {
    ChatTabView* tab = chat();
    if (!tab || !tab->isVisible()) return false;
    return bench::textInView(tab->listView()->viewport());
  }

  using Switch = bench::TabSwitch;
  // Puts `tab` in front and watches the main thread for 1.5 s (and until
  // the chat shows, at most 3 s).
  Switch switchTo(ContentViewMainTab tab) {
    std::function<bool()> shown;
    if (tab == ContentViewMainTab::chat) shown = [this] { return chatShown(); };
    return bench::switchMainTab(*content->state(), tab, shown);
  }
};

}  // namespace

// The chat at 110 MB (five replies of 22 MB): typing a word into its
// search, against the same chat of five replies of 20 kB. Goals: no wait
// over 50 ms while typing, the count shown once the search is done.
KORVANTIS_BENCH(chat_large) {
  tuneAllocator();  // as the program's main() does
  const qsizetype kb = qEnvironmentVariableIntValue("KORVANTIS_HUGE_REPLY_KB") > 0
                           ? qEnvironmentVariableIntValue("KORVANTIS_HUGE_REPLY_KB")
                           : 22 * 1024;
  QElapsedTimer made;
  made.start();
  ReplyChat huge(epsilonReplies(kb));
  std::printf("  the chat of five %lld kB replies is ready after %.1f s, %.0f MB resident\n", qlonglong(kb),
              made.elapsed() / 1000.0, bench::residentMb());
  ReplyChat small(epsilonReplies(20));
  QList<double> hugeWaits, smallWaits, ratios, countAfter;
  QList<double> enterWaits, enterSmallWaits, enterRatios, enterInSight;
  int enterMissed = 0;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    const Typing h = typeQuery(*huge.tab);
    const Typing s = typeQuery(*small.tab);
    // Enter three times: the two hits and round to the first again.
    for (int press = 0; press < 3; ++press) {
      const Enter eh = pressEnter(*huge.tab);
      const Enter es = pressEnter(*small.tab);
      enterWaits << eh.longestWaitMs;
      enterSmallWaits << es.longestWaitMs;
      enterRatios << eh.longestWaitMs / std::max(es.longestWaitMs, 1.0);
      enterInSight << (eh.inSightAfterMs < 0 ? 10000.0 : eh.inSightAfterMs);
      if (eh.inSightAfterMs < 0) ++enterMissed;
    }
    hugeWaits << h.longestWaitMs;
    smallWaits << s.longestWaitMs;
    ratios << h.longestWaitMs / std::max(s.longestWaitMs, 1.0);
    countAfter << (h.countAfterMs < 0 ? 20000.0 : h.countAfterMs);
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
      std::printf("    round %d: typing waited at most %.1f ms (small chat %.1f ms), the count after %.0f ms, %s\n",
                  round, h.longestWaitMs, s.longestWaitMs, h.countAfterMs, qPrintable(huge.tab->matchCountText()));
  }
  bench::Pair typing{bench::figuresOf(hugeWaits), bench::figuresOf(smallWaits), bench::figuresOf(ratios)};
  bench::report(QStringLiteral("chat_large: longest wait while typing a word into the search, 110 MB against 200 kB"),
                typing, QStringLiteral("ms"), 2.0, QStringLiteral("the chat of short replies, same word"));
  bench::report(QStringLiteral("chat_large: longest wait while typing against the goal"),
                bench::figuresOf(hugeWaits).max, 50.0, QStringLiteral("ms"), 1.0);
  bench::Pair enter{bench::figuresOf(enterWaits), bench::figuresOf(enterSmallWaits), bench::figuresOf(enterRatios)};
  bench::report(QStringLiteral("chat_large: longest wait after Enter in the search, 110 MB against 200 kB"), enter,
                QStringLiteral("ms"), 2.0, QStringLiteral("the chat of short replies, same hits"));
  const bench::Figures inSight = bench::figuresOf(enterInSight);
  std::printf("chat_large: after Enter the hit marked in sight after %.0f ms (%.0f-%.0f); not within 10 s: %d%s\n",
              inSight.median, inSight.min, inSight.max, enterMissed, enterMissed ? " MISSED" : "");
  // Output -> Chat and back in the whole window, the replies' views made
  // anew at each switch as the window does.
  huge.tab.reset();
  small.tab.reset();
  {
    WindowChat hugeWindow(epsilonReplies(kb));
    WindowChat smallWindow(epsilonReplies(20));
    QList<double> toChat, toChatSmall, toChatRatio, back, backSmall, backRatio, shown;
    int notShown = 0;
    for (int round = 0; round < bench::kMinRounds; ++round) {
      const WindowChat::Switch h = hugeWindow.switchTo(ContentViewMainTab::chat);
      const WindowChat::Switch s = smallWindow.switchTo(ContentViewMainTab::chat);
      const WindowChat::Switch hb = hugeWindow.switchTo(ContentViewMainTab::output);
      const WindowChat::Switch sb = smallWindow.switchTo(ContentViewMainTab::output);
      toChat << h.waitMs;
      toChatSmall << s.waitMs;
      toChatRatio << h.waitMs / std::max(s.waitMs, 1.0);
      back << hb.waitMs;
      backSmall << sb.waitMs;
      backRatio << hb.waitMs / std::max(sb.waitMs, 1.0);
      shown << (h.shownAfterMs < 0 ? 3000.0 : h.shownAfterMs);
      if (h.shownAfterMs < 0) ++notShown;
      if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
        std::printf("    round %d: Output -> Chat waited at most %.1f ms (small %.1f), shown after %.0f ms; back %.1f ms\n",
                    round, h.waitMs, s.waitMs, h.shownAfterMs, hb.waitMs);
    }
    bench::report(QStringLiteral("chat_large: longest wait switching Output -> Chat, 110 MB against 200 kB"),
                  bench::Pair{bench::figuresOf(toChat), bench::figuresOf(toChatSmall), bench::figuresOf(toChatRatio)},
                  QStringLiteral("ms"), 2.0, QStringLiteral("the chat of short replies"));
    bench::report(QStringLiteral("chat_large: longest wait switching Output -> Chat against the goal"),
                  bench::figuresOf(toChat).max, 100.0, QStringLiteral("ms"), 1.0);
    bench::report(QStringLiteral("chat_large: longest wait switching Chat -> Output, 110 MB against 200 kB"),
                  bench::Pair{bench::figuresOf(back), bench::figuresOf(backSmall), bench::figuresOf(backRatio)},
                  QStringLiteral("ms"), 2.0, QStringLiteral("the chat of short replies"));
    bench::report(QStringLiteral("chat_large: longest wait switching Chat -> Output against the goal"),
                  bench::figuresOf(back).max, 100.0, QStringLiteral("ms"), 1.0);
    const bench::Figures seen = bench::figuresOf(shown);
    std::printf("chat_large: after Output -> Chat the chat's text shows after %.0f ms (%.0f-%.0f); not within 3 s: %d%s\n",
                seen.median, seen.min, seen.max, notShown, notShown ? " MISSED" : "");
  }
  const bench::Figures after = bench::figuresOf(countAfter);
  std::printf("chat_large: the count shown %.0f ms (%.0f-%.0f) after the last key\n", after.median, after.min,
              after.max);
  bench::reportChatToOutput();
}
