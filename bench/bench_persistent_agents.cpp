// The persistent agents: idle triggers, bursts of file events, the message
// bus, and a long manual API run streaming into a large chat.
#include "agents/provider_hosts.h"
#include "bench.h"
#include "orchestration/app_view_model.h"
#include "persistent/trigger_engine.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace korvantis;
using korvantis::bench::Figures;

namespace {

// CPU time (user and system, ms) and voluntary context switches (each one a
// sleep and a wake-up) of the calling thread.
struct ThreadUsage {
  double cpuMs = 0;
  long wakeUps = 0;
  static ThreadUsage now() {
    struct rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return {u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3,
            u.ru_nvcsw};
  }
  ThreadUsage operator-(const ThreadUsage& o) const { return {cpuMs - o.cpuMs, wakeUps - o.wakeUps}; }
};

// Runs the event loop for `ms` and returns what the main thread spent.
ThreadUsage idleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  const ThreadUsage before = ThreadUsage::now();
  loop.exec();
  return ThreadUsage::now() - before;
}

QCoro::Task<> noHandler(QUuid, QString) { co_return; }

void append(const QString& path) {
  QFile f(path);
  f.open(QIODevice::Append);
  f.write("x\n");
}

// Resident memory now, in bytes.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

// Fifty agents, each with a five-minute timer and a file watch, cost the idle
// program nothing next to none.
KORVANTIS_BENCH(persistent_idle) {
  constexpr int kAgents = 50;
  constexpr int kIdleMs = 20'000;
  QTemporaryDir dir;
  MessageBus bus;
  TriggerEngine engine(bus);
  engine.setHandler(noHandler);
  QList<QUuid> agents;
  for (int i = 0; i < kAgents; ++i) {
    const QString file = dir.filePath(QStringLiteral("watched-%1.txt").arg(i));
    append(file);
    agents << QUuid::createUuid();
  }
  const auto registerAll = [&] {
    for (int i = 0; i < kAgents; ++i)
      engine.registerAgent(agents[i], {AgentTrigger::cron(300, QStringLiteral("5 min")),
                                       AgentTrigger::fileChanged(dir.filePath(QStringLiteral("watched-%1.txt").arg(i)))});
  };
  const auto unregisterAll = [&] {
    for (const QUuid& id : agents) engine.unregisterAgent(id);
  };
  QList<double> cpuRatios, wakeRatios;
  std::vector<double> cpuS, cpuB, wakeS, wakeB;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    ThreadUsage subject, baseline;
    const auto withAgents = [&] {
      registerAll();
      QCoreApplication::processEvents();
      subject = idleFor(kIdleMs);
      unregisterAll();
    };
    const auto without = [&] {
      QCoreApplication::processEvents();
      baseline = idleFor(kIdleMs);
    };
    if (round % 2) {
      without();
      withAgents();
    } else {
      withAgents();
      without();
    }
    std::printf("  round %d: with agents %.3f ms CPU, %ld wake-ups; without %.3f ms CPU, %ld wake-ups\n", round,
                subject.cpuMs, subject.wakeUps, baseline.cpuMs, baseline.wakeUps);
    std::fflush(stdout);
    cpuS.push_back(subject.cpuMs);
    cpuB.push_back(baseline.cpuMs);
    wakeS.push_back(double(subject.wakeUps));
    wakeB.push_back(double(baseline.wakeUps));
    // One added on both sides: an idle loop may not wake at all.
    cpuRatios << (subject.cpuMs + 1) / (baseline.cpuMs + 1);
    wakeRatios << double(subject.wakeUps + 1) / double(baseline.wakeUps + 1);
  }
  const Figures cpu = bench::figuresOf(cpuRatios), wake = bench::figuresOf(wakeRatios);
  bench::printSpread("main-thread CPU over 20 s (ms)", bench::figuresOf(cpuS), bench::figuresOf(cpuB));
  std::printf("  main-thread wake-ups over 20 s: subject median %.0f, baseline median %.0f\n",
              bench::figuresOf(wakeS).median, bench::figuresOf(wakeB).median);
  std::printf("persistent_idle CPU: ratio %.2f (%.2f-%.2f) of (x+1 ms) (goal <= 1.10) %s\n", cpu.median, cpu.min,
              cpu.max, cpu.median <= 1.10 ? "OK" : "MISSED");
  std::printf("persistent_idle wake-ups: ratio %.2f (%.2f-%.2f) of (x+1) (goal <= 1.10) %s\n", wake.median, wake.min,
              wake.max, wake.median <= 1.10 ? "OK" : "MISSED");
  std::fflush(stdout);
}

