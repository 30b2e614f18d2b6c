// The `quit_in_wrap_up` benchmark: the whole program asked to quit (SIGTERM)
// while a finished run winds up, against the same quit once the run has
// ended. It runs as in the `program` benchmark (program_harness.h): an X
// server with a window manager, a D-Bus session with an unlocked keyring, a
// home of its own and a fake `claude` that writes its whole reply at once
// (bench::makeMarkdownReply: prose wrapped at 80 columns, carriage-return
// progress lines, code and diffs) and then notes the time it exits.
// A round, each on a fresh program:
//   - subject: the task is sent, and SIGTERM follows the agent's exit at
//     once: the reply is still being cleaned, the chat still filling;
//   - baseline: the same task, and SIGTERM a second after the task shows
//     done: the quit saves the same session with nothing left to settle.
// Figures, subject against baseline in the same rounds, alternating:
//   - SIGTERM -> window gone (unmapped): goal at most 100 ms, and at most
//     twice the baseline's;
//   - the longest wait of the GUI thread (a _NET_WM_PING every 10 ms) while
//     the window still shows after SIGTERM: goal at most 100 ms;
//   - agent's exit -> process ended (the session saved) against what the
//     baseline takes to end the same run and then quit (agent's exit ->
//     task done, plus SIGTERM -> process ended): at most as long (the
//     subject works out the same end, its output cleaned and joined and its
//     artifacts read, and saves it once);
//   - whether the session each saved holds the same reply, byte for byte,
//     and the same number of artifacts (MISSED when not).
// KORVANTIS_QUIT_SIZES picks the reply sizes in kB (comma-separated; 1024 and
// 20480 by default); KORVANTIS_PROGRAM_ROUNDS the rounds.
#include "fake_agent_home.h"
#include "model/session_encryption.h"
#include "model/session_store.h"
#include "program_harness.h"
#include "support/fake_tools.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

namespace korvantis::bench {

namespace {

constexpr double kGoneGoalMs = 100;
constexpr double kWaitGoalMs = 100;
constexpr int kRoundLimitMs = 10 * 60 * 1000;
// The composer's field, in points from the top left of the default window.
constexpr int kComposerX = 760, kComposerY = 720;

struct Round {
  double goneMs = 0, waitMs = 0, endedMs = 0;
  double exitToTermMs = 0;  // from the agent's exit to SIGTERM
  double exitToEndedMs() const { return exitToTermMs + endedMs; }
  QString reply;  // the saved assistant message
  qsizetype artifacts = -1;
};

// The agent's message and its task's artifacts in the session file.
void readSaved(const QString& dataFolder, Round& r) {
  const std::optional<SessionSnapshot> saved =
      SessionStore::readFile(dataFolder + QStringLiteral("/session.json"), SessionEncryption::derivedKey());
  if (!saved) return;
  for (const ChatMessage& m : saved->messages)
    if (m.role == MessageRole::assistant) r.reply = m.text;
  if (!saved->taskQueue.isEmpty()) r.artifacts = saved->taskQueue.first().artifacts.size();
}

class Instance {
 public:
  Instance(const QString& state, const QString& replyFile)
      : wm_(std::make_unique<WindowManager>(x_.display)), watch_(x_.display, XWatch::Role::observer) {
    if (!wm_->ok || !watch_.ok()) return;
    home_ = std::make_unique<test::TempHome>();
    prepareClaudeHome(*home_);
    const QString fakes = state + QStringLiteral("/bin");
    exitFile_ = state + QStringLiteral("/exit.us");
    // The agent notes its pid and the time, and ends right after; SIGTERM
    // waits until it has ended (a zombie counts: the program has not yet
    // taken its exit in).
    writeFakeClaude(fakes, "cat \"$BENCH_REPLY\"\n"
                           "echo \"$$ $(date +%s%6N)\" > \"$BENCH_EXIT.tmp\" && mv \"$BENCH_EXIT.tmp\" \"$BENCH_EXIT\"\n");
    QProcessEnvironment env = programEnvironment(x_.display, fakes, replyFile, state);
    env.insert(QStringLiteral("BENCH_EXIT"), exitFile_);
    program_ = std::make_unique<Program>(state, env);
    window_ = windowOfProgram();
    watch_.setTarget(window_.toUInt());
    QThread::msleep(3000);
  }
  ~Instance() {
    program_.reset();
    home_.reset();
  }
  bool ok() const { return program_ != nullptr && !window_.isEmpty(); }

