// The whole program, measured from outside as a user runs it: the built
// program under a private X server and D-Bus session, in a throw-away home,
// with a fake `claude` first on PATH. A task is typed into the window and
// sent; the task is done when the launcher badge (a D-Bus signal) drops back
// to no running task. Figures, each against its goal or a baseline taken in
// the same run:
//   - agent exit -> task done, against 1 s (a reply of
//     KORVANTIS_PROGRAM_REPLY_KB kB, default 1024: ANSI colours, carriage
//     return lines, Cyrillic, emoji, code fences and diffs, written at once);
//   - the longest wait of the GUI thread, against 16 ms: a _NET_WM_PING every
//     10 ms from this process, answered by the program on its GUI thread
//     (see x_watch.h), each ping counted in the phase in which it was
//     answered: at send (the Return key until 300 ms after the task runs),
//     during the stream (then until 50 ms before the task is done) and at the
//     end (then until 1 s after it is done);
//   - the program's RSS after the replies, against its idle RSS plus 3× the
//     text the replies kept;
//   - wake-ups of its main thread per second (its voluntary context
//     switches) while idle: after the tasks (from 11 s after the last key,
//     once the text caret rests), with an empty session and with a large one
//     restored (120 messages, 60 tasks, 20 archived sessions), against one a
//     second;
//   - launch, empty and with the large session, against a bare 1280 × 820
//     Qt window (a program of its own, linking Qt Widgets only) started the
//     same way on the same server, all timed from the exec of the program:
//     first paint (the window's first DAMAGE event), content shown (the
//     first change after which the window's pixels stay as they are at the
//     end, 6 s after the start) and last repaint (its last DAMAGE event).
// Needs Xvfb (with DAMAGE), xdotool, dbus-run-session and dbus-monitor;
// KORVANTIS_PROGRAM names the program (default: src/korvantis of this build).
#include "agents/agent_store.h"
#include "base/files.h"
#include "base/ids.h"
#include "bench.h"
#include "fake_agent_home.h"
#include "model/local_agent.h"
#include "model/session_archive_store.h"
#include "model/session_store.h"
#include "support/temp_home.h"
#include "x_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <optional>

using namespace korvantis;
using bench::wallMicros;

namespace {

bool haveTools() {
  for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "dbus-monitor"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::printf("program benchmarks skipped: %s is missing\n", tool);
      return false;
    }
  return true;
}

QString programPath() {
  const QString named = qEnvironmentVariable("KORVANTIS_PROGRAM");
  if (!named.isEmpty()) return named;
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/korvantis"));
}

QString bareWindowPath() {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("korvantis_bare_window"));
}

// The large session of the launch: 120 messages, 60 finished tasks.
SessionSnapshot largeSession() {
  SessionSnapshot s;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < 120; ++i) {
    ChatMessage m;
    m.id = newUuid();
    m.role = i % 2 ? MessageRole::assistant : MessageRole::user;
    m.author = i % 2 ? QStringLiteral("Claude") : QStringLiteral("You");
    m.text = QStringLiteral("Message %1: check the build and the tests, fix what fails 🚀 — проверь сборку\n"
                            "```cpp\nint x = %1;\n```")
                 .arg(i);
    m.timestamp = now.addSecs(-1000 + i);
    s.messages.append(m);
  }
  const QList<LocalAgent> agents = LocalAgent::builtInAgents();
  for (int i = 0; i < 60; ++i) {
    TaskItem t;
    t.id = newUuid();
    t.text = QStringLiteral("Task %1: lay out the page and check it — сверстай страницу").arg(i);
    t.agent = agents.at(i % agents.size());
    t.createdAt = now.addSecs(-5000 + i * 10);
    t.startedAt = t.createdAt;
    t.finishedAt = t.createdAt.addSecs(40 + i);
    t.state = i % 7 == 0 ? TaskState::failed : TaskState::done;
    t.progress = 1.0;
    for (int line = 0; line < 20; ++line)
      t.outputPreview += QStringLiteral("output %1.%2: compiled module %2, 0 warnings\n").arg(i).arg(line);
    s.taskQueue.append(t);
  }
  return s;
}

