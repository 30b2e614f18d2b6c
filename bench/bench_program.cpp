// The whole program, measured from outside as a user runs it: the built
// program under a private X server and D-Bus session, in a throw-away home
// (see program_harness.h). Two halves:
//   - tasks: replies streamed into the window, fast and paced, with the
//     GUI thread's longest waits, the program's CPU time, its RSS after the
//     replies and its wake-ups idle after them (bench_program_streams.cpp);
//   - launch, empty and with a large session restored (120 messages, 60
//     tasks, 20 archived sessions), against a bare 1280 × 820 Qt window (a
//     program of its own, linking Qt Widgets only) started the same way on
//     the same server, all timed from the exec of the program: first paint
//     (the window's first DAMAGE event), content shown (the first change
//     after which the window's pixels stay as they are at the end, 6 s after
//     the start) and last repaint (its last DAMAGE event); then the
//     main-thread wake-ups per second idle (its voluntary context switches),
//     with an empty session and with the large one, against one a second.
//     The bare window with one line of text starts in the same rounds: its
//     first paint against the bare window's is what any text costs a start.
// KORVANTIS_PROGRAM_BASELINE names another build of the program: its launches
// (empty and large) go in the same rounds, and its first paints are given
// against the bare window and against the program's.
#include "agents/agent_store.h"
#include "base/files.h"
#include "base/ids.h"
#include "bench.h"
#include "fake_agent_home.h"
#include "model/local_agent.h"
#include "model/session_archive_store.h"
#include "model/session_store.h"
#include "support/temp_home.h"
#include "program_harness.h"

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
using namespace korvantis::bench;

