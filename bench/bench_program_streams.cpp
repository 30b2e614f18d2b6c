// The stream rounds of the `program` benchmark: a task is typed into the
// window and sent, a fake `claude` answers, and the task is done when the
// launcher badge drops back to no running task. The window is as a user has
// it: under a window manager (openbox), at its default size, with its
// default tab (the output) in front, or the chat tab. Four streams, each in
// rounds of its own, with each tab in front:
//   - fast 1 MB: the reply written at once (as fast as the pipe takes it);
//   - fast 20 MB: the same, twenty times as long;
//   - paced 1 MB, 10 writes a second: 600 pieces 100 ms apart (about 60 s);
//   - paced 1 MB, 100 writes a second: 6000 pieces 10 ms apart (about 60 s),
//     the pace at which command-line agents write.
// The paced pieces are written by korvantis_paced_writer, on a steady clock.
// The reply (bench::makeMarkdownReply) is a long answer in Markdown: prose
// in Russian and English with emoji, lists, colour-coded log lines,
// carriage-return lines, code fences and diffs. Per round:
//   - agent exit -> task done;
//   - the longest wait of the GUI thread: a _NET_WM_PING every 10 ms,
//     answered by the program on its GUI thread (see x_watch.h), counted in
//     the phase in which it was answered: at send (the Return key until
//     300 ms after the task runs), during the stream (then until the agent
//     exits), the wrap-up (from the agent's exit until the task shows done)
//     and after the end (then until 2 s after);
//   - the program's CPU time (all threads, /proc) from the Return key until
//     1 s after the task is done.
// Each stream and tab has a program of its own (and X server, window
// manager, D-Bus session and home), kept over its rounds: from the second
// round on, the tab shows the replies before. KORVANTIS_PROGRAM_BASELINE
// names another build of the program: it then runs beside the subject, on
// an X server of its own, the two in alternation round after round, and
// each figure is given as the ratio between them as well as against its
// goal.
// After the fast rounds with the first tab: the subject's RSS against its
// idle RSS plus 3× the text the replies kept; after the 1 MB ones, its
// main-thread wake-ups per second idle too.
// KORVANTIS_PROGRAM_TASKS=N makes a program (and the baseline's) anew each
// round and sends it N tasks one after the other: each figure is then also
// given for each task's place (the first task of a program, the second, …)
// over the rounds, so that a later task's wrap-up is set against the first's.
// KORVANTIS_PROGRAM_NOPING=1 sends no pings: the waits are then not
// measured (they read 0), and the CPU is the program's own, without what
// answering a hundred pings a second costs it.
// KORVANTIS_BENCH_DETAIL prints the waits over a frame with their times;
// KORVANTIS_BENCH_SHOTS takes screenshots at the start and during the first
// round's stream (the screenshot tool then runs on the same cores, so the
// figures of those rounds are not to be taken).
// KORVANTIS_PROGRAM_STREAMS picks streams (comma-separated: fast1, fast20,
// paced, paced100); KORVANTIS_PROGRAM_REPLY_KB sets the size of the fast 1 MB
// reply; KORVANTIS_PROGRAM_TABS picks the tabs (comma-separated: output,
// chat; both by default); KORVANTIS_PROGRAM_REPLY=log writes the older reply
// of log lines (bench::makeReply) instead of Markdown; KORVANTIS_PROGRAM_WM=none
// runs without a window manager (the watch then stands in for one).
#include "fake_agent_home.h"
#include "program_harness.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <memory>

