// Big replies through the whole window, in this process: the main window on
// screen (offscreen platform) with the chat tab in front, a fake `claude`
// first on PATH writing a reply of KORVANTIS_REPLY_KB kB (default 1024:
// ANSI colours, carriage-return lines, Cyrillic, emoji, code fences, diffs)
// at once, each task sent as the composer sends it.
//
// reply_window_steps: the longest main-thread step (a probe timer asking to
// run every millisecond) at send, while the reply drains and when the task
// ends, against one frame (16 ms); and agent exit -> task done against 1 s.
// reply_window_memory: in a fresh child, the resident memory after
// KORVANTIS_REPLIES replies (default 5) against the idle window plus 3 × the
// text the replies keep (each reply twice: the chat message and the task's
// output, as UTF-16).
// KORVANTIS_REPLY_TAB=output puts the output tab in front instead of the chat.
// chat_stream_reuse: one view model (manual clock) and the chat tab take
// four streams of 5,000 pieces one after the other: the last against the
// first.
#include "agents/agent_store.h"
#include "artifacts/streaming_manager.h"
#include "base/memory.h"
#include "bench.h"
#include "fake_agent_home.h"
#include "main_thread_steps.h"
#include "model/chat_view_model.h"
#include "model/local_agent.h"
#include "orchestration/app_view_model.h"
#include "process/service_provider.h"
#include "support/temp_home.h"
#include "ui/chat/chat_tab_view.h"
#include "ui/window/appearance.h"
#include "ui/window/content_view.h"
#include "ui/window/content_view_state.h"
#include "ui/window/skeleton_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <ctime>

using namespace korvantis;

namespace {

// With KORVANTIS_STEP_LOG set, the start of each phase on CLOCK_MONOTONIC,
// to match the steps with a profile.
void logPhase(const char* name) {
  if (!std::getenv("KORVANTIS_STEP_LOG")) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(stderr, "PHASE %s %.6f\n", name, double(t.tv_sec) + t.tv_nsec / 1e9);
}

int envInt(const char* name, int fallback) {
  const int value = qEnvironmentVariableIntValue(name);
  return value > 0 ? value : fallback;
}

// Runs the events for `ms`, and deletes what was left for deletion, as the
// program's event loop does (a bare processEvents() outside exec() never
// does: a tab view replaced by another would stay alive and keep working).
void turn() {
  QApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) turn();
}

bool outputInFront() { return qgetenv("KORVANTIS_REPLY_TAB") == "output"; }

// The window with a fake agent, in a home of its own.
struct ReplyWindow {
  test::TempHome home;
  QString fakes = home.path() + QStringLiteral("/bin");
  QString replyFile = home.path() + QStringLiteral("/reply.txt");
  QString exitFile = home.path() + QStringLiteral("/exit.ms");
  QByteArray oldPath = qgetenv("PATH");
  std::unique_ptr<AppViewModel> vm;
  std::unique_ptr<SkeletonWindow> window;
  ContentView* content = nullptr;
  qsizetype replyBytes = 0;

  explicit ReplyWindow(qsizetype bytes) : replyBytes(bytes) {
    bench::prepareClaudeHome(home);
    QFile reply(replyFile);
    reply.open(QIODevice::WriteOnly);
    reply.write(bench::makeReply(bytes));
    reply.close();
    bench::writeFakeClaude(fakes, "cat \"" + replyFile.toUtf8() + "\"\n"
                                  "date +%s%3N > \"" + exitFile.toUtf8() + ".tmp\" && mv \"" + exitFile.toUtf8() +
                                  ".tmp\" \"" + exitFile.toUtf8() + "\"\n");
    qputenv("PATH", fakes.toUtf8() + ':' + oldPath);
    applyDarkAppearance(*qApp);
    vm = std::make_unique<AppViewModel>(ServiceProvider::live());
    window = std::make_unique<SkeletonWindow>();
    content = new ContentView(vm.get());
    window->setMainArea(content);
    window->resize(1280, 820);
    window->show();
    spin(1500);
    content->state()->setMainTab(outputInFront() ? ContentViewMainTab::output : ContentViewMainTab::chat);
    spin(300);
  }
  ~ReplyWindow() {
    window.reset();
    vm.reset();
    qputenv("PATH", oldPath);
  }

  bool taskDone() const {
    const QList<TaskItem>& queue = vm->taskQueue();
    return !queue.isEmpty() && (queue.first().state == TaskState::done || queue.first().state == TaskState::failed);
  }