namespace {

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

// Writes the large session and its 20 archives into a home's data folder, or
// removes them (an empty session).
void seedSession(const QString& dataFolder, bool large) {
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

}  // namespace

KORVANTIS_BENCH(program) {
  if (!qgetenv("KORVANTIS_BENCH_CHILD").isEmpty() || !haveTools()) return;
  if (!QFileInfo(programPath()).isExecutable() || !QFileInfo(bareWindowPath()).isExecutable()) {
    std::printf("program benchmarks skipped: %s or %s is not built\n", qPrintable(programPath()),
                qPrintable(bareWindowPath()));
    return;
  }
  // KORVANTIS_PROGRAM_PART=tasks or launch runs one half alone;
  // KORVANTIS_PROGRAM_ROUNDS more (or, to try things out, fewer) rounds.
  const QString part = qEnvironmentVariable("KORVANTIS_PROGRAM_PART");
  const int rounds = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS")
                         : bench::kMinRounds;
  if (part != QStringLiteral("launch")) bench::runProgramStreams();
  if (part == QStringLiteral("tasks")) return;
  XServer x;
  bench::XWatch watch(x.display);
  if (!watch.ok()) {
    std::printf("program benchmarks skipped: the X server or its DAMAGE extension is not there\n");
    return;
  }
  QTemporaryDir state;

  // Launch, empty and with the large session, against the bare window, in
  // alternation.
  test::TempHome launchHome;
  bench::writeEnglishSettings(launchHome);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), x.display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), state.path());
  const QString dataFolder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Korvantis");
  const auto bare = [&] { return launch(watch, state.path(), env, bareWindowPath(), 1000); };
  QProcessEnvironment labelEnv = env;
  labelEnv.insert(QStringLiteral("KORVANTIS_BARE_LABEL"), QStringLiteral("1"));
  const auto labelled = [&] { return launch(watch, state.path(), labelEnv, bareWindowPath(), 1000); };
  const auto program = [&](bool large) {
    seedSession(dataFolder, large);
    return launch(watch, state.path(), env, programPath(), 6000);
  };
  // KORVANTIS_PROGRAM_BASELINE names another build: its starts go in the
  // same rounds, the two builds taking turns to go first, each with a home
  // of its own (the drawings the program keeps for its next start are kept
  // per build).
  const QString baselinePath = qEnvironmentVariable("KORVANTIS_PROGRAM_BASELINE");
  const bool withBaseline = !baselinePath.isEmpty() && QFileInfo(baselinePath).isExecutable();
  QTemporaryDir baselineHome;
  QProcessEnvironment baselineEnv = env;
  for (const auto& [name, folder] : {std::pair{"HOME", ""}, std::pair{"XDG_DATA_HOME", "/.local/share"},
                                     std::pair{"XDG_CONFIG_HOME", "/.config"}, std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
    QDir().mkpath(baselineHome.path() + QLatin1String(folder));
    baselineEnv.insert(QLatin1String(name), baselineHome.path() + QLatin1String(folder));
  }
  {
    QDir().mkpath(baselineHome.path() + QStringLiteral("/.config/Korvantis"));
    QFile settings(baselineHome.path() + QStringLiteral("/.config/Korvantis/Korvantis.conf"));
    QFile subjectSettings(QDir::homePath() + QStringLiteral("/.config/Korvantis/Korvantis.conf"));
    if (!subjectSettings.open(QIODevice::ReadOnly) || !settings.open(QIODevice::WriteOnly) ||
        settings.write(subjectSettings.readAll()) < 0)
      qFatal("the baseline's settings could not be written");
  }
  const auto baseline = [&](bool large) {
    seedSession(baselineHome.path() + QStringLiteral("/.local/share/Korvantis"), large);
    return launch(watch, state.path(), baselineEnv, baselinePath, 6000);
  };
  bare();
  program(false);
  if (withBaseline) baseline(false);
  QList<double> bareFirst, emptyFirst, emptyContent, emptyLast, largeFirst, largeContent, largeLast, settleGap;
  QList<double> baseEmptyFirst, baseLargeFirst, labelFirst;
  for (int round = 0; round < rounds; ++round) {
    const Launch b = bare();
    labelFirst << labelled().firstPaint;
    Launch e, l, be, bl;
    if (withBaseline && round % 2) {
      be = baseline(false);
      bl = baseline(true);
    }
    e = program(false);
    l = program(true);
    if (withBaseline && !(round % 2)) {
      be = baseline(false);
      bl = baseline(true);
    }
    bareFirst << b.firstPaint;
    emptyFirst << e.firstPaint;
    emptyContent << e.content;
    emptyLast << e.lastRepaint;
    largeFirst << l.firstPaint;
    largeContent << l.content;
    largeLast << l.lastRepaint;
    settleGap << l.lastRepaint - l.content;
    std::printf("  launch round %d: bare first paint %.0f ms, with a line of text %.0f ms; empty: first paint %.0f, "
                "content %.0f, last repaint %.0f ms; large: first paint %.0f, content %.0f, last repaint %.0f ms\n",
                round, b.firstPaint, labelFirst.last(), e.firstPaint, e.content, e.lastRepaint, l.firstPaint, l.content,
                l.lastRepaint);
    if (withBaseline) {
      baseEmptyFirst << be.firstPaint;
      baseLargeFirst << bl.firstPaint;
      std::printf("    baseline build: first paint empty %.0f ms, large %.0f ms\n", be.firstPaint, bl.firstPaint);
    }
    std::fflush(stdout);
  }
  const QString bareNote = QStringLiteral("a bare 1280 × 820 Qt window's first paint, started the same way");
  bench::report(QStringLiteral("a bare window with one line of text: first paint"), against(labelFirst, bareFirst),
                QStringLiteral("ms"), 2.0, bareNote);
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
  if (withBaseline) {
    const QString baselineNote = QStringLiteral("the baseline build, in the same rounds");
    bench::report(QStringLiteral("baseline build: first paint, empty session"), against(baseEmptyFirst, bareFirst),
                  QStringLiteral("ms"), 2.0, bareNote);
    bench::report(QStringLiteral("baseline build: first paint, large session"), against(baseLargeFirst, bareFirst),
                  QStringLiteral("ms"), 2.0, bareNote);
    bench::report(QStringLiteral("program against the baseline build: first paint, empty session"),
                  against(emptyFirst, baseEmptyFirst), QStringLiteral("ms"), 1.0, baselineNote);
    bench::report(QStringLiteral("program against the baseline build: first paint, large session"),
                  against(largeFirst, baseLargeFirst), QStringLiteral("ms"), 1.0, baselineNote);
  }
  const bench::Figures gap = bench::figuresOf(settleGap);
  std::printf("program: large session: last repaint %.0f ms (%.0f–%.0f) after the content was shown (goal 0)\n",
              gap.median, gap.min, gap.max);

  // Idle wake-ups, empty and with the large session, 4 s after the start.
  for (const bool large : {false, true}) {
    seedSession(dataFolder, large);
    Program idle(state.path(), env);
    QThread::msleep(4000);
    bench::report(QStringLiteral("program: main-thread wake-ups per second idle, %1 session")
                      .arg(large ? QStringLiteral("large") : QStringLiteral("empty")),
                  idle.wakeupsPerSecond(10), 1.0, QStringLiteral("/s"), 1.0);
  }
}