namespace korvantis::bench {

namespace {

struct StreamCase {
  QString key;
  QString title;
  qsizetype bytes = 0;
  int pieces = 0;  // 0: written at once
  int pieceGapMs = 0;
  double waitGoalMs = 16;
  double doneGoalMs = 1000;
  double cpuGoalMs = 0;  // 0: no goal
};

QList<StreamCase> streamCases() {
  const int replyKB = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB") > 0
                          ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB")
                          : 1024;
  QList<StreamCase> all{
      {QStringLiteral("fast1"), QStringLiteral("%1 kB fast").arg(replyKB), qsizetype(replyKB) * 1024, 0, 0, 50, 1000, 0},
      {QStringLiteral("fast20"), QStringLiteral("20 MB fast"), qsizetype(20) * 1024 * 1024, 0, 0, 100, 4000, 0},
      {QStringLiteral("paced"), QStringLiteral("1 MB over 60 s, 10 writes a second"), qsizetype(1024) * 1024, 600,
       100, 50, 1000, 5000},
      {QStringLiteral("paced100"), QStringLiteral("1 MB over 60 s, 100 writes a second"), qsizetype(1024) * 1024,
       6000, 10, 50, 1000, 5000},
  };
  const QStringList wanted = qEnvironmentVariable("KORVANTIS_PROGRAM_STREAMS").split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (wanted.isEmpty()) return all;
  all.removeIf([&](const StreamCase& c) { return !wanted.contains(c.key); });
  return all;
}

// How long after the task's end the waits are still counted.
constexpr int kAfterEndMs = 2000;

QStringList tabs() {
  const QStringList all{QStringLiteral("output"), QStringLiteral("chat")};
  QStringList wanted = qEnvironmentVariable("KORVANTIS_PROGRAM_TABS").split(QLatin1Char(','), Qt::SkipEmptyParts);
  wanted.removeIf([&](const QString& tab) { return !all.contains(tab); });
  return wanted.isEmpty() ? all : wanted;
}

// What one round measured.
struct Round {
  double doneAfterExitMs = 0, atSendMs = 0, duringStreamMs = 0, wrapUpMs = 0, atEndMs = 0, cpuMs = 0;
};

// One program under test with all it runs in: its X server and watch, its
// home, the fake agent and the reply it writes.
class Instance {
 public:
  Instance(const QString& label, const QString& command, const StreamCase& stream, const QString& tab)
      : label_(label + QLatin1Char(' ') + tab),
        stream_(stream),
        wm_(withWindowManager() ? std::make_unique<WindowManager>(x_.display) : nullptr),
        watch_(x_.display, wm_ ? XWatch::Role::observer : XWatch::Role::windowManager) {
    if (wm_ && !wm_->ok) {
      std::printf("program streams: the window manager (openbox) did not start\n");
      return;
    }
    if (!watch_.ok()) return;
    home_ = std::make_unique<test::TempHome>();  // HOME and the XDG folders of this process and the program
    prepareClaudeHome(*home_);
    const QString fakes = state_.path() + QStringLiteral("/bin");
    const QString replyFile = state_.path() + QStringLiteral("/reply.txt");
    reply_ = qEnvironmentVariable("KORVANTIS_PROGRAM_REPLY") == QStringLiteral("log") ? makeReply(stream.bytes)
                                                                                    : makeMarkdownReply(stream.bytes);
    QFile f(replyFile);
    f.open(QIODevice::WriteOnly);
    f.write(reply_);
    f.close();
    exitFile_ = state_.path() + QStringLiteral("/exit.us");
    QByteArray body;
    if (stream.pieces > 0) {
      const QString writer =
          QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("korvantis_paced_writer"));
      body = "\"" + writer.toUtf8() + "\" \"$BENCH_REPLY\" " + QByteArray::number(stream.pieces) + " " +
             QByteArray::number(stream.pieceGapMs) + "\n";
    } else {
      body = "cat \"$BENCH_REPLY\"\n";
    }
    body += "date +%s%6N > \"$BENCH_EXIT.tmp\" && mv \"$BENCH_EXIT.tmp\" \"$BENCH_EXIT\"\n";
    writeFakeClaude(fakes, body);
    QProcessEnvironment env = programEnvironment(x_.display, fakes, replyFile, state_.path());
    env.insert(QStringLiteral("BENCH_EXIT"), exitFile_);
    env_ = env;
    program_ = std::make_unique<Program>(state_.path(), env, command);
    window_ = run(x_.display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(program_->pid)})
                  .section(QLatin1Char('\n'), 0, 0);
    watch_.setTarget(window_.toUInt());
    QThread::msleep(3000);
    idleRss_ = program_->statusField("VmRSS:") / 1024.0;
    if (tab == QStringLiteral("chat")) {
      // The chat tab, the second of the tab bar at the top of the window.
      run(x_.display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("440"),
                       QStringLiteral("73"), QStringLiteral("click"), QStringLiteral("1")});
      QThread::msleep(500);
    }
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_SHOTS")) shot(QStringLiteral("start"));
  }
  // The home's environment goes back as it was (the last one made first).
  ~Instance() {
    program_.reset();
    home_.reset();
  }

  bool ok() const { return program_ != nullptr; }
  const QString& label() const { return label_; }
  qsizetype replyBytes() const { return reply_.size(); }
  Program& program() { return *program_; }
  double idleRss() const { return idleRss_; }
  qint64 lastKeyUs() const { return lastKey_; }

  // Sends one task and measures it; nothing when it did not run.
  std::optional<Round> round(int number) {
    QFile::remove(exitFile_);
    // The window to the front with the focus (asked of the window manager,
    // or given directly without one), then a click into the composer's
    // field, 100 points above the bottom of the 1280 × 820 window.
    run(x_.display, {wm_ ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                     window_});
    run(x_.display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QStringLiteral("760"),
                     QStringLiteral("720"), QStringLiteral("click"), QStringLiteral("1")});
    run(x_.display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                     QStringLiteral("review task %1").arg(number)});
    watch_.clear();
    watch_.setPinging(!qEnvironmentVariableIsSet("KORVANTIS_PROGRAM_NOPING"));
    const double cpuBefore = program_->cpuMs();
    const qint64 sent = wallMicros();
    run(x_.display, {QStringLiteral("key"), QStringLiteral("Return")});
    lastKey_ = wallMicros();
    const std::optional<qint64> running = program_->waitForBadge(true, 30000);
    if (!running) {
      std::printf("program %s, %s: round %d: the task did not start\n", qPrintable(label_), qPrintable(stream_.title),
                  number);
      shot(QStringLiteral("not-started"));
      return std::nullopt;
    }
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_SHOTS") && number == 0) {
      QThread::msleep(400);
      shot(QStringLiteral("streaming"));
    }
    const std::optional<qint64> done = program_->waitForBadge(false, 600000);
    if (!done) {
      std::printf("program %s, %s: round %d: the task did not end within 10 minutes\n", qPrintable(label_),
                  qPrintable(stream_.title), number);
      return std::nullopt;
    }
    QThread::msleep(1000);
    const double cpuAfter = program_->cpuMs();
    // The memory given back after a task, and what else comes late, fall in
    // the second after that.
    QThread::msleep(kAfterEndMs - 1000 + 100);
    watch_.setPinging(false);
    const QList<XWatch::Ping> pings = watch_.pings();
    const qint64 exited = program_->readFile(QStringLiteral("exit.us")).trimmed().toLongLong();
    Round r;
    r.doneAfterExitMs = (*done - exited) / 1000.0;
    // The phases one after the other: a reply written at once can be over
    // before the send's own phase is.
    const qint64 sendEnd = std::min(*running + 300000, exited);
    r.atSendMs = longestWait(pings, sent, sendEnd);
    r.duringStreamMs = longestWait(pings, sendEnd, exited);
    r.wrapUpMs = longestWait(pings, exited, *done);
    r.atEndMs = longestWait(pings, *done, *done + qint64(kAfterEndMs) * 1000);
    r.cpuMs = cpuAfter - cpuBefore;
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
      // The waits over a frame, on CLOCK_MONOTONIC (as perf record -k
      // CLOCK_MONOTONIC writes it), to find what the GUI thread did.
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      const qint64 offset = wallMicros() - (qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
      const auto phase = [&](qint64 us) {
        return us < sendEnd ? "send" : us < exited ? "stream" : us < *done ? "wrap-up" : "end";
      };
      std::printf("    sent %.6f, running %.6f, agent exit %.6f, done %.6f\n", (sent - offset) / 1e6,
                  (*running - offset) / 1e6, (exited - offset) / 1e6, (*done - offset) / 1e6);
      for (const XWatch::Ping& p : pings)
        if (p.answeredUs - p.sentUs > 16000)
          std::printf("    wait %.1f ms at %s: %.6f -> %.6f\n", (p.answeredUs - p.sentUs) / 1000.0,
                      phase(p.answeredUs), (p.sentUs - offset) / 1e6, (p.answeredUs - offset) / 1e6);
    }
    std::printf("  %s, %s, round %d: task done %.0f ms after the agent's exit; longest wait at send %.1f ms, "
                "during the stream %.1f ms, wrap-up %.1f ms, after the end %.1f ms (%lld pings); CPU %.0f ms\n",
                qPrintable(label_), qPrintable(stream_.title), number, r.doneAfterExitMs, r.atSendMs,
                r.duringStreamMs, r.wrapUpMs, r.atEndMs, qlonglong(pings.size()), r.cpuMs);
    std::fflush(stdout);
    return r;
  }

 private:
  void shot(const QString& name) {
    QProcess p;
    p.setProcessEnvironment(env_);
    const QString file = QStringLiteral("/tmp/korvantis-bench-program-%1-%2.png").arg(label_, name);
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    p.waitForFinished(10000);
    std::printf("    screenshot %s\n", qPrintable(file));
  }

  static bool withWindowManager() { return qEnvironmentVariable("KORVANTIS_PROGRAM_WM") != QStringLiteral("none"); }

  QString label_;
  StreamCase stream_;
  XServer x_;
  std::unique_ptr<WindowManager> wm_;
  XWatch watch_;
  QTemporaryDir state_;
  std::unique_ptr<test::TempHome> home_;
  QProcessEnvironment env_;
  QByteArray reply_;
  QString exitFile_;
  std::unique_ptr<Program> program_;
  QString window_;
  double idleRss_ = 0;
  qint64 lastKey_ = 0;
};