// Writes the large session and its 20 archives into the current home's data
// folder, or removes them (an empty session).
void seedSession(bool large) {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Korvantis");
  QDir(dataFolder + QStringLiteral("/sessions")).removeRecursively();
  QFile::remove(dataFolder + QStringLiteral("/session.json"));
  if (!large) return;
  QDir().mkpath(dataFolder);
  const SessionSnapshot snapshot = largeSession();
  if (!SessionStore::writeFile(dataFolder + QStringLiteral("/session.json"), snapshot, QByteArray()))
    qFatal("the large session could not be written");
  SessionArchiveStore archives(dataFolder + QStringLiteral("/sessions"));
  QDir().mkpath(archives.directoryURL());
  for (int i = 0; i < 20; ++i) {
    ArchivedSession a;
    a.id = newUuid();
    a.title = QStringLiteral("Session %1 — сессия").arg(i);
    a.createdAt = QDateTime::currentDateTimeUtc().addDays(-1 - i);
    a.messageCount = snapshot.messages.size();
    a.taskCount = snapshot.taskQueue.size();
    a.snapshot = snapshot;
    writeFileAtomically(archives.fileFor(a.id), SessionArchiveStore::encode(a));
  }
}

// A private X server on a free display.
struct XServer {
  QProcess process;
  QString display;
  XServer() {
    int d = 140;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(d)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(d)))
      ++d;
    display = QStringLiteral(":%1").arg(d);
    process.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1600x1000x24")});
    for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(d)); ++i)
      QThread::msleep(50);
  }
  ~XServer() {
    process.terminate();
    process.waitForFinished(5000);
  }
};

// A program (the built one, or the bare window) in its own D-Bus session
// with an unlocked keyring; the launcher badge is watched on that bus.
struct Program {
  QProcess session;
  QProcess monitor;
  qint64 pid = 0;
  qint64 startUs = 0;  // the exec of the program
  QString dir;
  QByteArray monitorText;

  Program(const QString& stateDir, const QProcessEnvironment& env, const QString& command = programPath())
      : dir(stateDir) {
    for (const char* name : {"pid", "bus", "start"}) QFile::remove(dir + QLatin1Char('/') + QLatin1String(name));
    const QString script = dir + QStringLiteral("/inner.sh");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write("printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
            "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1/bus.tmp\" && mv \"$1/bus.tmp\" \"$1/bus\"\n"
            "echo $$ > \"$1/pid.tmp\" && mv \"$1/pid.tmp\" \"$1/pid\"\n"
            "date +%s%6N > \"$1/start.tmp\" && mv \"$1/start.tmp\" \"$1/start\"\n"
            "exec \"$2\"\n");
    f.close();
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.setStandardOutputFile(QProcess::nullDevice());
    session.start(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), script, dir, command});
    // A busy machine can take seconds to start the bus and the keyring.
    for (int i = 0; i < 30000 && !QFile::exists(dir + QStringLiteral("/start")); ++i) QThread::msleep(2);
    pid = readFile(QStringLiteral("pid")).trimmed().toLongLong();
    startUs = readFile(QStringLiteral("start")).trimmed().toLongLong();
    if (pid <= 0 || startUs <= 0) qFatal("the program did not start within a minute");
    const QString bus = QString::fromUtf8(readFile(QStringLiteral("bus")).trimmed());
    monitor.setProcessEnvironment(env);
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), bus,
                   QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
    monitor.waitForStarted();
  }
  ~Program() {
    if (pid > 0) ::kill(pid_t(pid), SIGTERM);
    session.waitForFinished(10000);
    monitor.terminate();
    monitor.waitForFinished(5000);
  }
  QByteArray readFile(const QString& name) const {
    QFile f(dir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Waits for the next badge update that says whether a task runs; returns
  // the time it was read (µs), or nothing after the time-out.
  std::optional<qint64> waitForBadge(bool running, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
      monitor.waitForReadyRead(50);
      monitorText += monitor.readAllStandardOutput();
      // Each signal ends with the "count-visible" entry and its boolean.
      const qsizetype at = monitorText.indexOf("count-visible");
      if (at < 0) continue;
      const qsizetype value = monitorText.indexOf("boolean", at);
      const qsizetype end = monitorText.indexOf('\n', value);
      if (value < 0 || end < 0) continue;
      const bool shown = monitorText.mid(value, end - value).contains("true");
      monitorText.remove(0, end + 1);
      if (shown == running) return wallMicros();
    }
    return std::nullopt;
  }
  qint64 statusField(const char* field, const QString& file = QStringLiteral("status")) const {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(file));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
  }
  // Times the main thread went to sleep and was woken again (its voluntary
  // context switches; the involuntary ones are the machine's load).
  qint64 mainThreadSwitches() const {
    return statusField("voluntary_ctxt_switches:", QStringLiteral("task/%1/status").arg(pid));
  }
  // Wake-ups of the main thread per second over the next seconds.
  double wakeupsPerSecond(int seconds) const {
    const qint64 before = mainThreadSwitches();
    QThread::msleep(seconds * 1000);
    return double(mainThreadSwitches() - before) / seconds;
  }
};

