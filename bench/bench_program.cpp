// The whole program, measured from outside as a user runs it: the built
// program under a private X server and D-Bus session, in a throw-away home,
// with a fake `claude` first on PATH. A task is typed into the window and
// sent; the task is done when the launcher badge (a D-Bus signal) drops back
// to no running task. Figures, each against its goal or a baseline taken in
// the same run:
//   - agent exit -> task done, against 1 s (a reply of
//     KORVANTIS_PROGRAM_REPLY_KB kB, default 1024: ANSI colours, carriage
//     return lines, Cyrillic, emoji, code fences and diffs, written at once);
//   - the program's RSS after the replies, against its idle RSS plus 3× the
//     text the replies kept;
//   - wake-ups of its main thread per second while idle after the tasks,
//     against one a second;
//   - the time until its window is mapped, against a bare 1280 × 820 Qt
//     window (this benchmark started again as a child) on the same server.
// Needs Xvfb, xdotool, dbus-run-session and dbus-monitor; KORVANTIS_PROGRAM
// names the program (default: src/korvantis of this build).
#include "agents/agent_store.h"
#include "bench.h"
#include "model/local_agent.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace korvantis;

namespace {

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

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

// One reply as a busy agent writes it.
QByteArray makeReply(qsizetype bytes) {
  QByteArray out;
  int n = 0;
  while (out.size() < bytes) {
    ++n;
    out += "\x1b[1;32mStep " + QByteArray::number(n) + "\x1b[0m: работаю над задачей 🚀 progress\r";
    out += "Строка вывода номер " + QByteArray::number(n) + " with some English words too.\n";
    if (n % 40 == 0) {
      out += "```cpp\nint value" + QByteArray::number(n) + " = " + QByteArray::number(n) + ";\n```\n";
      out += "--- a/file" + QByteArray::number(n) + ".txt\n+++ b/file" + QByteArray::number(n) +
             ".txt\n@@ -1,2 +1,2 @@\n-old line\n+new line\n context\n";
    }
  }
  return out;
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

// The built program in its own D-Bus session, with the launcher badge
// watched on that bus.
struct Program {
  QProcess session;
  QProcess monitor;
  qint64 pid = 0;
  QString dir;
  QByteArray monitorText;

  Program(const QString& stateDir, const QProcessEnvironment& env) : dir(stateDir) {
    const QString script = dir + QStringLiteral("/inner.sh");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write("printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1\n"
            "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1/bus.tmp\" && mv \"$1/bus.tmp\" \"$1/bus\"\n"
            "echo $$ > \"$1/pid.tmp\" && mv \"$1/pid.tmp\" \"$1/pid\"\n"
            "exec \"$2\"\n");
    f.close();
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    session.setStandardOutputFile(QProcess::nullDevice());
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), script, dir, programPath()});
    for (int i = 0; i < 200 && !QFile::exists(dir + QStringLiteral("/pid")); ++i) QThread::msleep(10);
    pid = readFile(QStringLiteral("pid")).trimmed().toLongLong();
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
  // the time it was read, or nothing after the time-out.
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
      if (shown == running) return nowMs();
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
  // Voluntary and involuntary context switches of the main thread.
  qint64 mainThreadSwitches() const {
    const QString file = QStringLiteral("task/%1/status").arg(pid);
    return statusField("voluntary_ctxt_switches:", file) + statusField("nonvoluntary_ctxt_switches:", file);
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

// Milliseconds from the start of a process until a visible window of it is
// mapped on the display (as xdotool sees it), for the program or the bare
// window.
double msUntilMapped(const QString& display, const std::function<qint64()>& start) {
  QElapsedTimer timer;
  timer.start();
  const qint64 pid = start();
  // Asked every 10 ms (xdotool's own waiting asks every half second).
  while (run(display, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                       QString::number(pid)})
             .isEmpty()) {
    if (timer.elapsed() > 60000) qFatal("no window was mapped");
    QThread::msleep(10);
  }
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

// The bare window the program's first window is compared with.
KORVANTIS_BENCH(program_bare_window) {
  if (qgetenv("KORVANTIS_BENCH_CHILD") != "program_bare_window") return;
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(1280, 820);
  window.show();
  qApp->exec();
}

KORVANTIS_BENCH(program) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty() || !haveTools()) return;
  if (!QFileInfo(programPath()).isExecutable()) {
    std::printf("program benchmarks skipped: %s is not built\n", qPrintable(programPath()));
    return;
  }
  const int replyKB = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB") > 0
                          ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_REPLY_KB")
                          : 1024;
  const int rounds = bench::kMinRounds;
  XServer x;
  QTemporaryDir state;
  const QString fakes = state.path() + QStringLiteral("/bin");
  QDir().mkpath(fakes);
  const QString replyFile = state.path() + QStringLiteral("/reply.txt");
  const QByteArray reply = makeReply(qsizetype(replyKB) * 1024);
  {
    QFile f(replyFile);
    f.open(QIODevice::WriteOnly);
    f.write(reply);
  }
  const QString exitFile = state.path() + QStringLiteral("/exit.ms");
  {
    QFile f(fakes + QStringLiteral("/claude"));
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n"
            "for a in \"$@\"; do [ \"$a\" = --version ] && { echo '1.0.0 (fake)'; exit 0; }; done\n"
            "cat \"$BENCH_REPLY\"\n"
            "date +%s%3N > \"$BENCH_EXIT.tmp\" && mv \"$BENCH_EXIT.tmp\" \"$BENCH_EXIT\"\n");
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
  }

  double idleRss = 0, repliedRss = 0, wakeups = 0;
  QList<double> doneAfterExit;
  {
    test::TempHome home;  // HOME and the XDG folders of this process and the program
    home.writeFile(QStringLiteral(".config/Korvantis/Korvantis.conf"),
                   "[General]\nkorvantis.onboarding_completed=true\nappLanguage=en\n");
    {
      AgentStore agents;
      agents.add(LocalAgent::builtInAgents().first());  // claude
    }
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
      run(x.display, {QStringLiteral("key"), QStringLiteral("Return")});
      if (!program.waitForBadge(true, 30000)) {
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
      const qint64 exited = program.readFile(QStringLiteral("exit.ms")).trimmed().toLongLong();
      doneAfterExit << double(*done - exited);
      std::printf("  round %d: task done %lld ms after the agent's exit\n", round, *done - exited);
      std::fflush(stdout);
    }
    QThread::msleep(3000);
    repliedRss = program.statusField("VmRSS:") / 1024.0;
    const qint64 before = program.mainThreadSwitches();
    const int idleSeconds = 10;
    QThread::msleep(idleSeconds * 1000);
    wakeups = double(program.mainThreadSwitches() - before) / idleSeconds;
  }

  bench::Pair done;
  done.subject = bench::figuresOf(doneAfterExit);
  done.baseline = {1000, 1000, 1000};
  done.ratio = {done.subject.median / 1000, done.subject.min / 1000, done.subject.max / 1000};
  bench::report(QStringLiteral("program: agent exit -> task done, %1 kB reply (against 1 s)").arg(replyKB), done,
                QStringLiteral("ms"), 1.0, QStringLiteral("the 1 s goal"));
  // Each reply is kept twice at most (the chat message and the task's
  // output), as UTF-16.
  const double keptMB = rounds * 2.0 * reply.size() * 2 / 1048576.0;
  bench::report(QStringLiteral("program: RSS after %1 replies (against idle + 3 × the text kept)").arg(rounds),
                repliedRss, idleRss + 3 * keptMB, QStringLiteral("MB"), 1.0);
  bench::report(QStringLiteral("program: main-thread wake-ups per second idle after the tasks"), wakeups, 1.0,
                QStringLiteral("/s"), 1.0);

  // Mapping of the first window against a bare window, alternately.
  test::TempHome launchHome;
  launchHome.writeFile(QStringLiteral(".config/Korvantis/Korvantis.conf"),
                       "[General]\nkorvantis.onboarding_completed=true\nappLanguage=en\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state.path());
  const auto launch = [&](bool bare) {
    QDir(state.path()).remove(QStringLiteral("pid"));
    QDir(state.path()).remove(QStringLiteral("bus"));
    std::unique_ptr<Program> program;
    QProcess child;
    const double ms = msUntilMapped(x.display, [&]() -> qint64 {
      if (!bare) {
        program = std::make_unique<Program>(state.path(), env);
        return program->pid;
      }
      QProcessEnvironment childEnv = env;
      childEnv.insert(QStringLiteral("KORVANTIS_BENCH_CHILD"), QStringLiteral("program_bare_window"));
      child.setProcessEnvironment(childEnv);
      child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("program_bare_window")});
      child.waitForStarted();
      return child.processId();
    });
    if (bare) {
      child.terminate();
      child.waitForFinished(5000);
    }
    return ms;
  };
  launch(true);
  launch(false);
  const bench::Pair mapped =
      bench::measurePairTimed(rounds, [&] { return launch(false); }, [&] { return launch(true); });
  bench::report(QStringLiteral("program: window mapped, empty session"), mapped, QStringLiteral("ms"), 2.0,
                QStringLiteral("a bare 1280 × 820 Qt window; both include the start of a process"));
}
