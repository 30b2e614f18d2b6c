// The `pasted_task` benchmark: a long task pasted into the whole program's
// composer and sent, as a user does it, with each tab in front that shows a
// task (Output, Chat, Artifacts, Preview with the sidebar's mini output,
// History). The program runs as in the `program` benchmark
// (program_harness.h): its own X server with a window manager, D-Bus
// session, home and fake `claude`, which answers a few lines a second after
// it starts. A round, on a fresh program each:
//   - the text is put on the clipboard (by this benchmark program started
//     again as a small X client that owns it) and Ctrl+V pressed in the
//     composer;
//   - once the window answers its pings at once again (the paste is read;
//     its last parts may still be going into the field, and a Return waits
//     for them), Return sends it; the task is done when the launcher badge
//     drops back to no running task;
//   - the longest wait of the GUI thread (a _NET_WM_PING every 10 ms,
//     answered on its GUI thread) from the paste until the task is done, and
//     by phase: the paste (Ctrl+V until Return), the send (Return until the
//     agent runs), the run (until done) and the 2 s after.
// Subject: a 5 MB pasted task (bench::makeMarkdownReply, a long Markdown text
// with Russian and English prose, emoji, lists and code, ending in a line of
// its own). Baseline: a one-line task pasted and sent the same way, in the
// same rounds, alternating. The figures are given against the goal of
// 100 ms, and as the ratio between them (at most 2).
// KORVANTIS_PASTE_KB sets the size of the long task; KORVANTIS_PASTE_TABS picks
// tabs (comma-separated: output, chat, artifacts, preview, history);
// KORVANTIS_PROGRAM_ROUNDS the rounds; KORVANTIS_PROGRAM_BASELINE another
// build, which then takes the long task in the same rounds too;
// KORVANTIS_BENCH_DETAIL prints the waits over a frame with their phase.
#include "fake_agent_home.h"
#include "program_harness.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace korvantis::bench {

namespace {

constexpr double kWaitGoalMs = 100;
constexpr int kAfterEndMs = 2000;
// A round that takes longer is given up.
constexpr int kRoundLimitMs = 15 * 60 * 1000;

// Where the main window's parts are, in points from its top left corner
// (the default 1280 × 820 window): the composer's field and the tabs.
constexpr int kComposerX = 760, kComposerY = 720;
constexpr int kTabY = 66;
struct Tab {
  const char* key;
  int x;
};
constexpr Tab kTabs[] = {{"output", 347}, {"chat", 431}, {"artifacts", 531}, {"preview", 638}, {"history", 738}};

QList<Tab> tabs() {
  const QStringList wanted = qEnvironmentVariable("KORVANTIS_PASTE_TABS").split(QLatin1Char(','), Qt::SkipEmptyParts);
  QList<Tab> out;
  for (const Tab& tab : kTabs)
    if (wanted.isEmpty() || wanted.contains(QLatin1String(tab.key))) out << tab;
  return out;
}

// This program again, as an X client that owns the clipboard with the text
// of a file until it is ended.
bool isClipboardChild() { return qgetenv("KORVANTIS_BENCH_CHILD") == "clipboard"; }

void ownClipboard() {
  QFile file(qEnvironmentVariable("KORVANTIS_BENCH_CLIPBOARD"));
  if (!file.open(QIODevice::ReadOnly)) qFatal("the clipboard's text could not be read");
  QApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
  std::printf("owned\n");
  std::fflush(stdout);
  QCoreApplication::exec();
}

class ClipboardOwner {
 public:
  ClipboardOwner(const QString& display, const QString& file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANTIS_BENCH_CHILD"), QStringLiteral("clipboard"));
    env.insert(QStringLiteral("KORVANTIS_BENCH_CLIPBOARD"), file);
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process_.setProcessEnvironment(env);
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("pasted_task")});
    while (!process_.readAllStandardOutput().contains("owned"))
      if (!process_.waitForReadyRead(30000) && process_.state() == QProcess::NotRunning)
        qFatal("the clipboard's owner did not start");
  }
  ~ClipboardOwner() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

// What one round measured, in ms.
struct Round {
  double longest = 0, paste = 0, send = 0, run = 0, afterEnd = 0, returnToRunning = 0;
};

