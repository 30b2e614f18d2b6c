#pragma once
// What the whole-program benchmarks share: a private X server, the program
// run in its own D-Bus session with an unlocked keyring and watched from
// outside (its launcher badge, /proc), xdotool, and the figures of ping
// waits. Needs Xvfb (with DAMAGE), xdotool, dbus-run-session and
// dbus-monitor; KORVANTIS_PROGRAM names the program (default: src/korvantis
// of this build).
#include "bench.h"
#include "x_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace korvantis::bench {

inline bool haveTools() {
  for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "dbus-monitor"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::printf("program benchmarks skipped: %s is missing\n", tool);
      return false;
    }
  return true;
}

inline QString programPath() {
  const QString named = qEnvironmentVariable("KORVANTIS_PROGRAM");
  if (!named.isEmpty()) return named;
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../src/korvantis"));
}

inline QString bareWindowPath() {
  return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("korvantis_bare_window"));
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

// A window manager on an X server, as a user's desktop has one: it frames,
// places and focuses windows, and sends them its own messages. Openbox, when
// it is there.
struct WindowManager {
  QProcess process;
  bool ok = false;
  explicit WindowManager(const QString& display) {
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ok = process.waitForStarted() && waitForWindowManager(display, 10000);
  }
  ~WindowManager() {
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
  // CPU time of the whole program (every thread, user and system), in ms.
  double cpuMs() const {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (in parentheses): utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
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

// The environment of a program run on `display` with the fake agents in
// `fakes` first on the path, which read their reply from `replyFile`; the
// state folder is its runtime folder.
inline QProcessEnvironment programEnvironment(const QString& display, const QString& fakes, const QString& replyFile,
                                              const QString& state) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("PATH"), fakes + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  env.insert(QStringLiteral("BENCH_REPLY"), replyFile);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state);
  return env;
}

// Runs xdotool; returns what it printed.
inline QString run(const QString& display, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The longest wait of a ping answered in [fromUs, toUs), in ms (0 when none).
inline double longestWait(const QList<XWatch::Ping>& pings, qint64 fromUs, qint64 toUs) {
  double longest = 0;
  for (const XWatch::Ping& p : pings)
    if (p.answeredUs >= fromUs && p.answeredUs < toUs)
      longest = std::max(longest, (p.answeredUs - p.sentUs) / 1000.0);
  return longest;
}

inline Pair against(const QList<double>& subject, const QList<double>& baseline) {
  Pair pair;
  QList<double> ratios;
  for (qsizetype i = 0; i < subject.size(); ++i) ratios << subject.at(i) / baseline.at(i);
  pair.subject = figuresOf(subject);
  pair.baseline = figuresOf(baseline);
  pair.ratio = figuresOf(ratios);
  return pair;
}

inline Pair againstGoal(const QList<double>& subject, double goal) {
  return against(subject, QList<double>(subject.size(), goal));
}

// The stream rounds of the `program` benchmark (bench_program_streams.cpp).
void runProgramStreams();

}  // namespace korvantis::bench