// 10,000 writes on 10 watched files, made by another thread while the main
// thread takes the events: its time against reading the same events from a
// bare inotify descriptor, and one handler call per file per window.
KORVANTIS_BENCH(persistent_file_burst) {
  constexpr int kFiles = 10;
  constexpr int kWrites = 10'000;
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < kFiles; ++i) {
    files << dir.filePath(QStringLiteral("burst-%1.log").arg(i));
    append(files.last());
  }
  // Writes the burst from a thread of its own; `done` is set at its end.
  const auto burst = [&files](std::atomic<bool>* done) {
    return QThread::create([&files, done] {
      for (int i = 0; i < kWrites; ++i) append(files[i % kFiles]);
      done->store(true);
    });
  };

  int callsPerRound = -1;
  const auto subject = [&]() -> double {
    ManualClock clock;  // the window stays open for the whole burst
    MessageBus bus;
    TriggerEngine engine(bus, clock);
    int calls = 0;
    engine.setHandler([&calls](QUuid, QString) { return (++calls, noHandler({}, {})); });
    for (const QString& file : files) engine.registerAgent(QUuid::createUuid(), {AgentTrigger::fileChanged(file)});
    std::atomic<bool> done{false};
    QThread* writer = burst(&done);
    const ThreadUsage before = ThreadUsage::now();
    writer->start();
    {
      // Like the baseline: wait for events, look at the writer every 5 ms,
      // then take what is left for 20 ms.
      QEventLoop loop;
      QTimer check;
      QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done.load()) loop.quit();
      });
      check.start(5);
      loop.exec();
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    const ThreadUsage spent = ThreadUsage::now() - before;
    writer->wait();
    delete writer;
    clock.advance(TriggerEngine::kFileEventWindowMs);
    callsPerRound = calls;
    return spent.cpuMs;
  };
  const auto baseline = [&]() -> double {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const QString& file : files)
      inotify_add_watch(fd, QFile::encodeName(file).constData(), IN_MODIFY | IN_MOVE_SELF | IN_DELETE_SELF);
    std::atomic<bool> done{false};
    QThread* writer = burst(&done);
    const ThreadUsage before = ThreadUsage::now();
    writer->start();
    alignas(struct inotify_event) char buffer[16384];
    long events = 0;
    const auto drain = [&] {
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n; at += ssize_t(sizeof(struct inotify_event)) + reinterpret_cast<inotify_event*>(buffer + at)->len)
          ++events;
    };
    struct pollfd p {fd, POLLIN, 0};
    while (!done.load()) {
      if (poll(&p, 1, 5) > 0) drain();
    }
    for (int i = 0; i < 20; ++i) {
      if (poll(&p, 1, 1) > 0) drain();
    }
    const ThreadUsage spent = ThreadUsage::now() - before;
    writer->wait();
    delete writer;
    close(fd);
    return spent.cpuMs;
  };
  const bench::Pair pair = bench::measurePairTimed(bench::kMinRounds, subject, baseline);
  bench::report(QStringLiteral("persistent_file_burst main-thread CPU"), pair, QStringLiteral("ms"), 2.0,
                QStringLiteral("a bare inotify descriptor read in a poll loop"));
  std::printf("persistent_file_burst handler calls: %d for %d files in one window (goal %d) %s\n", callsPerRound,
              kFiles, kFiles, callsPerRound == kFiles ? "OK" : "MISSED");
  std::fflush(stdout);
}

namespace {

QCoro::Task<> returnAtOnce(AgentMessage) { co_return; }
QCoro::Task<> returnAtOnceToo() { co_return; }

QCoro::Task<> publishMany(MessageBus* bus, int count) {
  const AgentMessage message{QUuid::createUuid(), QUuid::createUuid(), std::nullopt, AgentMessageType::taskCompleted,
                             QStringLiteral("done"), QDateTime::currentDateTimeUtc()};
  for (int i = 0; i < count; ++i) co_await bus->publish(message);
}

QCoro::Task<> awaitMany(std::function<QCoro::Task<>()> handler, int count) {
  for (int i = 0; i < count; ++i) co_await handler();
}

}  // namespace