  struct Round {
    double sendCallMs = 0, sendStepMs = 0, drainStepMs = 0, endStepMs = 0, doneAfterExitMs = 0;
    // The main thread's own CPU time in its longest stretch of each phase.
    double sendCpuMs = 0, drainCpuMs = 0, endCpuMs = 0;
  };

  // Sends one task and waits for its end.
  Round send(int index) {
    Round round;
    QFile::remove(exitFile);
    vm->chat().setDraftTask(QStringLiteral("review task %1").arg(index));
    spin(400);  // the draft's own debounced work
    std::optional<bench::MainThreadSteps> steps(std::in_place);
    QElapsedTimer timer;
    timer.start();
    logPhase("send");
    vm->sendTask();
    round.sendCallMs = timer.nsecsElapsed() / 1e6;
    // Send: until the first piece of the reply shows.
    while (!vm->streaming().liveOutput().size() && timer.elapsed() < 30000)
      turn();
    round.sendStepMs = std::max(round.sendCallMs, steps->longestMs());
    round.sendCpuMs = steps->longestCpuMs();
    steps.emplace();
    logPhase("drain");
    // Drain: until the agent has exited and the drain has handed everything out.
    while (!QFile::exists(exitFile) && timer.elapsed() < 600000) turn();
    const std::optional<QUuid> message = vm->liveMessageID();
    while (message && vm->streaming().isDraining(*message) && timer.elapsed() < 600000) turn();
    round.drainStepMs = steps->longestMs();
    round.drainCpuMs = steps->longestCpuMs();
    steps.emplace();
    logPhase("end");
    while (!taskDone() && timer.elapsed() < 600000) turn();
    QFile exited(exitFile);
    exited.open(QIODevice::ReadOnly);
    round.doneAfterExitMs = double(QDateTime::currentMSecsSinceEpoch() - exited.readAll().trimmed().toLongLong());
    spin(500);
    logPhase("idle");
    round.endStepMs = steps->longestMs();
    round.endCpuMs = steps->longestCpuMs();
    return round;
  }
};

}  // namespace

KORVANTIS_BENCH(reply_window_steps) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty()) return;
  tuneAllocator();  // as the program's main() does: a long text grows in pages of its own
  const int kb = envInt("KORVANTIS_REPLY_KB", 1024);
  ReplyWindow w(qsizetype(kb) * 1024);
  QList<double> send, drain, end, done;
  for (int i = 0; i < bench::kMinRounds; ++i) {
    const ReplyWindow::Round r = w.send(i);
    std::printf("  round %d: send call %.1f ms, send %.1f ms, drain %.1f ms, end %.1f ms; done %.0f ms after exit"
                " (main thread's own CPU: send %.1f, drain %.1f, end %.1f ms)\n",
                i, r.sendCallMs, r.sendStepMs, r.drainStepMs, r.endStepMs, r.doneAfterExitMs, r.sendCpuMs,
                r.drainCpuMs, r.endCpuMs);
    std::fflush(stdout);
    send << r.sendStepMs;
    drain << r.drainStepMs;
    end << r.endStepMs;
    done << r.doneAfterExitMs;
  }
  const auto against = [](const QList<double>& values, double goal) {
    bench::Pair pair;
    pair.subject = bench::figuresOf(values);
    pair.baseline = {goal, goal, goal};
    pair.ratio = {pair.subject.median / goal, pair.subject.min / goal, pair.subject.max / goal};
    return pair;
  };
  const QString name =
      QStringLiteral("reply_window %1 kB, %2 tab: ").arg(kb).arg(outputInFront() ? QStringLiteral("output") : QStringLiteral("chat"));
  bench::report(name + QStringLiteral("longest step at send"), against(send, 16), QStringLiteral("ms"), 1.0,
                QStringLiteral("one frame, 16 ms"));
  bench::report(name + QStringLiteral("longest step while draining"), against(drain, 16), QStringLiteral("ms"), 1.0,
                QStringLiteral("one frame, 16 ms"));
  bench::report(name + QStringLiteral("longest step at the end"), against(end, 16), QStringLiteral("ms"), 1.0,
                QStringLiteral("one frame, 16 ms"));
  bench::report(name + QStringLiteral("agent exit -> task done"), against(done, 1000), QStringLiteral("ms"), 1.0,
                QStringLiteral("the 1 s goal"));
}

