// The Telegram road of the view model, end to end with the project's fake
// agent first on PATH (its arguments recorded) and a fake Bot API on
// 127.0.0.1: commands, agent choice, prompt and arguments, the answer's
// cleaning, failures, history, screenshots, photos, HTML pages, the test
// message, switching the bridge on and off. The bot token reaches no log.
#include "agents/provider_hosts.h"
#include "base/log.h"
#include "base/paths.h"
#include "integrations/telegram_texts.h"
#include "model/app_support.h"
#include "orchestration/view_model_fixture.h"
#include "process/fake_agent.h"
#include "support/scripted_http_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace korvantis;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

namespace {

// Drives the view model's Telegram handling with real child processes. A message goes into
// handleTelegramMessage, which answers a command itself, takes a screenshot, or runs an agent and
// turns its output into a reply. The fake agent gets its mode, reply and exit status from
// environment variables and writes its arguments to a file, so a test can compare the reply, the
// arguments and the history. The tests near the end put a scripted Bot API behind the bridge.
// Time-outs run on the fixture's clock, which the tests move by hand.
const QString kToken = QStringLiteral("123:SECRET");

// The id is what the tg_selected_agent setting stores, while the name is what /agent and @ are
// matched against. The item {task} among the arguments marks where the prompt goes.
LocalAgent agent(const QString& id, const QString& name, const QString& binary,
                 QStringList arguments, bool enabled = true) {
  LocalAgent a;
  a.id = id;
  a.name = name;
  a.binary = binary;
  a.arguments = std::move(arguments);
  a.isEnabled = enabled;
  return a;
}

// A screen grabber that writes a file of a chosen size and records calls.
struct FakeCapture : ScreenCapture {
  // The default lies above the 1000 bytes up to which a picture is rejected, so a capture succeeds
  // unless a test says otherwise.
  qint64 bytes = 2000;
  bool windowFound = true;
  QStringList calls;
  bool write(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'p')) == bytes;
  }
  // The call is recorded before the result is decided, so a window that is not found shows up in
  // the list too. In that case no file is written.
  QCoro::Task<bool> captureWindow(QString owner, QString path) override {
    calls << QStringLiteral("window ") + owner;
    co_return windowFound && write(path);
  }
  QCoro::Task<bool> captureScreen(QString path) override {
    calls << QStringLiteral("screen");
    co_return write(path);
  }
};

// A QCoro task starts when it is called and goes on even if the returned task is dropped. The test
// can therefore move the clock while the agent runs, and sees the end when the slot holds a value.
// The slot is shared, so it lives as long as the coroutine needs it.
QCoro::Task<> collect(QCoro::Task<TelegramReply> task, std::shared_ptr<std::optional<TelegramReply>> out) {
  *out = co_await std::move(task);
}

// Builds the prompt an agent is expected to get: history, rules, then the request. The history
// must be passed with its heading and its closing blank line.
QString prompt(const QString& history, const QString& task) {
  return history + telegramRulesBlock() + QStringLiteral("User request: ") + task;
}

void setFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The age is counted back from the given time, which the test takes from the fixture's clock and
// not from real time. Opening for reading and writing keeps the content.
void setAge(const QString& path, const QDateTime& now, int seconds) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadWrite));
  QVERIFY(file.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime));
}

}  // namespace

class TelegramHandlingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ViewModelFixture> fx_;
  std::unique_ptr<test::FakeTools> tools_;
  // The view model gets this as a raw pointer, so cleanup destroys the fixture first.
  std::unique_ptr<TelegramPreviewServer> preview_;
  std::shared_ptr<FakeCapture> capture_;
  std::unique_ptr<QTemporaryDir> shared_;
  // No value means that the machine has no LAN address. The view model reads it through a lambda,
  // so a test can change it at any moment.
  std::optional<QString> lanAddress_;
  QString argvLog_;
  QStringList logs_;

  // Looked up on each use, because a test may call fx_->make again.
  AppViewModel& vm() { return *fx_->vm; }
  // Waits for the answer. Tests that have to move the clock during the run use collect instead.
  TelegramReply reply(const QString& text) { return test::await(vm().handleTelegramMessage(text)); }
  // The arguments end with zero bytes, since a prompt contains line breaks itself. The split
  // leaves an empty item after the last one, which is removed. The record is that of the latest
  // run, and without a run there is no file and the list is empty.
  QStringList recordedArguments() const {
    QFile file(argvLog_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList args = QString::fromUtf8(file.readAll()).split(QChar(0));
    if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
    return args;
  }
  // Returns a copy made under the view model's own lock, so the caller can look at it without
  // holding the lock.
  QList<std::pair<QString, QString>> history() {
    QMutexLocker lock(&vm().telegramHistoryLock);
    return vm().telegramHistory;
  }
  // A child process takes over the environment when it starts, so a value has to be set before the
  // message that runs the agent.
  static void setAgentEnv(const char* name, const QByteArray& value) { qputenv(name, value); }

 private Q_SLOTS:
  void init() {
    fx_ = std::make_unique<test::ViewModelFixture>();
    tools_ = std::make_unique<test::FakeTools>();
    test::installFakeAgent(*tools_, QStringLiteral("fake-agent"));
    test::installFakeAgent(*tools_, QStringLiteral("fake-claude"));
    // Port 0 lets the system choose a free port; the tests read it back from port().
    preview_ = std::make_unique<TelegramPreviewServer>(0);
    capture_ = std::make_shared<FakeCapture>();
    shared_ = std::make_unique<QTemporaryDir>();
    lanAddress_.reset();
    fx_->adjustEnvironment = [this](AppViewModelEnvironment& env) {
      env.screenCapture = capture_;
      env.telegramPreviewServer = preview_.get();
      env.localIPAddress = [this] { return lanAddress_; };
      env.sharedImageFolder = shared_->path();
    };
    // The hook above must be set before this call, which builds the view model with it. False
    // leaves out the restoring of the bridge at launch, which a test at the end asks for with
    // true.
    fx_->make(false);
    // The first argument tells Alpha and Beta apart in the record. Gamma is disabled, so it must
    // not be offered or found.
    vm().agentVM().setLocalAgents(
        {agent("a", "Alpha", "fake-agent", {"--alpha", "{task}"}),
         agent("b", "Beta", "fake-agent", {"-p", "{task}"}),
         agent("c", "Gamma", "fake-agent", {}, false)});
    argvLog_ = fx_->home.path() + QStringLiteral("/argv");
    setAgentEnv("FAKE_AGENT_MODE", "record");
    setAgentEnv("FAKE_AGENT_LOG", argvLog_.toUtf8());
    setAgentEnv("FAKE_AGENT_REPLY", "ok");
    logs_.clear();
    setLogSink([this](const QString& line) { logs_ << line; });
  }
  void cleanup() {
    for (const char* name : {"FAKE_AGENT_MODE", "FAKE_AGENT_LOG", "FAKE_AGENT_REPLY", "FAKE_AGENT_STDERR",
                             "FAKE_AGENT_EXIT", "FAKE_AGENT_ON_INT"})
      qunsetenv(name);
    // A stopped run is told at once; its agent's grace and the signals after
    // it run on the view model's clock.
    if (fx_)
      QVERIFY(test::spinUntil([this] {
        // The clock moves in small steps because each stage of stopping a child is scheduled only
        // after the one before it.
        fx_->clock.advance(50);
        return ProcessRunner::runningChildCount() == 0;
      }));
    fx_.reset();
    QVERIFY(test::spinUntil([] { return ProcessRunner::runningChildCount() == 0; }));
    setLogSink({});
    // This comes after the fixture is gone, so lines logged while it was torn down are searched as
    // well.
    for (const QString& line : logs_) QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
    preview_.reset();
    tools_.reset();
  }

  void agentCommands() {
    vm().userDefaults().setValue(QStringLiteral("tg_selected_agent"), QStringLiteral("b"));
    // Only enabled agents are numbered, and the mark stands at the one whose id is stored.
    QCOMPARE(reply("/agents").text, QStringLiteral("Доступные агенты:\n1. Alpha\n2. Beta ✅\n\nВыбрать: /agent имя"));
    // The blanks and the tab around the name are cut off, and a part of the name in any case is
    // enough: al finds Alpha.
    QCOMPARE(reply("/agent  al\t").text, QStringLiteral("✅ Агент: Alpha"));
    QCOMPARE(vm().userDefaults().value(QStringLiteral("tg_selected_agent")).toString(), QStringLiteral("a"));
    QCOMPARE(reply("/agent gam").text, QStringLiteral("❌ Не найден. Доступные: Alpha, Beta"));
    // An empty name counts as not found, although it is a part of every name.
    QCOMPARE(reply("/agent ").text, QStringLiteral("❌ Не найден. Доступные: Alpha, Beta"));
    // The commands above were answered without a run, so there is no record yet.
    QVERIFY(recordedArguments().isEmpty());
    // Without the blank it is a task for the selected agent.
    QCOMPARE(reply("/agentBeta").text, QStringLiteral("ok"));
    QCOMPARE(recordedArguments().value(0), QStringLiteral("--alpha"));
    // With no enabled agent, even the commands get one answer.
    vm().agentVM().setLocalAgents({agent("c", "Gamma", "fake-agent", {}, false)});
    QCOMPARE(reply("/agents").text, QStringLiteral("No agents available"));
    QCOMPARE(reply("hello").text, QStringLiteral("No agents available"));
  }

  void promptAndHistory() {
    setAgentEnv("FAKE_AGENT_REPLY", "Hi **there**\n## Done");
    // The reply loses its Markdown, but the history keeps the raw answer, as the second prompt
    // below shows.
    QCOMPARE(reply("hello").text, QStringLiteral("Hi there\nDone"));
    // A message enters the history before the prompt is built, so it appears twice: as the last
    // User line and as the request.
    QCOMPARE(recordedArguments(),
             (QStringList{"--alpha", prompt(QStringLiteral("Previous conversation:\nUser: hello\n\n"),
                                            QStringLiteral("hello"))}));
    setAgentEnv("FAKE_AGENT_REPLY", "second");
    QCOMPARE(reply("next one").text, QStringLiteral("second"));
    QCOMPARE(recordedArguments().value(1),
             prompt(QStringLiteral("Previous conversation:\nUser: hello\nAssistant: Hi **there**\n## "
                                   "Done\nUser: next one\n\n"),
                    QStringLiteral("next one")));
    // 21 entries keep the last 20; a 5000-character answer keeps 2000.
    setAgentEnv("FAKE_AGENT_REPLY", QByteArray(5000, 'x'));
    // Only the copy in the history is cut to 2000 characters; the reply has all 5000.
    QCOMPARE(reply("long").text, QString(5000, QLatin1Char('x')));
    QCOMPARE(history().last(), std::make_pair(QStringLiteral("Assistant"), QString(2000, QLatin1Char('x'))));
    // Three questions and three answers are stored by now. With 20 more that makes 26, so the 6
    // oldest fall out and the entries 0 to 19 remain.
    for (int i = 0; i < 20; ++i) vm().appendTelegramHistory(QStringLiteral("User"), QString::number(i));
    const auto entries = history();
    QCOMPARE(entries.size(), 20);
    QCOMPARE(entries.first().second, QStringLiteral("0"));
    QCOMPARE(entries.last().second, QStringLiteral("19"));
  }

  void argumentRules_data() {
    QTest::addColumn<LocalAgent>("chosen");
    QTest::addColumn<bool>("skipSetting");
    // The arguments expected ahead of the prompt, which comes last in each row.
    QTest::addColumn<QStringList>("before");
    const LocalAgent claude = agent("k", "Claude Code", "fake-claude", {"{task}"});
    QTest::newRow("claude, setting off") << claude << false << QStringList{};
    // The setting adds the flag for this agent only; the two rows below have it on as well and get
    // no flag.
    QTest::newRow("claude, setting on") << claude << true << QStringList{"--dangerously-skip-permissions"};
    QTest::newRow("-p and task") << agent("p", "Plain", "fake-agent", {"-p", "{task}"}) << true
                                 << QStringList{"-p"};
    // Without arguments there is no {task} to replace, so the agent is called with -p and the
    // prompt.
    QTest::newRow("no arguments") << agent("n", "None", "fake-agent", {}) << true << QStringList{"-p"};
  }
  void argumentRules() {
    QFETCH(LocalAgent, chosen);
    QFETCH(bool, skipSetting);
    QFETCH(QStringList, before);
    vm().agentVM().setLocalAgents({chosen});
    vm().userDefaults().setValue(QStringLiteral("tg_skip_agent_permissions"), skipSetting);
    QCOMPARE(reply("task").text, QStringLiteral("ok"));
    QCOMPARE(recordedArguments(),
             before + QStringList{prompt(QStringLiteral("Previous conversation:\nUser: task\n\n"),
                                         QStringLiteral("task"))});
  }

  void atNamesAnAgentForOneMessage() {
    vm().userDefaults().setValue(QStringLiteral("tg_selected_agent"), QStringLiteral("a"));
    // The name ends at the first blank and the rest is the request. The second blank belongs to
    // that rest, hence the two blanks after the colon below.
    reply("@bet  do it");
    QStringList args = recordedArguments();
    QCOMPARE(args.value(0), QStringLiteral("-p"));
    QVERIFY(args.value(1).endsWith(QLatin1String("User request:  do it")));
    // No name matches, so the text stays whole and the selected agent runs. That this is Alpha
    // also shows that @bet did not change the selection.
    reply("@zzz do it");
    args = recordedArguments();
    QCOMPARE(args.value(0), QStringLiteral("--alpha"));
    QVERIFY(args.value(1).endsWith(QLatin1String("User request: @zzz do it")));
    vm().userDefaults().setValue(QStringLiteral("tg_selected_agent"), QStringLiteral("b"));
    // A lone name without a blank after it does not choose Beta, and the stored selection is not
    // used either: the arguments expected are those of Alpha, the first in the list.
    reply("@beta");
    QCOMPARE(recordedArguments().value(0), QStringLiteral("--alpha"));
  }

  void answersFromTheOutput_data() {
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QString>("answer");
    // Both lines are noise that the cleaning drops. Nothing remains, so the fixed text is the
    // answer.
    QTest::newRow("noise only") << QByteArray("YOLO mode on\n\nLoaded cached credentials\n")
                                << QByteArray() << "Agent returned empty response";
    // Error output is used only if the standard output is empty; in the next row it is left out.
    QTest::newRow("empty stdout, stderr holds text") << QByteArray() << QByteArray("auth failed\n")
                                                     << "auth failed";
    QTest::newRow("noise dropped") << QByteArray("YOLO mode\r\nresult") << QByteArray("ignored")
                                   << "result";
  }
  void answersFromTheOutput() {
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QString, answer);
    setAgentEnv("FAKE_AGENT_REPLY", out);
    setAgentEnv("FAKE_AGENT_STDERR", err);
    // A failing exit status alone makes no error reply: the answer is still taken from the output.
    setAgentEnv("FAKE_AGENT_EXIT", "1");
    QCOMPARE(reply("x").text, answer);
    // The fixed text for an empty response is not stored, so only the request is in the history; a
    // real answer makes it two entries.
    QCOMPARE(history().size(), answer.startsWith(QLatin1String("Agent returned")) ? 1 : 2);
  }

  void failuresAreToldApart() {
    // Not installed.
    vm().agentVM().setLocalAgents({agent("m", "Missing", "no-such-agent-xyz", {})});
    QCOMPARE(reply("x").text,
             QStringLiteral("Error: The agent \"no-such-agent-xyz\" is not installed (not found on the search path)."));
    vm().agentVM().setLocalAgents({agent("s", "Slow", "fake-agent", {})});
    const QString log = fx_->home.path() + QStringLiteral("/sleep.log");
    setAgentEnv("FAKE_AGENT_MODE", "sleep");
    setAgentEnv("FAKE_AGENT_LOG", log.toUtf8());
    // The fake agent writes this word once it runs. Moving the clock before that would not count
    // against its time limit.
    const auto started = [&log] {
      QFile file(log);
      return file.open(QIODevice::ReadOnly) && file.readAll().contains("started");
    };
    // Time-out, on the view model's clock.
    auto timedOut = std::make_shared<std::optional<TelegramReply>>();
    collect(vm().handleTelegramMessage(QStringLiteral("slow")), timedOut);
    QVERIFY(test::spinUntil(started));
    // 299 of the 300 seconds pass without an answer; the last second below reaches the limit.
    fx_->clock.advance(299000);
    // The condition is never true, so this only turns the event loop, giving a time-out that came
    // too early the chance to show.
    test::spinUntil([] { return false; }, 20);
    QVERIFY(!timedOut->has_value());
    fx_->clock.advance(1000);
    QVERIFY(test::spinUntil([&] {
      // Stopping the child after the time-out takes time on the same clock, so it has to go on
      // moving until the answer is there.
      fx_->clock.advance(50);
      return timedOut->has_value();
    }));
    QCOMPARE((*timedOut)->text, QStringLiteral("Error: The agent did not answer within 300 seconds."));
    QCOMPARE(history().size(), 2);  // the two requests, no answer
    // Cancelled at quit.
    QFile::remove(log);
    setAgentEnv("FAKE_AGENT_ON_INT", "exit");
    auto cancelled = std::make_shared<std::optional<TelegramReply>>();
    collect(vm().handleTelegramMessage(QStringLiteral("slow")), cancelled);
    // The log was removed before this run, otherwise the word left by the first run would end the
    // wait at once.
    QVERIFY(test::spinUntil(started));
    vm().handleWillTerminate(0);
    QVERIFY(test::spinUntil([&] {
      fx_->clock.advance(50);
      return cancelled->has_value();
    }));
    QCOMPARE((*cancelled)->text, QStringLiteral("Error: The agent run was cancelled."));
  }

  void screenshots_data() {
    QTest::addColumn<QString>("request");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("windowFound");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("caption");
    // Together with the next row this fixes the limit: 1001 bytes are a picture, 1000 are not, and
    // then the message goes to the agent. The Russian word for browser stands for Safari, and the
    // case of the request does not matter.
    QTest::newRow("1001 bytes") << "Скрин браузера" << qint64(1001) << true
                                << QStringList{"window Safari"} << "Скриншот Safari";
    QTest::newRow("1000 bytes: the agent runs") << "скрин браузера" << qint64(1000) << true
                                                << QStringList{"window Safari"} << "";
    // Both code and xcode occur in the request, and Xcode is the one chosen. When its window is
    // not found the whole screen is taken, but the caption still names the program.
    QTest::newRow("window not found: whole screen, same label")
        << "screenshot of code and xcode" << qint64(5000) << false
        << QStringList{"window Xcode", "screen"} << "Скриншот Xcode";
    QTest::newRow("no row: the desktop") << "сделай скриншот" << qint64(5000) << true
                                         << QStringList{"screen"} << "Скриншот рабочего стола";
  }
  void screenshots() {
    QFETCH(QString, request);
    QFETCH(qint64, bytes);
    QFETCH(bool, windowFound);
    QFETCH(QStringList, calls);
    QFETCH(QString, caption);
    capture_->bytes = bytes;
    capture_->windowFound = windowFound;
    const TelegramReply answer = reply(request);
    QCOMPARE(capture_->calls, calls);
    // An empty caption marks the row where the agent answers, which leaves a request and an answer
    // in the history.
    if (caption.isEmpty()) {
      QCOMPARE(answer.text, QStringLiteral("ok"));
      QCOMPARE(history().size(), 2);
      return;
    }
    // The name holds the fixture clock's time in whole seconds. Nothing moves that clock during
    // the request, so the path can be built again here.
    const QString path = privateTempFolder() + QStringLiteral("/tg_screenshot_") +
                         QString::number(fx_->clock.now().toSecsSinceEpoch()) + QStringLiteral(".png");
    QCOMPARE(answer, TelegramReply::makePhoto(path, caption));
    // A picture is sent without running an agent and without an entry in the history.
    QVERIFY(history().isEmpty());
    QVERIFY(recordedArguments().isEmpty());
  }

  void withoutAScreenGrabberTheAgentRuns() {
    // The hook now does nothing, so the view model made next has no screen grabber, and a request
    // for a screenshot becomes an ordinary task.
    fx_->adjustEnvironment = [](AppViewModelEnvironment&) {};
    fx_->make(false);
    vm().agentVM().setLocalAgents({agent("a", "Alpha", "fake-agent", {})});
    QCOMPARE(reply("скрин").text, QStringLiteral("ok"));
  }

  void photosOfImageFiles() {
    const QString folder = shared_->path();
    const QDateTime now = fx_->clock.now();
    // A path the answer names, in any case of its extension.
    setFile(folder + "/named.PNG", "img");
    const QString answer = QStringLiteral("Saved **it** to ") + folder + QStringLiteral("/named.PNG now");
    // The caption is the whole answer with its Markdown removed, the path included.
    QCOMPARE(vm().makeTelegramReply(answer),
             TelegramReply::makePhoto(folder + "/named.PNG", telegramPlainText(answer)));
    QCOMPARE(vm().makeTelegramReply(QStringLiteral("see ") + folder + QStringLiteral("/none.png")),
             std::optional<TelegramReply>());
    // A screenshot the agent speaks of: the newest own image, if fresh.
    setAge(folder + "/named.PNG", now, 60);
    setFile(folder + "/old.png", "old");
    setAge(folder + "/old.png", now, 40);
    // The two images are 60 and 40 seconds old, both too old to belong to this answer. The one
    // added next, 10 seconds old, is accepted.
    QCOMPARE(vm().makeTelegramReply(QStringLiteral("I took a screenshot.")), std::optional<TelegramReply>());
    setFile(folder + "/fresh.jpg", "fresh");
    setAge(folder + "/fresh.jpg", now, 10);
    // Newer, but a link, a folder and (as root) another user's file.
    QVERIFY(QFile::link(folder + "/fresh.jpg", folder + "/link.png"));
    QVERIFY(QDir(folder).mkdir("dir.png"));
    // Only root may give a file to another user, so this part is left out for other accounts.
    if (::getuid() == 0) {
      setFile(folder + "/foreign.png", "foreign");
      QVERIFY(::chown(QFile::encodeName(folder + "/foreign.png").constData(), 65534, 65534) == 0);
      // One second old, this file is newer than fresh.jpg and would be chosen if the owner were
      // not checked.
      setAge(folder + "/foreign.png", now, 1);
    }
    const std::optional<TelegramReply> shot = vm().makeTelegramReply(QStringLiteral("Screen capture done"));
    QCOMPARE(shot, TelegramReply::makePhoto(folder + "/fresh.jpg", QStringLiteral("Screen capture done")));
  }

  void htmlPages() {
    const QString page = QStringLiteral("<!DOCTYPE html><html><body>Привет</body></html>");
    const QString answer = QStringLiteral("Here it is:\n") + page + QStringLiteral("\nEnjoy");
    // A LAN address: the link with the page's secret path.
    lanAddress_ = QStringLiteral("192.168.1.5");
    std::optional<TelegramReply> link = test::await(vm().makeTelegramHTMLReply(answer));
    QVERIFY(preview_->isRunning());
    // The port was chosen by the system, so the expected link is put together from what the server
    // reports.
    QCOMPARE(link, TelegramReply::makeText(QStringLiteral("✅ Готово! Открой (WiFi):\nhttp://192.168.1.5:") +
                                           QString::number(preview_->port()) + preview_->pagePath()));
    // Only the page is served; the words before and after it are cut off.
    QCOMPARE(preview_->currentHTML(), page);
    QCOMPARE(vm().previewManager().previewHTML(), page);
    // No address: the page as a document.
    lanAddress_.reset();
    // A page without a closing tag is taken up to the end of the text.
    const QString second = QStringLiteral("<html>two");
    const std::optional<TelegramReply> document = test::await(vm().makeTelegramHTMLReply(second));
    const QString path = privateTempFolder() + QStringLiteral("/preview.html");
    QCOMPARE(document, TelegramReply::makeDocument(path, QStringLiteral("Открой в браузере")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), second.toUtf8());
    // Without a page there is no value, which differs from an empty reply.
    QCOMPARE(test::await(vm().makeTelegramHTMLReply(QStringLiteral("no page"))), std::optional<TelegramReply>());
    // Through an agent's answer.
    lanAddress_ = QStringLiteral("10.0.0.7");
    setAgentEnv("FAKE_AGENT_REPLY", answer.toUtf8());
    QVERIFY(reply("make a page").text.startsWith(QStringLiteral("✅ Готово! Открой (WiFi):\nhttp://10.0.0.7:")));
  }

  void aTakenPortSendsTheDocument() {
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
    preview_ = std::make_unique<TelegramPreviewServer>(taken.serverPort());
    // The hook reads preview_ when the view model is made, so it has to be made again to get the
    // new server.
    fx_->make(false);
    lanAddress_ = QStringLiteral("192.168.1.5");
    const std::optional<TelegramReply> answer =
        test::await(vm().makeTelegramHTMLReply(QStringLiteral("<html>x</html>")));
    // There is a LAN address, but the port is taken by the socket above and the server cannot
    // start, so the page goes out as a file.
    QVERIFY(!preview_->isRunning());
    QCOMPARE(answer->kind, TelegramReply::Kind::document);
  }

  void testMessage() {
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    const QString path = QStringLiteral("/bot123:SECRET/sendMessage");
    // The answers are used in order: 200 for the first message that goes out, 401 for the second.
    // The call without a chat id makes no request and uses none up.
    server.route("POST", path, {ScriptedResponse::json(200, "{}"), ScriptedResponse::json(401, "{}")});
    // Missing chat id: no request.
    keychainSave(QStringLiteral("tg_bot_token"), kToken);
    QVERIFY(!test::await(vm().sendTelegramTestMessage()));
    QCOMPARE(server.requests().size(), 0);
    keychainSave(QStringLiteral("tg_chat_id"), QStringLiteral("777"));
    QVERIFY(test::await(vm().sendTelegramTestMessage()));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().body,
             QStringLiteral("{\"chat_id\":\"777\",\"text\":\"✅ Korvantis connected\"}").toUtf8());
    QCOMPARE(server.requests().first().header("content-type"), QByteArray("application/json"));
    QVERIFY(!test::await(vm().sendTelegramTestMessage()));  // 401
    setProviderBaseUrl(ProviderHost::telegram, ScriptedHttpServer::closedPortUrl());
    QVERIFY(!test::await(vm().sendTelegramTestMessage()));  // transport error
    // The bridge was left alone.
    test::spinUntil([] { return false; }, 20);
    // The test message takes its credentials from the keychain and does not pass through the
    // bridge, which has no token and no loop afterwards.
    QVERIFY(!vm().telegramBridge().isRunning());
    QVERIFY(vm().telegramBridge().token().isEmpty());
    QVERIFY(!vm().telegramBridgeActive());
  }

  void switchingOnAndOff() {
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    server.route("GET", QStringLiteral("/bot123:SECRET/getUpdates"), {ScriptedResponse::hold()});
    const auto flag = [] { return openSettings()->value(QStringLiteral("tg_bridge_enabled")); };
    // An empty token starts nothing, and the bridge does not become active.
    vm().startTelegramBridge(QString(), QStringLiteral("777"));
    fx_->settle();
    QVERIFY(!vm().telegramBridge().isRunning());
    QVERIFY(!vm().telegramBridgeActive());

    vm().setTelegramBridgeActive(true);
    vm().applyTelegramBridgeSettings(kToken, QStringLiteral("777"));
    QCOMPARE(flag(), QVariant(true));  // at once
    // Applying the settings stores the flag at once but starts the bridge only when the event loop
    // turns. Switching off below works the same way: the bridge still runs right after the call.
    QVERIFY(!vm().telegramBridge().isRunning());
    QVERIFY(test::spinUntil([&] { return server.heldCount() == 1; }));
    QVERIFY(vm().telegramBridge().isRunning());
    QCOMPARE(vm().telegramBridge().allowedChatID(), QStringLiteral("777"));

    vm().setTelegramBridgeActive(false);
    vm().applyTelegramBridgeSettings(kToken, QStringLiteral("777"));
    QCOMPARE(flag(), QVariant(false));
    QVERIFY(vm().telegramBridge().isRunning());
    // The held poll must go too, since stopping cancels the request that is waiting.
    QVERIFY(test::spinUntil([&] { return !vm().telegramBridge().isRunning() && server.heldCount() == 0; }));
    QVERIFY(!vm().telegramBridgeActive());

    // On with an empty token: the bridge stays as it was, the flag is true.
    vm().setTelegramBridgeActive(true);
    vm().applyTelegramBridgeSettings(QString(), QStringLiteral("777"));
    fx_->settle();
    QCOMPARE(flag(), QVariant(true));
    QVERIFY(!vm().telegramBridge().isRunning());
  }

  void aMessageThroughTheBridge() {
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    const QString updates = QStringLiteral("/bot123:SECRET/getUpdates");
    server.route("GET", updates, {ScriptedResponse::hold()});
    server.route("POST", QStringLiteral("/bot123:SECRET/sendMessage"), {ScriptedResponse::json(200, "{}")});
    setAgentEnv("FAKE_AGENT_REPLY", "**Done**");
    vm().startTelegramBridge(kToken, QStringLiteral("777"));
    // The first poll is held, so the test decides when the update arrives.
    QVERIFY(test::spinUntil([&] { return server.heldCount() == 1; }));
    QVERIFY(vm().telegramBridgeActive());
    const QJsonObject update{{"update_id", 5},
                             {"message", QJsonObject{{"chat", QJsonObject{{"id", 777}, {"type", "private"}}},
                                                     {"text", "hello"}}}};
    server.answerHeld(ScriptedResponse::json(
        200, QJsonDocument(QJsonObject{{"ok", true}, {"result", QJsonArray{update}}}).toJson()));
    const QString sendPath = QStringLiteral("/bot123:SECRET/sendMessage");
    QVERIFY(test::spinUntil([&] { return server.requestCount(sendPath) == 1; }));
    // The bridge polls again right after it answers: find the answer itself.
    QByteArray sent;
    for (const test::RecordedRequest& request : server.requests())
      if (request.path() == sendPath) sent = request.body;
    QCOMPARE(QJsonDocument::fromJson(sent).object().value("text").toString(), QStringLiteral("Done"));
    QCOMPARE(history().first(), std::make_pair(QStringLiteral("User"), QStringLiteral("hello")));
    // Messages from Telegram stay out of the app's own chat and its task queue.
    QVERIFY(vm().chat().messages().isEmpty());
    QVERIFY(vm().taskQueue().isEmpty());
  }

  void theLaunchRestoreStartsTheBridge() {
    ScriptedHttpServer server;
    setProviderBaseUrl(ProviderHost::telegram, server.baseUrl());
    server.route("GET", QStringLiteral("/bot123:SECRET/getUpdates"), {ScriptedResponse::hold()});
    keychainSave(QStringLiteral("tg_bot_token"), kToken);
    keychainSave(QStringLiteral("tg_chat_id"), QStringLiteral("777"));
    openSettings()->setValue(QStringLiteral("tg_bridge_enabled"), true);
    // The credentials and the flag must be stored before this call, since the launch restore reads
    // them and nothing else here starts the bridge.
    fx_->make(true);
    QVERIFY(test::spinUntil([&] { return server.heldCount() == 1; }));
    QVERIFY(vm().telegramBridgeActive());
  }
};

QTEST_GUILESS_MAIN(TelegramHandlingTest)
#include "tst_telegram_handling.moc"