// 1,000 broadcasts to 1,000 handlers that return at once, against a plain
// loop awaiting as many handlers; and the resident memory over 100,000
// publishes.
KORVANTIS_BENCH(persistent_bus) {
  constexpr int kHandlers = 1000;
  constexpr int kBroadcasts = 1000;
  MessageBus bus;
  for (int i = 0; i < kHandlers; ++i) bus.subscribe(QUuid::createUuid(), returnAtOnce);
  const std::function<QCoro::Task<>()> handler = returnAtOnceToo;
  const bench::Pair pair = bench::measurePair(
      bench::kMinRounds, [&] { QCoro::waitFor(publishMany(&bus, kBroadcasts)); },
      [&] { QCoro::waitFor(awaitMany(handler, kHandlers * kBroadcasts)); });
  bench::report(QStringLiteral("persistent_bus 1,000 broadcasts to 1,000 handlers"), pair, QStringLiteral("ms"), 1.5,
                QStringLiteral("a plain loop of as many awaits"));

  MessageBus small;
  for (int i = 0; i < 10; ++i) small.subscribe(QUuid::createUuid(), returnAtOnce);
  QCoro::waitFor(publishMany(&small, 1000));  // warm up
  const qint64 before = residentBytes();
  QCoro::waitFor(publishMany(&small, 100'000));
  const qint64 grown = residentBytes() - before;
  std::printf("persistent_bus RSS growth over 100,000 publishes: %.3f MB (goal <= 1 MB) %s\n", grown / 1048576.0,
              grown <= 1048576 ? "OK" : "MISSED");
  std::fflush(stdout);
}

namespace {

// A tool that answers every call at once with 12 KB of text.
class BlobServer : public MCPServer {
 public:
  QList<MCPTool> tools() const override {
    return {MCPTool{QStringLiteral("blob"), QStringLiteral("Returns a large text"), {}}};
  }
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments, CancelToken) const override {
    co_return MCPToolResult{tool, true, QString(12 * 1024, QChar('b'))};
  }
};

QByteArray sse(const QJsonObject& event) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray choice(const QJsonObject& delta, const QString& finish = QString()) {
  QJsonObject c{{"delta", delta}};
  if (!finish.isEmpty()) c.insert("finish_reason", finish);
  return sse({{"choices", QJsonArray{c}}});
}

// One model reply: `pieces` text pieces of six characters sent ten to a
// chunk, then `calls` calls of the blob tool.
test::ScriptedResponse modelReply(int first, int pieces, int calls) {
  test::ScriptedResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.contentLength = true;
  QByteArray chunk;
  for (int i = 0; i < pieces; ++i) {
    chunk += choice({{"content", QStringLiteral("p%1 ").arg(first + i, 4, 10, QChar('0'))}});
    if (i % 10 == 9) {
      r.chunks.append({chunk, 1});
      chunk.clear();
    }
  }
  for (int i = 0; i < calls; ++i) {
    const QJsonObject function{{"name", "blob"}, {"arguments", "{}"}};
    chunk += choice({{"tool_calls", QJsonArray{QJsonObject{{"index", i}, {"id", "x"}, {"function", function}}}}});
  }
  chunk += choice(QJsonObject(), calls ? QStringLiteral("tool_calls") : QStringLiteral("stop"));
  chunk += "data: [DONE]\n\n";
  r.chunks.append({chunk, 1});
  return r;
}

QList<ChatMessage> largeChat(int count) {
  QList<ChatMessage> messages;
  for (int i = 0; i < count; ++i) {
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Claude") : QStringLiteral("You");
    m.text = QStringLiteral("Message %1 about the build and its tests.").arg(i);
    m.timestamp = QDateTime::currentDateTimeUtc();
    messages << m;
  }
  return messages;
}

double threadCpuMs() {
  timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct RunFigures {
  double longestStep = 0;
  double longestCpuStep = 0;
  double firstThousand = 0;
  double lastThousand = 0;
  int pieces = 0;
};

QCoro::Task<> runAndTime(AppViewModel* vm, std::shared_ptr<AgentRuntime> runtime, ApiAgentConfig api,
                         QList<double>* pieceCosts, bool* done) {
  // What the manual run does, with each event's handling timed.
  ChatMessage message;
  message.id = QUuid::createUuid();
  message.role = MessageRole::assistant;
  message.author = runtime->config().name;
  message.text = QStringLiteral("starting...");
  message.timestamp = QDateTime::currentDateTimeUtc();
  const QUuid messageID = message.id;
  vm->postAgentChatMessage(message);
  AgenticLoop::EventCallback onEvent = [vm, messageID, pieceCosts](const LoopEvent& event) {
    QElapsedTimer t;
    t.start();
    vm->formatLoopEvent(event, messageID);
    if (std::holds_alternative<LoopEvent::TextChunk>(event.value)) pieceCosts->append(t.nsecsElapsed() / 1e6);
  };
  co_await runtime->runTask(QStringLiteral("manual"), QStringLiteral("Gather the blobs"), api, onEvent);
  *done = true;
}

// One manual run of 50 iterations (100 pieces and 5 tool calls of 12 KB
// each), then a last reply of 100 pieces.
RunFigures manualRun() {
  constexpr int kIterations = 50;
  constexpr int kPiecesPerReply = 100;
  test::TempHome home;
  QList<test::ScriptedResponse> replies;
  for (int i = 0; i < kIterations; ++i) replies << modelReply(i * kPiecesPerReply, kPiecesPerReply, 5);
  replies << modelReply(kIterations * kPiecesPerReply, kPiecesPerReply, 0);
  // The provider answers from a thread of its own: reading the 3 MB
  // requests is its work, not the program's.
  QThread serverThread;
  serverThread.start();
  QObject inServerThread;
  inServerThread.moveToThread(&serverThread);
  test::ScriptedHttpServer* server = nullptr;
  QMetaObject::invokeMethod(
      &inServerThread,
      [&] {
        server = new test::ScriptedHttpServer;
        server->route(QByteArray(), QStringLiteral("/v1/chat/completions"), replies);
      },
      Qt::BlockingQueuedConnection);
  setProviderBaseUrl(ProviderHost::openai, server->baseUrl());
  const auto stopServer = qScopeGuard([&] {
    QMetaObject::invokeMethod(&inServerThread, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
  });

  AppViewModel vm{std::make_unique<AgentStore>()};
  while (!vm.persistentAgentsStarted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  vm.toolRouter().registerServer(std::make_shared<BlobServer>());
  vm.chat().setMessages(largeChat(2000));
  ApiAgentConfig api;
  api.id = QUuid::createUuid();
  api.provider = ApiProvider::openai;
  api.token = QStringLiteral("bench-token");
  vm.agentVM().setApiAgents({api});
  PersistentAgentConfig agent;
  agent.id = QUuid::createUuid();
  agent.name = QStringLiteral("Collector");
  agent.role = QStringLiteral("Collect");
  agent.backendType = AgentBackendType::api;
  agent.modelID = QStringLiteral("bench-model");
  agent.allowedTools = {QStringLiteral("blob")};
  agent.maxIterationsPerRun = kIterations + 1;
  agent.createdAt = QDateTime::currentDateTimeUtc();
  QCoro::waitFor(vm.addPersistentAgent(agent));

  // A probe every millisecond: the longest gap between two of its calls,
  // less its period, is the longest step the main thread took. Counted in
  // the thread's own CPU time too, which time taken by other programs on a
  // busy machine does not inflate.
  RunFigures figures;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  double lastCpu = threadCpuMs();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = threadCpuMs();
    figures.longestStep = std::max(figures.longestStep, (now - last) / 1e6 - 1.0);
    figures.longestCpuStep = std::max(figures.longestCpuStep, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  });
  probe.start(1);
  QList<double> pieceCosts;
  bool done = false;
  runAndTime(&vm, vm.runtimeManager().runtime(agent.id), api, &pieceCosts, &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  probe.stop();
  figures.pieces = int(pieceCosts.size());
  for (qsizetype i = 0; i < pieceCosts.size(); ++i) {
    if (i < 1000) figures.firstThousand += pieceCosts[i];
    if (i >= pieceCosts.size() - 1000) figures.lastThousand += pieceCosts[i];
  }
  return figures;
}

}  // namespace

// A manual API run streams 5,000 pieces into a chat of 2,000 messages while
// its conversation grows to 50 iterations of five 12 KB tool outputs: no
// main-thread step reaches a frame, and late pieces cost what early ones do.
KORVANTIS_BENCH(persistent_manual_run) {
  QList<double> longest, longestCpu, ratios, first, last;
  int pieces = 0;
  for (int round = 0; round < bench::kMinRounds; ++round) {
    const RunFigures f = manualRun();
    longest << f.longestStep;
    longestCpu << f.longestCpuStep;
    first << f.firstThousand;
    last << f.lastThousand;
    ratios << (f.firstThousand > 0 ? f.lastThousand / f.firstThousand : 0);
    pieces = f.pieces;
  }
  const Figures step = bench::figuresOf(longest), ratio = bench::figuresOf(ratios);
  bench::printSpread("pieces 4,001-5,000 vs 1-1,000 (ms)", bench::figuresOf(last), bench::figuresOf(first));
  std::printf("  %d pieces per run\n", pieces);
  const Figures cpuStep = bench::figuresOf(longestCpu);
  std::printf("persistent_manual_run longest main-thread step, CPU time: median %.2f ms (%.2f-%.2f) (goal < 16) %s\n",
              cpuStep.median, cpuStep.min, cpuStep.max, cpuStep.max < 16.0 ? "OK" : "MISSED");
  std::printf("  longest step in wall time (other programs' load included): median %.2f ms (%.2f-%.2f)\n",
              step.median, step.min, step.max);
  std::printf("persistent_manual_run last 1,000 pieces vs first 1,000: ratio %.2f (%.2f-%.2f) (goal <= 1.50) %s\n",
              ratio.median, ratio.min, ratio.max, ratio.median <= 1.5 ? "OK" : "MISSED");
  std::fflush(stdout);
}