KORVANTIS_BENCH(reply_window_memory) {
  if (qgetenv("KORVANTIS_BENCH_CHILD").isEmpty()) {
    // A fresh child, so that the figures are not those of the benchmarks run
    // before in this process.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANTIS_BENCH_CHILD"), QStringLiteral("reply_window_memory"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reply_window_memory")});
    child.waitForFinished(-1);
    return;
  }
  if (qgetenv("KORVANTIS_BENCH_CHILD") != "reply_window_memory") return;
  tuneAllocator();  // as the program's main() does
  const int kb = envInt("KORVANTIS_REPLY_KB", 1024);
  const int replies = envInt("KORVANTIS_REPLIES", 5);
  ReplyWindow w(qsizetype(kb) * 1024);
  spin(1000);
  const double idle = bench::residentMb();
  for (int i = 0; i < replies; ++i) {
    w.send(i);
    std::printf("  after reply %d: %.1f MB\n", i + 1, bench::residentMb());
    std::fflush(stdout);
  }
  spin(2000);
  const double after = bench::residentMb();
  // What a trim of the whole heap would still give back (the program does
  // not trim: see base/memory.h).
  malloc_trim(0);
  std::printf("  after a trim of the heap: %.1f MB\n", bench::residentMb());
  const double keptMB = replies * 2.0 * w.replyBytes * 2 / 1048576.0;
  std::printf("reply_window_memory: idle %.1f MB, after %d replies of %d kB %.1f MB\n", idle, replies, kb, after);
  bench::report(QStringLiteral("reply_window_memory: RSS after %1 replies (against idle + 3 × the text kept)")
                    .arg(replies),
                after, idle + 3 * keptMB, QStringLiteral("MB"), 1.0);
  // Leaves with everything still allocated, for a heap profiler to list.
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_EXIT_NOW")) std::_Exit(0);
}

// Streams of 5,000 pieces one after the other into one view model with the
// chat tab on screen; each stream as long as the first.
KORVANTIS_BENCH(chat_stream_reuse) {
  test::TempHome home;
  ManualClock clock;
  AppViewModelEnvironment environment;
  environment.restoreSession = false;
  environment.clock = &clock;
  environment.isApplicationActive = [] { return true; };
  AppViewModel vm(ServiceProvider::live(), environment);
  std::unique_ptr<ChatTabView> tab;
  if (!qEnvironmentVariableIsSet("KORVANTIS_NO_TAB")) {
    tab = std::make_unique<ChatTabView>(vm, false, ChatTabView::Actions{}, clock);
    tab->resize(900, 700);
    tab->show();
  }
  QApplication::processEvents();
  QList<double> streams;
  const int count = envInt("KORVANTIS_STREAMS", 4);
  const QString filler(envInt("KORVANTIS_PIECE_CHARS", 24), QLatin1Char('x'));
  for (int s = 0; s < count; ++s) {
    ChatMessage user;
    user.id = QUuid::createUuid();
    user.role = MessageRole::user;
    user.author = QStringLiteral("You");
    user.text = QStringLiteral("task %1").arg(s);
    vm.chat().appendMessage(user);
    ChatMessage reply;
    reply.id = QUuid::createUuid();
    reply.role = MessageRole::assistant;
    reply.author = QStringLiteral("Claude");
    vm.chat().appendMessage(reply);
    vm.streaming().beginLiveOutput(QUuid::createUuid(), reply.id);
    QElapsedTimer timer;
    timer.start();
    for (int piece = 0; piece < 5000; ++piece) {
      vm.streaming().appendStreamChunk(reply.id, QStringLiteral("piece %1 ").arg(piece) + filler +
                                                     (piece % 10 == 9 ? QStringLiteral("\n") : QStringLiteral(" ")));
      clock.advance(10);
      QApplication::processEvents();
    }
    while (vm.streaming().isDraining(reply.id)) {
      clock.advance(10);
      QApplication::processEvents();
    }
    vm.streaming().finishStream(reply.id);
    QApplication::processEvents();
    streams << timer.nsecsElapsed() / 1e6;
    std::printf("  stream %d: %.0f ms (objects under the view model %lld, the streaming %lld, the tab %lld; widgets %lld)\n",
                s + 1, streams.last(), qlonglong(vm.findChildren<QObject*>().size()),
                qlonglong(vm.streaming().findChildren<QObject*>().size()),
                qlonglong(tab ? tab->findChildren<QObject*>().size() : 0), qlonglong(QApplication::allWidgets().size()));
    std::fflush(stdout);
  }
  bench::report(QStringLiteral("chat_stream_reuse: last stream against the first"), streams.last(),
                streams.first(), QStringLiteral("ms"), 1.5);
}