  // Sends the task; SIGTERM at the agent's exit (`inWrapUp`), or a second
  // after the task shows done.
  std::optional<Round> round(bool inWrapUp, const QString& label) {
    run(x_.display, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    run(x_.display, {QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(kComposerX),
                     QString::number(kComposerY), QStringLiteral("click"), QStringLiteral("1")});
    run(x_.display, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                     QStringLiteral("write the review")});
    QFile::remove(exitFile_);
    run(x_.display, {QStringLiteral("key"), QStringLiteral("Return")});
    const qint64 sent = wallMicros();
    std::optional<qint64> done;
    if (inWrapUp) {
      while (!QFile::exists(exitFile_)) {
        if (wallMicros() - sent > qint64(kRoundLimitMs) * 1000) return failed(label, "the agent did not end");
        QThread::usleep(500);
      }
    } else {
      const std::optional<qint64> running = program_->waitForBadge(true, kRoundLimitMs);
      done = running ? program_->waitForBadge(false, kRoundLimitMs) : std::nullopt;
      if (!done) return failed(label, "the task did not end");
    }
    const QStringList noted =
        QString::fromUtf8(program_->readFile(QFileInfo(exitFile_).fileName())).simplified().split(QLatin1Char(' '));
    const qint64 agentPid = noted.value(0).toLongLong();
    const qint64 exited = noted.value(1).toLongLong();
    if (agentPid <= 0 || exited <= 0) return failed(label, "the agent's exit was not noted");
    while (!test::processHasEnded(agentPid)) {
      if (wallMicros() - sent > qint64(kRoundLimitMs) * 1000) return failed(label, "the agent did not end");
      QThread::usleep(200);
    }
    // The run's own end, and a second more, count for the quit after it.
    if (done) QThread::msleep(1000);
    watch_.clear();
    watch_.setPinging(true);
    const qint64 term = wallMicros();
    ::kill(pid_t(program_->pid), SIGTERM);
    std::optional<qint64> gone, ended;
    while (!ended) {
      if (wallMicros() - term > qint64(kRoundLimitMs) * 1000) return failed(label, "the program did not end");
      if (!gone && windowOfProgram(false).isEmpty()) gone = wallMicros();
      if (test::processHasEnded(program_->pid)) ended = wallMicros();
      QThread::usleep(2000);
    }
    if (!gone) gone = ended;
    watch_.setPinging(false);
    Round r;
    r.goneMs = (*gone - term) / 1000.0;
    r.waitMs = longestWait(watch_.pings(), term, *gone + 1);
    r.endedMs = (*ended - term) / 1000.0;
    r.exitToTermMs = done ? (*done - exited) / 1000.0 : (term - exited) / 1000.0;
    program_->pid = 0;  // ended: nothing left to stop
    readSaved(home_->dataFolder(), r);
    std::printf("  %s: window gone %.1f ms, longest wait meanwhile %.1f ms, process ended %.0f ms (%.0f ms after "
                "the agent's exit%s); saved reply %lld B, %lld artifacts\n",
                qPrintable(label), r.goneMs, r.waitMs, r.endedMs, r.exitToEndedMs(),
                done ? ", the task's own end and the second after it left out" : "",
                qlonglong(r.reply.toUtf8().size()), qlonglong(r.artifacts));
    std::fflush(stdout);
    return r;
  }

 private:
  std::optional<Round> failed(const QString& label, const char* what) {
    std::printf("  %s: %s\n", qPrintable(label), what);
    return std::nullopt;
  }
  // The program's visible top-level window, waiting for it when asked.
  QString windowOfProgram(bool wait = true) {
    QStringList args{QStringLiteral("search")};
    if (wait) args << QStringLiteral("--sync");
    args << QStringLiteral("--onlyvisible") << QStringLiteral("--pid") << QString::number(program_->pid);
    return run(x_.display, args).section(QLatin1Char('\n'), 0, 0);
  }