// Runs xdotool; returns what it printed.
QString run(const QString& display, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The longest wait of a ping answered in [fromUs, toUs), in ms (0 when none).
double longestWait(const QList<bench::XWatch::Ping>& pings, qint64 fromUs, qint64 toUs) {
  double longest = 0;
  for (const bench::XWatch::Ping& p : pings)
    if (p.answeredUs >= fromUs && p.answeredUs < toUs)
      longest = std::max(longest, (p.answeredUs - p.sentUs) / 1000.0);
  return longest;
}

// What the display showed of one start, in ms from the exec of the program.
struct Launch {
  double firstPaint = -1, content = -1, lastRepaint = -1;
};

Launch launch(bench::XWatch& watch, const QString& stateDir, const QProcessEnvironment& env,
              const QString& command, int observeMs) {
  watch.setHashing(true);
  watch.clear();
  Program program(stateDir, env, command);
  // Until observeMs after the start, and at least 3 s after the first paint
  // (a busy machine can delay it), at most 60 s.
  const auto painted = [&] {
    for (const bench::XWatch::Damage& d : watch.damages())
      if (d.hash != 0) return d.us;
    return qint64(0);
  };
  for (qint64 first = 0;; QThread::msleep(20)) {
    if (!first) first = painted();
    const qint64 now = wallMicros();
    if (now - program.startUs > 60000000) break;
    if (first && now >= std::max(program.startUs + qint64(observeMs) * 1000, first + 3000000)) break;
  }
  watch.setHashing(false);
  // The program's window is the first one whose pixels could be read.
  QList<bench::XWatch::Damage> changes = watch.damages();
  quint32 window = 0;
  for (const bench::XWatch::Damage& d : changes)
    if (d.hash != 0 && d.us >= program.startUs) {
      window = d.window;
      break;
    }
  changes.removeIf([&](const bench::XWatch::Damage& d) { return d.window != window || d.us < program.startUs; });
  Launch figures;
  if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
    for (const bench::XWatch::Damage& d : watch.damages())
      std::printf("    change of 0x%x at %.1f ms, pixels %llx\n", d.window, (d.us - program.startUs) / 1000.0,
                  static_cast<unsigned long long>(d.hash));
  if (changes.isEmpty()) qFatal("the window was never painted");
  const auto ms = [&](qint64 us) { return (us - program.startUs) / 1000.0; };
  figures.firstPaint = ms(changes.first().us);
  figures.lastRepaint = ms(changes.last().us);
  qsizetype settled = changes.size() - 1;
  while (settled > 0 && changes.at(settled - 1).hash == changes.last().hash) --settled;
  figures.content = ms(changes.at(settled).us);
  return figures;
}

bench::Pair against(const QList<double>& subject, const QList<double>& baseline) {
  bench::Pair pair;
  QList<double> ratios;
  for (qsizetype i = 0; i < subject.size(); ++i) ratios << subject.at(i) / baseline.at(i);
  pair.subject = bench::figuresOf(subject);
  pair.baseline = bench::figuresOf(baseline);
  pair.ratio = bench::figuresOf(ratios);
  return pair;
}

bench::Pair againstGoal(const QList<double>& subject, double goal) {
  return against(subject, QList<double>(subject.size(), goal));
}

}  // namespace