using Figure = double Round::*;

void reportFigure(const QString& name, const QList<Round>& subject, const QList<Round>& baseline, Figure figure,
                  double goal, const QString& unit, const QString& goalNote) {
  QList<double> s, b;
  for (const Round& r : subject) s << r.*figure;
  for (const Round& r : baseline) b << r.*figure;
  if (goal <= 0) {
    const Figures f = figuresOf(s);
    std::printf("%s: %.0f %s (%.0f-%.0f)\n", qPrintable(name), f.median, qPrintable(unit), f.min, f.max);
  } else {
    report(name + QStringLiteral(" (against %1)").arg(goalNote), againstGoal(s, goal), unit, 1.0,
           QStringLiteral("the goal"));
  }
  if (!b.isEmpty() && b.size() == s.size())
    report(name + QStringLiteral(" (against the baseline build)"), against(s, b), unit, 1.0,
           QStringLiteral("the baseline build, in alternation"));
}

QString streamName(const StreamCase& stream, const QString& tab) {
  return QStringLiteral("program, %1, %2 tab: ")
      .arg(stream.title, tab == QStringLiteral("chat") ? QStringLiteral("Chat") : QStringLiteral("Output"));
}

// One stream with one tab in front: each round a program (and the
// baseline's) made anew and sent `tasks` tasks, the two builds taking turns
// task after task; the figures of the first task, of the second, … over the
// rounds.
void runStreamInFreshPrograms(const StreamCase& stream, const QString& tab, int rounds, int tasks,
                              const QString& baselinePath) {
  std::vector<QList<Round>> subject(static_cast<size_t>(tasks)), baseline(static_cast<size_t>(tasks));
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Instance>> instances;
    const auto inReverse = qScopeGuard([&] {
      while (!instances.empty()) instances.pop_back();
    });
    instances.push_back(std::make_unique<Instance>(QStringLiteral("subject"), programPath(), stream, tab));
    if (!baselinePath.isEmpty())
      instances.push_back(std::make_unique<Instance>(QStringLiteral("baseline"), baselinePath, stream, tab));
    for (const auto& instance : instances)
      if (!instance->ok()) {
        std::printf("program streams skipped: the X server, its DAMAGE extension or the window manager is not "
                    "there\n");
        return;
      }
    for (int task = 0; task < tasks; ++task)
      for (size_t k = 0; k < instances.size(); ++k) {
        Instance& instance = *instances[(k + size_t(round + task)) % instances.size()];
        const std::optional<Round> r = instance.round(task);
        if (!r) return;
        (&instance == instances.front().get() ? subject : baseline)[size_t(task)] << *r;
      }
  }
  const QString waitNote = QStringLiteral("%1 ms; pings every 10 ms").arg(stream.waitGoalMs);
  for (int task = 0; task < tasks; ++task) {
    const QString name = streamName(stream, tab) + QStringLiteral("task %1 of %2 in one program: ").arg(task + 1).arg(tasks);
    const QList<Round>& s = subject[size_t(task)];
    const QList<Round>& b = baseline[size_t(task)];
    reportFigure(name + QStringLiteral("agent exit -> task done"), s, b, &Round::doneAfterExitMs, stream.doneGoalMs,
                 QStringLiteral("ms"), QStringLiteral("%1 s").arg(stream.doneGoalMs / 1000));
    reportFigure(name + QStringLiteral("longest GUI-thread wait during the stream"), s, b, &Round::duringStreamMs,
                 stream.waitGoalMs, QStringLiteral("ms"), waitNote);
    reportFigure(name + QStringLiteral("longest GUI-thread wait in the wrap-up (agent exit -> task done)"), s, b,
                 &Round::wrapUpMs, stream.waitGoalMs, QStringLiteral("ms"), waitNote);
    reportFigure(name + QStringLiteral("longest GUI-thread wait after the end (%1 s)").arg(kAfterEndMs / 1000), s, b,
                 &Round::atEndMs, stream.waitGoalMs, QStringLiteral("ms"), waitNote);
  }
}