  XServer x_;
  std::unique_ptr<WindowManager> wm_;
  XWatch watch_;
  std::unique_ptr<test::TempHome> home_;
  std::unique_ptr<Program> program_;
  QString window_;
  QString exitFile_;
};

std::optional<Round> oneRound(bool inWrapUp, const QString& replyFile, const QString& label) {
  QTemporaryDir state;
  Instance instance(state.path(), replyFile);
  if (!instance.ok()) {
    std::printf("quit_in_wrap_up skipped: the X server, its DAMAGE extension or the window manager is not there\n");
    return std::nullopt;
  }
  return instance.round(inWrapUp, label);
}

QList<double> values(const QList<Round>& rounds, double Round::*figure) {
  QList<double> out;
  for (const Round& r : rounds) out << r.*figure;
  return out;
}

}  // namespace

KORVANTIS_BENCH(quit_in_wrap_up) {
  if (!haveTools()) return;
  if (!QFileInfo(programPath()).isExecutable()) {
    std::printf("quit_in_wrap_up skipped: %s is not built\n", qPrintable(programPath()));
    return;
  }
  const int rounds = qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KORVANTIS_PROGRAM_ROUNDS")
                         : kMinRounds;
  QList<qsizetype> sizes;
  for (const QString& kb : qEnvironmentVariable("KORVANTIS_QUIT_SIZES").split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (kb.toLongLong() > 0) sizes << kb.toLongLong();
  if (sizes.isEmpty()) sizes = {1024, 20480};
  for (const qsizetype kb : sizes) {
    QTemporaryDir texts;
    const QString replyFile = texts.path() + QStringLiteral("/reply.txt");
    {
      QFile f(replyFile);
      f.open(QIODevice::WriteOnly);
      f.write(makeMarkdownReply(kb * 1024));
    }
    QList<Round> subject, baseline;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
      const auto inWrapUp = [&] {
        return oneRound(true, replyFile, QStringLiteral("%1 kB, SIGTERM in the wrap-up, round %2").arg(kb).arg(round));
      };
      const auto afterEnd = [&] {
        return oneRound(false, replyFile, QStringLiteral("%1 kB, SIGTERM after the end, round %2").arg(kb).arg(round));
      };
      std::optional<Round> s, b;
      if (round % 2) {
        b = afterEnd();
        s = inWrapUp();
      } else {
        s = inWrapUp();
        b = afterEnd();
      }
      if (!s || !b) return;
      same = same && s->reply == b->reply && s->artifacts == b->artifacts && !b->reply.isEmpty();
      subject << *s;
      baseline << *b;
    }
    const QString name = QStringLiteral("quit_in_wrap_up, %1 kB: ").arg(kb);
    const QString note = QStringLiteral("SIGTERM a second after the task is done");
    bench::report(name + QStringLiteral("SIGTERM -> window gone (against the goal)"),
                  againstGoal(values(subject, &Round::goneMs), kGoneGoalMs), QStringLiteral("ms"), 1.0,
                  QStringLiteral("%1 ms").arg(kGoneGoalMs));
    bench::report(name + QStringLiteral("SIGTERM -> window gone (against the quit after the end)"),
                  against(values(subject, &Round::goneMs), values(baseline, &Round::goneMs)), QStringLiteral("ms"),
                  2.0, note);
    bench::report(name + QStringLiteral("longest GUI-thread wait while the window shows (against the goal)"),
                  againstGoal(values(subject, &Round::waitMs), kWaitGoalMs), QStringLiteral("ms"), 1.0,
                  QStringLiteral("%1 ms; pings every 10 ms").arg(kWaitGoalMs));
    QList<double> s, b;
    for (qsizetype i = 0; i < subject.size(); ++i) {
      s << subject.at(i).exitToEndedMs();
      b << baseline.at(i).exitToEndedMs();
    }
    bench::report(name + QStringLiteral("agent's exit -> process ended (against the run's own end, then a quit)"),
                  against(s, b), QStringLiteral("ms"), 1.0,
                  QStringLiteral("agent's exit -> task done, plus SIGTERM -> process ended after it"));
    std::printf("%ssaved reply and artifacts the same as after the run's end: %s\n", qPrintable(name),
                same ? "yes OK" : "no MISSED");
    std::fflush(stdout);
  }
}

}  // namespace korvantis::bench
