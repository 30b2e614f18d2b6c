// The session as a user meets it across a hard end: the program (this test
// run again as a child, with a real view model, session store and process
// runner, a fake agent first on PATH) is ended with SIGKILL, and a view model
// launched afterwards in the same home restores what was shown.
//   - mid-reply: the task, the user's message and the reply up to the last
//     2 s are there;
//   - after the chat was cleared: the queue and the draft are there, and the
//     launch does not overwrite them with an empty session;
//   - after "/new" or a restore from the history, while the archive of the
//     session left is not yet on the disk: that session is there.
#include "base/files.h"
#include "process/fake_agent.h"
#include "support/fake_tools.h"
#include "view_model_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdio>

using namespace korvantis;
using namespace korvantis::test;

namespace {

const char* const kChildMode = "KORVANTIS_SESSION_CHILD";
constexpr qint64 kStepMs = 20;
const QString kTask = QStringLiteral("Build the landing page");
const QString kDraft = QStringLiteral("Next: the pricing table");

LocalAgent fakeAgent() {
  LocalAgent agent;
  agent.id = QStringLiteral("fake");
  agent.name = QStringLiteral("Fake Agent");
  agent.binary = QStringLiteral("fake-agent");
  agent.arguments = {QStringLiteral("--print"), QStringLiteral("{task}")};
  return agent;
}

// About 80 kB of plain lines: several seconds of the typewriter's drain.
QString longReply() {
  QString reply;
  for (int i = 0; i < 1400; ++i)
    reply += QStringLiteral("Line %1: the page gets a header, a hero and a footer.\n").arg(i, 4, 10, QLatin1Char('0'));
  return reply;
}

const ChatMessage* messageBy(const AppViewModel& vm, const QString& author) {
  for (const ChatMessage& m : vm.chat().messages())
    if (m.author == author) return &m;
  return nullptr;
}

// ---- The child: the program that is killed. Its clock moves by hand; after
// every step it waits for the session writes already started (they take
// milliseconds, while the clock moves 20 ms a step) and reports
// "<clock ms> <characters of the reply shown>" on standard output.

void report(const ManualClock& clock, const AppViewModel& vm, const char* what = nullptr) {
  const ChatMessage* reply = messageBy(vm, QStringLiteral("Fake Agent"));
  if (what) std::printf("%s\n", what);
  else std::printf("%lld %lld\n", clock.monotonicMs(), reply ? qint64(reply->text.size()) : -1LL);
  std::fflush(stdout);
}

void step(ManualClock& clock, AppViewModel& vm) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  clock.advance(kStepMs);
  vm.sessionStore().waitForIdle();
  QThread::msleep(1);
}

// What the child's view model runs with: no session restored at the start,
// the test's clock, and recorders in place of the desktop's services.
AppViewModelEnvironment childEnvironment(ManualClock& clock) {
  AppViewModelEnvironment env;
  env.restoreSession = false;
  env.clock = &clock;
  env.notifier = std::make_shared<RecordingNotifier>();
  env.badge = std::make_shared<RecordingBadge>();
  env.sound = std::make_shared<RecordingSound>();
  return env;
}

int runChild(const QByteArray& mode) {
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  ManualClock clock;
  AppViewModelEnvironment env = childEnvironment(clock);
  AppViewModel vm(ServiceProvider::live(), std::move(env));
  for (int i = 0; i < 20; ++i) step(clock, vm);
  vm.setAppLanguage(AppLanguage::en);
  vm.agentVM().setLocalAgents({fakeAgent()});
  vm.agentVM().setSelectedAgent(fakeAgent());
  vm.chat().setDraftTask(kTask);
  vm.sendTask();
  if (mode == "stream") {
    for (;;) {  // until killed
      step(clock, vm);
      report(clock, vm);
    }
  }
  // "clear": the reply comes whole; the chat is cleared, the queue and a new
  // draft stay, and the session is saved.
  while (vm.isSending()) step(clock, vm);
  vm.chat().setDraftTask(kDraft);
  vm.chat().setMessages({});
  for (qint64 t = 0; t < 1000; t += kStepMs) step(clock, vm);
  report(clock, vm, "saved");
  for (;;) step(clock, vm);  // until killed
}

const QString kEarlier = QStringLiteral("Earlier work");
const QString kLeft = QStringLiteral("Work on the pricing page");
const QString kLeftReply = QStringLiteral("The pricing page has three plans now.");