// One stream in rounds with one tab in front.
void runStream(const StreamCase& stream, const QString& tab, int rounds, const QString& baselinePath) {
  if (const int tasks = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_TASKS"); tasks > 0)
    return runStreamInFreshPrograms(stream, tab, rounds, tasks, baselinePath);
  // Made in order and gone in the reverse order, so that each home gives
  // back the environment it found.
  std::vector<std::unique_ptr<Instance>> instances;
  const auto inReverse = qScopeGuard([&] {
    while (!instances.empty()) instances.pop_back();
  });
  instances.push_back(std::make_unique<Instance>(QStringLiteral("subject"), programPath(), stream, tab));
  if (!baselinePath.isEmpty())
    instances.push_back(std::make_unique<Instance>(QStringLiteral("baseline"), baselinePath, stream, tab));
  for (const auto& instance : instances)
    if (!instance->ok()) {
      std::printf("program streams skipped: the X server, its DAMAGE extension or the window manager is not "
                  "there\n");
      return;
    }
  QList<Round> subject, baseline;
  for (int round = 0; round < rounds; ++round) {
    // The two builds take turns going first.
    for (size_t k = 0; k < instances.size(); ++k) {
      Instance& instance = *instances[(k + size_t(round)) % instances.size()];
      const std::optional<Round> r = instance.round(round);
      if (!r) return;
      (&instance == instances.front().get() ? subject : baseline) << *r;
    }
  }
  const QString name = streamName(stream, tab);
  const QString waitNote = QStringLiteral("%1 ms; pings every 10 ms").arg(stream.waitGoalMs);
  reportFigure(name + QStringLiteral("agent exit -> task done"), subject, baseline, &Round::doneAfterExitMs,
               stream.doneGoalMs, QStringLiteral("ms"), QStringLiteral("%1 s").arg(stream.doneGoalMs / 1000));
  reportFigure(name + QStringLiteral("longest GUI-thread wait at send"), subject, baseline, &Round::atSendMs,
               stream.waitGoalMs, QStringLiteral("ms"), waitNote);
  reportFigure(name + QStringLiteral("longest GUI-thread wait during the stream"), subject, baseline,
               &Round::duringStreamMs, stream.waitGoalMs, QStringLiteral("ms"), waitNote);
  reportFigure(name + QStringLiteral("longest GUI-thread wait in the wrap-up (agent exit -> task done)"), subject,
               baseline, &Round::wrapUpMs, stream.waitGoalMs, QStringLiteral("ms"), waitNote);
  reportFigure(name + QStringLiteral("longest GUI-thread wait after the end (%1 s)").arg(kAfterEndMs / 1000), subject, baseline,
               &Round::atEndMs, stream.waitGoalMs, QStringLiteral("ms"), waitNote);
  reportFigure(name + QStringLiteral("program CPU time"), subject, baseline, &Round::cpuMs, stream.cpuGoalMs,
               QStringLiteral("ms"), QStringLiteral("%1 s").arg(stream.cpuGoalMs / 1000));
  if (stream.pieces > 0 || tab != tabs().first()) return;
  Instance& s = *instances.front();
  QThread::msleep(3000);
  const double repliedRss = s.program().statusField("VmRSS:") / 1024.0;
  // Each reply is kept twice at most (the chat message and the task's
  // output), as UTF-16.
  const double keptMB = rounds * 2.0 * double(s.replyBytes()) * 2 / 1048576.0;
  report(QStringLiteral("program, %1: RSS after %2 replies (against idle + 3 × the text kept)")
             .arg(stream.title)
             .arg(rounds),
         repliedRss, s.idleRss() + 3 * keptMB, QStringLiteral("MB"), 1.0);
  if (instances.size() > 1) {
    Instance& b = *instances.back();
    std::printf("program, %s: RSS after %d replies: %.1f MB (idle %.1f MB); the baseline build's %.1f MB (idle %.1f MB)\n",
                qPrintable(stream.title), rounds, repliedRss, s.idleRss(),
                b.program().statusField("VmRSS:") / 1024.0, b.idleRss());
  }
  if (stream.key != QStringLiteral("fast1")) return;
  // Idle: 11 s after the last key (the text caret rests after 10 s).
  while (wallMicros() < s.lastKeyUs() + 11000000) QThread::msleep(100);
  report(QStringLiteral("program: main-thread wake-ups per second idle after the tasks"),
         s.program().wakeupsPerSecond(10), 1.0, QStringLiteral("/s"), 1.0);
}

}  // namespace

void runProgramStreams() {
  const int rounds = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS")
                         : kMinRounds;
  const QString baselinePath = qEnvironmentVariable("KORVANTIS_PROGRAM_BASELINE");
  if (!baselinePath.isEmpty() && !QFileInfo(baselinePath).isExecutable()) {
    std::printf("program streams skipped: the baseline build %s is not there\n", qPrintable(baselinePath));
    return;
  }
  for (const StreamCase& stream : streamCases())
    for (const QString& tab : tabs()) runStream(stream, tab, rounds, baselinePath);
}

}  // namespace korvantis::bench