// One program with all it runs in, for one round.
class Instance {
 public:
  Instance(const QString& command, const QString& state)
      : wm_(std::make_unique<WindowManager>(x_.display)), watch_(x_.display, XWatch::Role::observer) {
    if (!wm_->ok || !watch_.ok()) return;
    home_ = std::make_unique<test::TempHome>();
    prepareClaudeHome(*home_);
    const QString fakes = state + QStringLiteral("/bin");
    writeFakeClaude(fakes, "sleep 1\nfor i in 1 2 3 4 5 6 7 8; do echo \"Read part $i of the task: fine.\"; done\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x_.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("PATH"), fakes + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state);
    program_ = std::make_unique<Program>(state, env, command);
    window_ = run(x_.display, {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(program_->pid)})
                  .section(QLatin1Char('\n'), 0, 0);
    watch_.setTarget(window_.toUInt());
    QThread::msleep(3000);
  }
  ~Instance() {
    program_.reset();
    home_.reset();
  }
  bool ok() const { return program_ != nullptr; }

  std::optional<Round> round(const Tab& tab, const QString& textFile, const QString& label) {
    run(x_.display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    click(tab.x, kTabY);
    // (The preview tab starts its web view when first shown.)
    QThread::msleep(3000);
    click(kComposerX, kComposerY);
    ClipboardOwner owner(x_.display, textFile);
    watch_.clear();
    watch_.setPinging(true);
    const qint64 pasted = wallMicros();
    run(x_.display, {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    if (!settled(pasted)) {
      std::printf("  %s: the paste did not settle\n", qPrintable(label));
      return std::nullopt;
    }
    const qint64 sent = wallMicros();
    run(x_.display, {QStringLiteral("key"), QStringLiteral("Return")});
    const std::optional<qint64> running = program_->waitForBadge(true, kRoundLimitMs);
    const std::optional<qint64> done = running ? program_->waitForBadge(false, kRoundLimitMs) : std::nullopt;
    if (!done) {
      std::printf("  %s: the task did not %s\n", qPrintable(label), running ? "end" : "start");
      return std::nullopt;
    }
    QThread::msleep(kAfterEndMs + 100);
    watch_.setPinging(false);
    const QList<XWatch::Ping> pings = watch_.pings();
    Round r;
    r.paste = longestWait(pings, pasted, sent);
    r.send = longestWait(pings, sent, *running);
    r.run = longestWait(pings, *running, *done);
    r.afterEnd = longestWait(pings, *done, *done + qint64(kAfterEndMs) * 1000);
    r.longest = std::max({r.paste, r.send, r.run});
    r.returnToRunning = (*running - sent) / 1000.0;
    // Each freeze once: by the ping that waited longest in it.
    qint64 lastFreezeEnd = 0;
    if (qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL"))
      for (const XWatch::Ping& p : pings)
        if (p.answeredUs - p.sentUs > 16000 && p.sentUs >= std::exchange(lastFreezeEnd, std::max(lastFreezeEnd, p.answeredUs)))
          std::printf("    wait %.1f ms at %s, %.3f s after the paste\n", (p.answeredUs - p.sentUs) / 1000.0,
                      p.answeredUs < sent ? "paste" : p.answeredUs < *running ? "send" : p.answeredUs < *done ? "run" : "end",
                      (p.sentUs - pasted) / 1e6);
    std::printf("  %s: longest wait %.1f ms (paste %.1f, send %.1f, run %.1f; after the end %.1f); Return -> agent "
                "running %.0f ms; %lld pings\n",
                qPrintable(label), r.longest, r.paste, r.send, r.run, r.afterEnd, r.returnToRunning,
                qlonglong(pings.size()));
    std::fflush(stdout);
    return r;
  }

 private:
  void click(int x, int y) {
    run(x_.display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(x),
                     QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
  }
  // Waits until the window has answered every ping at once for 300 ms, at
  // least a second after `fromUs`; false after the round's limit.
  bool settled(qint64 fromUs) {
    for (;;) {
      QThread::msleep(50);
      const qint64 now = wallMicros();
      if (now - fromUs > qint64(kRoundLimitMs) * 1000) return false;
      if (now - fromUs < 1000000) continue;
      int prompt = 0;
      bool slow = false;
      for (const XWatch::Ping& p : watch_.pings()) {
        if (p.answeredUs < now - 300000) continue;
        if (p.answeredUs - p.sentUs > 30000) slow = true;
        ++prompt;
      }
      if (!slow && prompt >= 20) return true;
    }
  }

  XServer x_;
  std::unique_ptr<WindowManager> wm_;
  XWatch watch_;
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<Program> program_;
  QString window_;
};

std::optional<Round> oneRound(const QString& command, const Tab& tab, const QString& textFile, const QString& label) {
  QTemporaryDir state;
  Instance instance(command, state.path());
  if (!instance.ok()) {
    std::printf("pasted_task skipped: the X server, its DAMAGE extension or the window manager is not there\n");
    return std::nullopt;
  }
  return instance.round(tab, textFile, label);
}

void report(const QString& name, const QList<Round>& subject, const QList<Round>& baseline, double Round::*figure,
            const QString& baselineNote) {
  QList<double> s, b;
  for (const Round& r : subject) s << r.*figure;
  for (const Round& r : baseline) b << r.*figure;
  bench::report(name + QStringLiteral(" (against the goal)"), againstGoal(s, kWaitGoalMs), QStringLiteral("ms"), 1.0,
                QStringLiteral("%1 ms; pings every 10 ms").arg(kWaitGoalMs));
  // A long task may cost a little more than a one-line one, not a freeze:
  // at most twice its waits.
  bench::report(name + QStringLiteral(" (against %1)").arg(baselineNote), against(s, b), QStringLiteral("ms"), 2.0,
                baselineNote);
}

}  // namespace

KORVANTIS_BENCH(pasted_task) {
  if (isClipboardChild()) {
    ownClipboard();
    return;
  }
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty() || !haveTools()) return;
  if (!QFileInfo(programPath()).isExecutable()) {
    std::printf("pasted_task skipped: %s is not built\n", qPrintable(programPath()));
    return;
  }
  // (Fewer rounds only to try things out.)
  const int rounds = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS")
                         : kMinRounds;
  const qsizetype kb = qEnvironmentVariableIntValue("KORVANTIS_PASTE_KB") > 0
                           ? qEnvironmentVariableIntValue("KORVANTIS_PASTE_KB")
                           : 5 * 1024;
  const QString baselineBuild = qEnvironmentVariable("KORVANTIS_PROGRAM_BASELINE");
  QTemporaryDir texts;
  const QString longFile = texts.path() + QStringLiteral("/long.txt");
  const QString shortFile = texts.path() + QStringLiteral("/short.txt");
  {
    QFile f(longFile);
    f.open(QIODevice::WriteOnly);
    f.write(makeMarkdownReply(kb * 1024) + "\nThe last line of the pasted task: check every part above.\n");
    QFile g(shortFile);
    g.open(QIODevice::WriteOnly);
    g.write("Review the parser and fix what fails");
  }
  for (const Tab& tab : tabs()) {
    QList<Round> subject, baseline, other;
    for (int round = 0; round < rounds; ++round) {
      const auto longRound = [&] {
        return oneRound(programPath(), tab, longFile,
                        QStringLiteral("%1 tab, %2 kB task, round %3").arg(QLatin1String(tab.key)).arg(kb).arg(round));
      };
      const auto shortRound = [&] {
        return oneRound(programPath(), tab, shortFile,
                        QStringLiteral("%1 tab, one-line task, round %2").arg(QLatin1String(tab.key)).arg(round));
      };
      std::optional<Round> s, b;
      if (round % 2) {
        b = shortRound();
        s = longRound();
      } else {
        s = longRound();
        b = shortRound();
      }
      if (!s || !b) return;
      subject << *s;
      baseline << *b;
      if (!baselineBuild.isEmpty()) {
        const std::optional<Round> o =
            oneRound(baselineBuild, tab, longFile,
                     QStringLiteral("%1 tab, %2 kB task, baseline build, round %3").arg(QLatin1String(tab.key)).arg(kb).arg(round));
        if (o) other << *o;
      }
    }
    const QString tabName = QStringLiteral("pasted_task, %1 kB, %2 tab: ").arg(kb).arg(QLatin1String(tab.key));
    report(tabName + QStringLiteral("longest GUI-thread wait from paste to done"), subject, baseline, &Round::longest,
           QStringLiteral("a one-line task, pasted and sent the same way"));
    report(tabName + QStringLiteral("longest GUI-thread wait in the 2 s after the end"), subject, baseline,
           &Round::afterEnd, QStringLiteral("a one-line task"));
    const auto figures = [](const QList<Round>& rounds, double Round::*figure) {
      QList<double> values;
      for (const Round& r : rounds) values << r.*figure;
      return figuresOf(values);
    };
    const Figures toRunning = figures(subject, &Round::returnToRunning);
    const Figures toRunningShort = figures(baseline, &Round::returnToRunning);
    std::printf("%sReturn -> agent running: %.0f ms (%.0f-%.0f); a one-line task: %.0f ms (%.0f-%.0f)\n",
                qPrintable(tabName), toRunning.median, toRunning.min, toRunning.max, toRunningShort.median,
                toRunningShort.min, toRunningShort.max);
    if (other.size() == subject.size()) {
      QList<double> s, o;
      for (const Round& r : subject) s << r.longest;
      for (const Round& r : other) o << r.longest;
      bench::report(tabName + QStringLiteral("longest GUI-thread wait from paste to done (against the baseline build)"),
                    against(s, o), QStringLiteral("ms"), 1.0, QStringLiteral("the baseline build, same rounds"));
    }
    std::fflush(stdout);
  }
}

}  // namespace korvantis::bench