// The program switches the session ("new": "/new"; "restore": an earlier
// session back from the history) while the archive of the session it
// leaves cannot reach the disk: its write is held until the kill.
int runArchiveChild(const QByteArray& mode) {
  setSecretBackend(std::make_shared<MemorySecretBackend>());
  ManualClock clock;
  AppViewModelEnvironment env = childEnvironment(clock);
  auto held = std::make_shared<std::atomic<bool>>(false);
  ServiceProvider services = ServiceProvider::live();
  services.sessionArchiveStore = std::make_unique<SessionArchiveStore>(
      QString(), [held](const QString& path, const QByteArray& bytes, QString* error) {
        while (held->load()) QThread::msleep(50);
        return writeFileAtomically(path, bytes, error);
      });
  AppViewModel vm(std::move(services), std::move(env));
  for (int i = 0; i < 20; ++i) step(clock, vm);
  vm.setAppLanguage(AppLanguage::en);
  if (mode == "archive-restore") {
    vm.chat().setMessages({makeMessage(MessageRole::user, kEarlier)});
    vm.newSession();
    vm.sessionArchiveStore().waitForIdle();
  }
  vm.chat().setMessages({makeMessage(MessageRole::user, kLeft), makeMessage(MessageRole::assistant, kLeftReply)});
  for (qint64 t = 0; t < 1000; t += kStepMs) step(clock, vm);
  held->store(true);
  if (mode == "archive-restore") vm.restoreArchivedSession(vm.archivedSessions().first());
  else vm.newSession();
  // Well past every save's delay.
  for (qint64 t = 0; t < 5000; t += kStepMs) step(clock, vm);
  report(clock, vm, "switched");
  for (;;) step(clock, vm);  // until killed
}

}  // namespace

class SessionAfterKillTest : public QObject {
  Q_OBJECT