KORVANTIS_BENCH(program) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty() || !haveTools()) return;
  if (!QFileInfo(programPath()).isExecutable() || !QFileInfo(bareWindowPath()).isExecutable()) {
    std::printf("program benchmarks skipped: %s or %s is not built\n", qPrintable(programPath()),
                qPrintable(bareWindowPath()));
    return;
  }
  const int replyKB = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB") > 0
                          ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB")
                          : 1024;
  // KORVANTIS_PROGRAM_PART=tasks or launch runs one half alone;
  // KORVANTIS_PROGRAM_ROUNDS more (or, to try things out, fewer) rounds.
  const QString part = qEnvironmentVariable("KORVANTIS_PROGRAM_PART");
  const int rounds = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS")
                         : bench::kMinRounds;
  XServer x;
  bench::XWatch watch(x.display);
  if (!watch.ok()) {
    std::printf("program benchmarks skipped: the X server or its DAMAGE extension is not there\n");
    return;
  }
  QTemporaryDir state;
  const QString fakes = state.path() + QStringLiteral("/bin");
  const QString replyFile = state.path() + QStringLiteral("/reply.txt");
  const QByteArray reply = bench::makeReply(qsizetype(replyKB) * 1024);
  {
    QFile f(replyFile);
    f.open(QIODevice::WriteOnly);
    f.write(reply);
  }
  const QString exitFile = state.path() + QStringLiteral("/exit.us");
  bench::writeFakeClaude(fakes, "cat \"$BENCH_REPLY\"\n"
                               "date +%s%6N > \"$BENCH_EXIT.tmp\" && mv \"$BENCH_EXIT.tmp\" \"$BENCH_EXIT\"\n");

  double idleRss = 0, repliedRss = 0, wakeups = 0;
  QList<double> doneAfterExit, atSend, duringStream, atEnd;
  qint64 lastKey = 0;
  if (part != QStringLiteral("launch")) {
    test::TempHome home;  // HOME and the XDG folders of this process and the program
    bench::prepareClaudeHome(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATH"), fakes + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("BENCH_REPLY"), replyFile);
    env.insert(QStringLiteral("BENCH_EXIT"), exitFile);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state.path());
    Program program(state.path(), env);
    const QString window =
        run(x.display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(program.pid)})
            .section(QLatin1Char('\n'), 0, 0);
    QThread::msleep(3000);
    idleRss = program.statusField("VmRSS:") / 1024.0;
    for (int round = 0; round < rounds; ++round) {
      QFile::remove(exitFile);
      // The X focus to the window (there is no window manager), then a click
      // into the composer's field, 100 points above the bottom of the
      // 1280 × 820 window.
      run(x.display, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
      run(x.display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("760"),
                      QStringLiteral("720"), QStringLiteral("click"), QStringLiteral("1")});
      run(x.display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                      QStringLiteral("review task %1").arg(round)});
      watch.clear();
      watch.setPinging(true);
      const qint64 sent = wallMicros();
      run(x.display, {QStringLiteral("key"), QStringLiteral("Return")});
      lastKey = wallMicros();
      const std::optional<qint64> running = program.waitForBadge(true, 30000);
      if (!running) {
        std::printf("program: round %d: the task did not start\n", round);
        if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
          QProcess shot;
          shot.setProcessEnvironment(env);
          shot.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                QStringLiteral("/tmp/korvantis-bench-program.png")});
          shot.waitForFinished(10000);
        }
        return;
      }
      const std::optional<qint64> done = program.waitForBadge(false, 600000);
      if (!done) {
        std::printf("program: round %d: the task did not end within 10 minutes\n", round);
        return;
      }
      QThread::msleep(1100);
      watch.setPinging(false);
      const QList<bench::XWatch::Ping> pings = watch.pings();
      const qint64 exited = program.readFile(QStringLiteral("exit.us")).trimmed().toLongLong();
      doneAfterExit << (*done - exited) / 1000.0;
      atSend << longestWait(pings, sent, *running + 300000);
      duringStream << longestWait(pings, *running + 300000, *done - 50000);
      atEnd << longestWait(pings, *done - 50000, *done + 1000000);
      if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL")) {
        // The waits over a frame, on CLOCK_MONOTONIC (as perf record -k
        // CLOCK_MONOTONIC writes it), to find what the GUI thread did.
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        const qint64 offset = wallMicros() - (qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
        const auto phase = [&](qint64 us) {
          return us < *running + 300000 ? "send" : us < *done - 50000 ? "stream" : "end";
        };
        std::printf("    sent %.6f, running %.6f, done %.6f\n", (sent - offset) / 1e6, (*running - offset) / 1e6,
                    (*done - offset) / 1e6);
        for (const bench::XWatch::Ping& p : pings)
          if (p.answeredUs - p.sentUs > 16000)
            std::printf("    wait %.1f ms at %s: %.6f -> %.6f\n", (p.answeredUs - p.sentUs) / 1000.0,
                        phase(p.answeredUs), (p.sentUs - offset) / 1e6, (p.answeredUs - offset) / 1e6);
      }
      std::printf("  round %d: task done %.0f ms after the agent's exit; longest wait at send %.1f ms, "
                  "during the stream %.1f ms, at the end %.1f ms (%lld pings)\n",
                  round, doneAfterExit.last(), atSend.last(), duringStream.last(), atEnd.last(),
                  qlonglong(pings.size()));
      std::fflush(stdout);
    }
    QThread::msleep(3000);
    repliedRss = program.statusField("VmRSS:") / 1024.0;
    // Idle: 11 s after the last key (the text caret rests after 10 s).
    while (wallMicros() < lastKey + 11000000) QThread::msleep(100);
    wakeups = program.wakeupsPerSecond(10);
  }
  if (part != QStringLiteral("launch")) {
    bench::Pair done = againstGoal(doneAfterExit, 1000);
    bench::report(QStringLiteral("program: agent exit -> task done, %1 kB reply (against 1 s)").arg(replyKB), done,
                  QStringLiteral("ms"), 1.0, QStringLiteral("the 1 s goal"));
    const QString waitNote = QStringLiteral("the 16 ms goal; pings every 10 ms");
    bench::report(QStringLiteral("program: longest GUI-thread wait at send"), againstGoal(atSend, 16),
                  QStringLiteral("ms"), 1.0, waitNote);
    bench::report(QStringLiteral("program: longest GUI-thread wait during the stream"), againstGoal(duringStream, 16),
                  QStringLiteral("ms"), 1.0, waitNote);
    bench::report(QStringLiteral("program: longest GUI-thread wait at the end"), againstGoal(atEnd, 16),
                  QStringLiteral("ms"), 1.0, waitNote);
    // Each reply is kept twice at most (the chat message and the task's
    // output), as UTF-16.
    const double keptMB = rounds * 2.0 * reply.size() * 2 / 1048576.0;
    bench::report(QStringLiteral("program: RSS after %1 replies (against idle + 3 × the text kept)").arg(rounds),
                  repliedRss, idleRss + 3 * keptMB, QStringLiteral("MB"), 1.0);
    bench::report(QStringLiteral("program: main-thread wake-ups per second idle after the tasks"), wakeups, 1.0,
                  QStringLiteral("/s"), 1.0);
  }
  if (part == QStringLiteral("tasks")) return;

  // Launch, empty and with the large session, against the bare window, in
  // alternation.
  test::TempHome launchHome;
  bench::writeEnglishSettings(launchHome);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state.path());
  const auto bare = [&] { return launch(watch, state.path(), env, bareWindowPath(), 1000); };
  const auto program = [&](bool large) {
    seedSession(large);
    return launch(watch, state.path(), env, programPath(), 6000);
  };
  bare();
  program(false);
  QList<double> bareFirst, emptyFirst, emptyContent, emptyLast, largeFirst, largeContent, largeLast, settleGap;
  for (int round = 0; round < rounds; ++round) {
    const Launch b = bare();
    const Launch e = program(false);
    const Launch l = program(true);
    bareFirst << b.firstPaint;
    emptyFirst << e.firstPaint;
    emptyContent << e.content;
    emptyLast << e.lastRepaint;
    largeFirst << l.firstPaint;
    largeContent << l.content;
    largeLast << l.lastRepaint;
    settleGap << l.lastRepaint - l.content;
    std::printf("  launch round %d: bare first paint %.0f ms; empty: first paint %.0f, content %.0f, last repaint "
                "%.0f ms; large: first paint %.0f, content %.0f, last repaint %.0f ms\n",
                round, b.firstPaint, e.firstPaint, e.content, e.lastRepaint, l.firstPaint, l.content,
                l.lastRepaint);
    std::fflush(stdout);
  }
  const QString bareNote = QStringLiteral("a bare 1280 × 820 Qt window's first paint, started the same way");
  bench::report(QStringLiteral("program: first paint, empty session"), against(emptyFirst, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
  bench::report(QStringLiteral("program: last repaint, empty session"), against(emptyLast, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
  bench::report(QStringLiteral("program: first paint, large session"), against(largeFirst, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
  bench::report(QStringLiteral("program: content shown, large session"), against(largeContent, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
  bench::report(QStringLiteral("program: last repaint, large session"), against(largeLast, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
  const bench::Figures gap = bench::figuresOf(settleGap);
  std::printf("program: large session: last repaint %.0f ms (%.0f–%.0f) after the content was shown (goal 0)\n",
              gap.median, gap.min, gap.max);

  // Idle wake-ups, empty and with the large session, 4 s after the start.
  for (const bool large : {false, true}) {
    seedSession(large);
    Program idle(state.path(), env);
    QThread::msleep(4000);
    bench::report(QStringLiteral("program: main-thread wake-ups per second idle, %1 session")
                      .arg(large ? QStringLiteral("large") : QStringLiteral("empty")),
                  idle.wakeupsPerSecond(10), 1.0, QStringLiteral("/s"), 1.0);
  }
}