  // Starts this program as the child in `mode`, in the fixture's home; the
  // agent streams `reply` line by line ("stream") or writes it whole and ends
  // ("clear").
  static void startChild(QProcess& child, const ViewModelFixture& f, const QString& mode,
                         const QString& reply) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), mode);
    if (mode.startsWith(QLatin1String("archive-"))) {
      // No agent runs.
    } else if (mode == QLatin1String("stream")) {
      // A line every 20 ms of real time: the reply is still coming long
      // after the kill, however fast the display takes up what came.
      const QString parts = f.home.path() + QStringLiteral("/parts");
      QDir().mkpath(parts);
      const QStringList lines = reply.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      for (int i = 0; i < lines.size(); ++i) {
        QFile part(parts + QStringLiteral("/%1").arg(i, 5, 10, QLatin1Char('0')));
        part.open(QIODevice::WriteOnly);
        part.write((lines[i] + QLatin1Char('\n')).toUtf8());
      }
      env.insert(QStringLiteral("FAKE_AGENT_MODE"), QStringLiteral("stream-parts"));
      env.insert(QStringLiteral("FAKE_AGENT_PARTS"), parts);
      env.insert(QStringLiteral("FAKE_AGENT_PAUSE"), QStringLiteral("0.02"));
    } else {
      env.insert(QStringLiteral("FAKE_AGENT_MODE"), QStringLiteral("reply"));
    }
    env.insert(QStringLiteral("FAKE_AGENT_GO"), f.home.path() + QStringLiteral("/go"));
    env.insert(QStringLiteral("FAKE_AGENT_REPLY"), reply);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {});
  }

  // Kills the child at once (also when the test fails early) and lets the
  // fake agent it left waiting end.
  struct Killer {
    QProcess& child;
    const ViewModelFixture& f;
    ~Killer() { kill(); }
    void kill() {
      if (child.state() != QProcess::NotRunning) {
        child.kill();  // SIGKILL
        child.waitForFinished(10000);
      }
      QFile(f.home.path() + QStringLiteral("/go")).open(QIODevice::WriteOnly);
    }
  };

 private Q_SLOTS:
  void replyStreamedBeforeAKillIsThere() {
    ViewModelFixture f;
    FakeTools tools;
    installFakeAgent(tools);
    const QString reply = longReply();
    QProcess child;
    Killer killer{child, f};
    startChild(child, f, QStringLiteral("stream"), reply);
    QVERIFY(child.waitForStarted(10000));
    // clock ms -> characters of the reply shown then
    QList<std::pair<qint64, qint64>> shown;
    qint64 firstShownAt = -1;
    while (child.state() == QProcess::Running) {
      if (!child.canReadLine() && !child.waitForReadyRead(30000)) break;
      while (child.canReadLine()) {
        const QList<QByteArray> parts = child.readLine().trimmed().split(' ');
        if (parts.size() != 2) continue;
        shown.append({parts[0].toLongLong(), parts[1].toLongLong()});
        if (firstShownAt < 0 && shown.last().second > 0) firstShownAt = shown.last().first;
      }
      // A kill in the middle of the reply, several seconds into it.
      if (firstShownAt >= 0 && shown.last().first >= firstShownAt + 4500) break;
    }
    QVERIFY2(firstShownAt >= 0, "the reply never showed");
    killer.kill();
    const auto [killedAt, lengthAtKill] = shown.last();
    QVERIFY2(lengthAtKill < reply.size(), "the reply ended before the kill");
    // What showed 2 s before the kill (to a step: the pieces drain and the
    // save falls due on the clock's steps).
    qint64 twoSecondsBefore = 0;
    for (const auto& [at, length] : shown)
      if (at <= killedAt - 2000 - kStepMs) twoSecondsBefore = length;
    QVERIFY(twoSecondsBefore > 0);

    AppViewModel& vm = f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !vm.isRestoringSession; }));
    QCOMPARE(vm.taskQueue().size(), 1);
    QCOMPARE(vm.taskQueue().first().text, kTask);
    QCOMPARE(vm.taskQueue().first().state, TaskState::failed);
    const ChatMessage* user = messageBy(vm, QStringLiteral("You"));
    QVERIFY(user);
    QCOMPARE(user->role, MessageRole::user);
    QCOMPARE(user->text, kTask);
    const ChatMessage* restored = messageBy(vm, QStringLiteral("Fake Agent"));
    QVERIFY(restored);
    QVERIFY2(restored->text.size() >= twoSecondsBefore,
             qPrintable(QStringLiteral("%1 characters restored, %2 shown 2 s before the kill")
                            .arg(restored->text.size())
                            .arg(twoSecondsBefore)));
    QCOMPARE(restored->text, reply.left(restored->text.size()));
  }

  void clearedChatKeepsQueueAndDraft() {
    ViewModelFixture f;
    FakeTools tools;
    installFakeAgent(tools);
    QProcess child;
    Killer killer{child, f};
    startChild(child, f, QStringLiteral("clear"), QStringLiteral("Done: the page is ready.\n"));
    QVERIFY(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("saved\n") && child.waitForReadyRead(30000)) out += child.readAll();
    QVERIFY2(out.contains("saved\n"), out.constData());
    killer.kill();

    AppViewModel& vm = f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !vm.isRestoringSession; }));
    const auto check = [&](const SessionSnapshot& s) {
      QCOMPARE(s.taskQueue.size(), 1);
      QCOMPARE(s.taskQueue.first().text, kTask);
      QCOMPARE(s.taskQueue.first().state, TaskState::done);
      QCOMPARE(s.draftTask, kDraft);
      QCOMPARE(s.appLanguage, AppLanguage::en);
      QVERIFY(s.messages.isEmpty());
    };
    check(vm.makeSessionSnapshot());
    if (QTest::currentTestFailed()) return;
    // The save that ends the launch keeps them on disk.
    f.clock.advance(AppViewModel::sessionSaveDelayMs);
    f.flushSession();
    const std::optional<SessionSnapshot> saved = vm.sessionStore().load().result();
    QVERIFY(saved);
    check(*saved);
  }

  // A kill right after "/new" (or a restore from the history), before the
  // session left is in the archive on the disk: it comes back as the
  // working session, the chat as last saved.
  void aKillRightAfterASwitchKeepsTheSessionLeft_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("new session") << "archive-new";
    QTest::newRow("restore from history") << "archive-restore";
  }
  void aKillRightAfterASwitchKeepsTheSessionLeft() {
    QFETCH(QString, mode);
    ViewModelFixture f;
    QProcess child;
    Killer killer{child, f};
    startChild(child, f, mode, QString());
    QVERIFY(child.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("switched\n") && child.waitForReadyRead(30000)) out += child.readAll();
    QVERIFY2(out.contains("switched\n"), out.constData());
    killer.kill();

    AppViewModel& vm = f.make(/*restoreSession=*/true);
    QVERIFY(spinUntil([&] { return !vm.isRestoringSession; }));
    QStringList shown;
    for (const ChatMessage& m : vm.chat().messages()) shown << m.text;
    QVERIFY2(shown.size() >= 2, qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(shown.at(0), kLeft);
    QCOMPARE(shown.at(1), kLeftReply);
    if (mode == QLatin1String("archive-restore")) {
      // The session restored stays in the history.
      QVERIFY(spinUntil([&] { return vm.archivedSessions().size() == 1; }));
      QCOMPARE(vm.archivedSessions().first().title, kEarlier);
    }
  }
};

int main(int argc, char** argv) {
  const QByteArray mode = qgetenv(kChildMode);
  if (!mode.isEmpty()) {
    QCoreApplication app(argc, argv);
    return mode.startsWith("archive-") ? runArchiveChild(mode) : runChild(mode);
  }
  QCoreApplication app(argc, argv);
  SessionAfterKillTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_session_after_kill.moc"
