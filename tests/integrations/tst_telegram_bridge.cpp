// The Telegram bridge against a fake Bot API on 127.0.0.1 with the manual
// clock: long polling and its offset, the commands it answers itself, the
// chats it ignores, the pause after a failed cycle, stopping and restarting
// mid-way, and what it sends. The bot token never reaches a log line.
#include "agents/provider_hosts.h"
#include "base/log.h"
#include "base/paths.h"
#include "integrations/telegram_bridge_service.h"
#include "model/app_support.h"
#include "support/scripted_http_server.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

using namespace korvantis;
using test::ScriptedHttpServer;
using test::ScriptedResponse;

namespace {

// Runs the bridge's polling loop against a scripted HTTP server and a clock that the tests move by
// hand. A test scripts the getUpdates answers, starts the bridge with a handler that records
// texts, and turns the event loop until a poll is held or a pause is scheduled. At that standstill
// it compares offsets, sent texts and log lines. Log lines are collected by a sink, and after each
// test they are searched for the secret part of the token.
const QString kToken = QStringLiteral("123:SECRET");
const QString kChat = QStringLiteral("777");
const QString kUpdatesPath = QStringLiteral("/bot123:SECRET/getUpdates");
const QString kSendPath = QStringLiteral("/bot123:SECRET/sendMessage");

// The defaults describe a message the bridge accepts: a private chat with the number in kChat.
// Tests override the chat or its type to get one that is ignored. The message id follows from the
// update id, so update 10 carries message 100.
QJsonObject textUpdate(qint64 id, const QString& text, qint64 chat = 777,
                       const QString& type = QStringLiteral("private")) {
  const QJsonObject chatObject{{"id", chat}, {"type", type}};
  return QJsonObject{{"update_id", id},
                     {"message", QJsonObject{{"message_id", id * 10}, {"chat", chatObject}, {"text", text}}}};
}

// Wraps the updates in the envelope of a successful answer. An empty list gives an empty result
// array, which the bridge takes as a good cycle and not as a failed one.
ScriptedResponse batch(const QList<QJsonObject>& updates) {
  QJsonArray result;
  for (const QJsonObject& u : updates) result.append(u);
  return ScriptedResponse::json(200, QJsonDocument(QJsonObject{{"ok", true}, {"result", result}})
                                         .toJson(QJsonDocument::Compact));
}

// Network replies and coroutines run on this thread, so they progress only while events are
// processed here. The condition is evaluated up to twice per round and once more at the end, so it
// must bear being repeated. When the rounds run out the result is false, which the caller's
// QVERIFY reports.
bool spinUntil(const std::function<bool()>& done, int rounds = 3000) {
  for (int i = 0; i < rounds && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) QThread::msleep(1);
  }
  return done();
}

// Turns the event loop for a while (to see that nothing more happens).
void spinFor(int ms) {
  // This measures real time. The manual clock stands still meanwhile, so a scheduled pause does
  // not run out here.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// The handler's record and its gate: a text is answered with "re: <text>"
// once the gate is open.
struct HandlerLog {
  QStringList texts;
  CancelToken gate;
  // While this is false the gate is not looked at and answers come at once.
  bool gated = false;
};

// The text is recorded before any wait, so a test can see that a message has arrived while its
// answer is still pending. Cancelling the gate means opening it: the coroutine sleeps until the
// token's state emits cancelled. The isCancelled check comes first because a signal that has
// already fired would never wake it.
QCoro::Task<TelegramReply> recordAndAnswer(std::shared_ptr<HandlerLog> log, QString text) {
  log->texts << text;
  if (log->gated && !log->gate.isCancelled())
    co_await qCoro(log->gate.state(), &CancelState::cancelled);
  co_return TelegramReply::makeText(QStringLiteral("re: ") + text);
}

// The lambda is no coroutine itself; it passes a copy of the shared pointer into one. A handler
// that is still waiting therefore keeps its log even if the lambda is destroyed by then.
TelegramBridgeService::MessageHandler handlerFor(std::shared_ptr<HandlerLog> log) {
  return [log](QString text) { return recordAndAnswer(log, std::move(text)); };
}

// Lists the texts in the order the server recorded the requests. Only the path is compared, so
// sends that the server refused are listed too.
QStringList sentTexts(const ScriptedHttpServer& server) {
  QStringList texts;
  for (const auto& r : server.requests())
    if (r.path() == kSendPath) texts << QJsonDocument::fromJson(r.body).object().value("text").toString();
  return texts;
}

// Polls are found by their path, but the whole target is returned, because the offset to check
// stands in the query.
QList<QByteArray> pollTargets(const ScriptedHttpServer& server) {
  QList<QByteArray> targets;
  for (const auto& r : server.requests())
    if (r.path() == kUpdatesPath) targets << r.target;
  return targets;
}

}  // namespace

class TelegramBridgeTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempHome> home_;
  // The bridge is built on this clock, so the clock has to outlive it; cleanup resets it after the
  // bridge and the server.
  std::unique_ptr<ManualClock> clock_;
  std::unique_ptr<ScriptedHttpServer> server_;
  std::unique_ptr<TelegramBridgeService> bridge_;
  QStringList logs_;
  std::shared_ptr<HandlerLog> handler_;

  // Passes kChat and the current handler_ each time. Tests that need another chat id or a second
  // handler call start themselves. Calling this while the bridge runs is a restart.
  void startBridge(const QString& token = kToken) {
    bridge_->start(token, kChat, handlerFor(handler_));
  }
  // Counts lines equal to the argument, not lines that contain it, so an expected line must be
  // complete.
  int count(const QString& line) const { return int(logs_.count(line)); }
  // How many waits of this length were scheduled on the clock.
  int delays(qint64 ms) const {
    // The list keeps the delays that have already run out, so a count of 2 means that a second
    // pause has begun, not that two are pending.
    const auto& all = clock_->scheduledDelays();
    return int(std::count(all.begin(), all.end(), ms));
  }

 private Q_SLOTS:
  // The server's address is set before a bridge can poll, and the log sink before the bridge is
  // built, so that its first lines are caught. The sendMessage route answers ok by default; tests
  // about failed sends replace it.
  void init() {
    home_ = std::make_unique<test::TempHome>();
    clock_ = std::make_unique<ManualClock>();
    server_ = std::make_unique<ScriptedHttpServer>();
    setProviderBaseUrl(ProviderHost::telegram, server_->baseUrl());
    server_->route("POST", kSendPath, {ScriptedResponse::json(200, R"({"ok":true})")});
    logs_.clear();
    setLogSink([this](const QString& line) { logs_ << line; });
    bridge_ = std::make_unique<TelegramBridgeService>(*clock_);
    handler_ = std::make_shared<HandlerLog>();
  }
  void cleanup() {
    bridge_.reset();
    server_.reset();
    // What the bridge and the server left in the event loop runs here with the sink still set, so
    // late log lines are also searched for the secret.
    spinFor(20);
    setLogSink({});
    for (const QString& line : logs_) QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
    clock_.reset();
    home_.reset();
  }

  void pollsAndKeepsTheOffset() {
    // 10: a command for the handler, 11: a sticker (no text), 12: /start,
    // 13: /status, 14: /starting (still /start), 15: /Start (a task).
    QJsonObject sticker = textUpdate(11, QString());
    // Values taken out of a QJsonObject are copies, so the changed message has to be inserted into
    // the update again.
    QJsonObject message = sticker.value("message").toObject();
    message.remove("text");
    message.insert("sticker", QJsonObject{{"file_id", "x"}});
    sticker.insert("message", message);
    server_->route("GET", kUpdatesPath,
                   {batch({textUpdate(10, "/agents"), sticker}),
                    batch({textUpdate(12, "/start"), textUpdate(13, "/status"),
                           textUpdate(14, "/starting"), textUpdate(15, "/Start")}),
                    ScriptedResponse::hold()});
    startBridge();
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    // Each poll asks from the last id plus one: ids 10 and 11 lead to 12, and ids 12 to 15 lead to
    // 16. The sticker is not handled but still moves the offset, otherwise it would be delivered
    // again.
    QCOMPARE(pollTargets(*server_),
             (QList<QByteArray>{"/bot123:SECRET/getUpdates?offset=0&timeout=30",
                                "/bot123:SECRET/getUpdates?offset=12&timeout=30",
                                "/bot123:SECRET/getUpdates?offset=16&timeout=30"}));
    QCOMPARE(handler_->texts, (QStringList{"/agents", "/Start"}));
    QCOMPARE(sentTexts(*server_),
             (QStringList{"re: /agents", TelegramBridgeService::startAnswer(),
                          TelegramBridgeService::statusAnswer(), TelegramBridgeService::startAnswer(),
                          "re: /Start"}));
    QVERIFY(TelegramBridgeService::statusAnswer().startsWith(QLatin1String("Running. ")));
    QCOMPARE(bridge_->offset(), qint64(16));
    // The offset is also kept on disk, as bare decimal digits without a line end, and loadOffset
    // reads it from there.
    QFile file(appSupportFileURL(QStringLiteral("tg_offset.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("16"));
    QCOMPARE(TelegramBridgeService::loadOffset(), qint64(16));
    QCOMPARE(count("[TG Bridge] Starting polling for chatID=777"), 1);
    QCOMPARE(count("[TG Bridge] pollLoop started, isRunning=true"), 1);
    QCOMPARE(count("[TG Bridge] Got 2 updates"), 1);
    QCOMPARE(count("[TG Bridge] Got 4 updates"), 1);
    // An empty batch asks again at once, without a pause.
    QVERIFY(server_->answerHeld(batch({})));
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QCOMPARE(pollTargets(*server_).size(), 4);
    // The number of all scheduled waits equals the number of 60000 ms waits, so nothing else was
    // scheduled, a 5000 ms pause included.
    QCOMPARE(int(clock_->scheduledDelays().size()), delays(60000));
  }

  void sendsTheStartAnswerAndJsonExactly() {
    server_->route("GET", kUpdatesPath, {batch({textUpdate(1, "/start@bot")}), ScriptedResponse::hold()});
    startBridge();
    QVERIFY(spinUntil([&] { return server_->requestCount(kSendPath) == 1; }));
    // Request 0 is the poll that brought the update. The answer goes out before the next poll, so
    // it is request 1.
    const test::RecordedRequest sent = server_->requests().at(1);
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
    // The body is compared byte for byte: keys in alphabetical order as QJsonObject writes them,
    // line breaks escaped, Cyrillic as plain UTF-8.
    QCOMPARE(sent.body,
             QByteArray("{\"chat_id\":\"777\",\"disable_web_page_preview\":true,\"text\":\"") +
                 QStringLiteral("Korvantis connected.\\n\\nКоманды:\\n/agents — список агентов\\n"
                                "/agent имя — выбрать агента\\n/status — статус системы\\n\\n"
                                "Или просто напиши задачу.")
                     .toUtf8() +
                 "\"}");
  }

  // A message needs both the right number and a private chat. Updates 21 and 22 come from number
  // 777 but from groups, so even /status gets no answer there. Ignored updates still move the
  // offset, to 22 + 1 = 23.
  void ignoresOtherChatsAndGroups() {
    server_->route("GET", kUpdatesPath,
                   {batch({textUpdate(20, "hello", 555), textUpdate(21, "hello", 777, "group"),
                           textUpdate(22, "/status", 777, "supergroup")}),
                    ScriptedResponse::hold()});
    startBridge();
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QVERIFY(handler_->texts.isEmpty());
    QCOMPARE(server_->requestCount(kSendPath), 0);
    QCOMPARE(count("[TG Bridge] Ignored message from chatID=555"), 1);
    QCOMPARE(count("[TG Bridge] Ignored message from chatID=777"), 2);
    QCOMPARE(bridge_->offset(), qint64(23));
  }

  // The configured id is compared as it stands, without trimming, so a leading blank makes it
  // differ from 777.
  void aChatIDWithABlankMatchesNoChat() {
    server_->route("GET", kUpdatesPath, {batch({textUpdate(1, "hi")}), ScriptedResponse::hold()});
    bridge_->start(kToken, QStringLiteral(" 777"), handlerFor(handler_));
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QVERIFY(handler_->texts.isEmpty());
    QCOMPARE(count("[TG Bridge] Ignored message from chatID=777"), 1);
  }

  void failedCyclesPauseFiveSeconds_data() {
    QTest::addColumn<ScriptedResponse>("failure");
    QTest::addColumn<QString>("line");
    QTest::newRow("401 bad token")
        << ScriptedResponse::json(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})")
        << "[TG Bridge] Bad JSON response (HTTP 401)";
    QTest::newRow("409 second poller")
        << ScriptedResponse::json(409, R"({"ok":false,"error_code":409,"description":"Conflict"})")
        << "[TG Bridge] Bad JSON response (HTTP 409)";
    // This is valid JSON with ok set to true, but the array holds a number where an update object
    // belongs. With status 200 the log line names no status.
    QTest::newRow("result of another type") << ScriptedResponse::json(200, R"({"ok":true,"result":[1]})")
                                            << "[TG Bridge] Bad JSON response";
    QTest::newRow("not JSON") << ScriptedResponse::text(502, "<html>Bad gateway</html>")
                              << "[TG Bridge] Polling error: the answer is not JSON (HTTP 502)";
  }
  void failedCyclesPauseFiveSeconds() {
    QFETCH(ScriptedResponse, failure);
    QFETCH(QString, line);
    server_->route("GET", kUpdatesPath, {failure, ScriptedResponse::hold()});
    startBridge();
    // The pause must be scheduled before the clock is moved; if the clock moved earlier, the pause
    // would count from the later time and the steps below would not end it.
    QVERIFY(spinUntil([&] { return delays(5000) == 1; }));
    QCOMPARE(count(line), 1);
    spinFor(50);
    QCOMPARE(server_->requestCount(kUpdatesPath), 1);
    // One millisecond short of the pause there is still one request; the last millisecond brings
    // the second.
    clock_->advance(4999);
    spinFor(20);
    QCOMPARE(server_->requestCount(kUpdatesPath), 1);
    clock_->advance(1);
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QCOMPARE(server_->requestCount(kUpdatesPath), 2);
  }

  // A token that the Bot API refuses is published while the loop goes on
  // asking once per pause; the first answer with updates (none here) clears
  // it. Other bad answers publish nothing.
  void aRefusedTokenIsPublished_data() {
    QTest::addColumn<ScriptedResponse>("failure");
    QTest::addColumn<bool>("rejected");
    QTest::newRow("401 unknown token")
        << ScriptedResponse::json(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})")
        << true;
    QTest::newRow("403 refused")
        << ScriptedResponse::json(403, R"({"ok":false,"error_code":403,"description":"Forbidden"})")
        << true;
    QTest::newRow("404 not a token")
        << ScriptedResponse::json(404, R"({"ok":false,"error_code":404,"description":"Not Found"})")
        << true;
    // A conflict tells of a second poller and not of a bad token, so the cycle fails without a
    // refusal being published.
    QTest::newRow("409 second poller")
        << ScriptedResponse::json(409, R"({"ok":false,"error_code":409,"description":"Conflict"})")
        << false;
    QTest::newRow("502 not JSON") << ScriptedResponse::text(502, "<html>Bad gateway</html>") << false;
  }
  void aRefusedTokenIsPublished() {
    QFETCH(ScriptedResponse, failure);
    QFETCH(bool, rejected);
    // The second failure shows that the signal is emitted on a change only. For a refused token
    // the signal count is 1 after the first answer, still 1 after the second, and 2 after the
    // empty batch clears the state.
    server_->route("GET", kUpdatesPath, {failure, failure, batch({}), ScriptedResponse::hold()});
    QSignalSpy changes(bridge_.get(), &TelegramBridgeService::tokenRejectedChanged);
    startBridge();
    QVERIFY(spinUntil([&] { return delays(5000) == 1; }));
    QCOMPARE(bridge_->tokenRejected(), rejected);
    spinFor(50);
    QCOMPARE(server_->requestCount(kUpdatesPath), 1);
    clock_->advance(5000);
    QVERIFY(spinUntil([&] { return delays(5000) == 2; }));
    spinFor(50);
    QCOMPARE(server_->requestCount(kUpdatesPath), 2);
    QCOMPARE(bridge_->tokenRejected(), rejected);
    QCOMPARE(changes.count(), rejected ? 1 : 0);
    clock_->advance(5000);
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QVERIFY(!bridge_->tokenRejected());
    QCOMPARE(changes.count(), rejected ? 2 : 0);
  }

  // A stop and a new start (new credentials, not yet asked about) both
  // clear a refusal.
  void startAndStopClearARefusal() {
    const ScriptedResponse refusal =
        ScriptedResponse::json(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})");
    // A route repeats its last answer, so the second start with the same token is refused as well.
    server_->route("GET", kUpdatesPath, {refusal});
    startBridge();
    QVERIFY(spinUntil([&] { return bridge_->tokenRejected(); }));
    bridge_->stop();
    QVERIFY(!bridge_->tokenRejected());
    startBridge();
    QVERIFY(spinUntil([&] { return bridge_->tokenRejected(); }));
    const QString otherUpdates = QStringLiteral("/bot456:OTHER/getUpdates");
    server_->route("GET", otherUpdates, {ScriptedResponse::hold()});
    startBridge(QStringLiteral("456:OTHER"));
    // No events have been processed since the start, so it was the start itself that cleared the
    // flag and not an answer to the new poll.
    QVERIFY(!bridge_->tokenRejected());
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    spinFor(50);
    QVERIFY(!bridge_->tokenRejected());
  }

  // An update whose id is missing, not an integer, or has no successor in
  // 64 bits is skipped (the offset stays) and the batch is followed by the
  // pause of a failed cycle, so the same answer is not asked for again and
  // again without a break. The other updates of the batch are handled.
  void updatesWithoutAUsableIdPause_data() {
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QStringList>("handled");
    QTest::addColumn<qint64>("offset");
    // The updates are written as raw JSON and spliced into the answer, so a row can hold a number
    // such as 1e19 unchanged, or two updates at once.
    const QByteArray message = R"("message":{"chat":{"id":777,"type":"private"},"text":"hi"})";
    // This is 2^63 - 1. The next offset would be id + 1, which does not fit into qint64.
    QTest::newRow("largest id") << "{\"update_id\":9223372036854775807," + message + "}"
                                << QStringList() << qint64(0);
    QTest::newRow("id beyond 64 bits") << "{\"update_id\":1e19," + message + "}" << QStringList()
                                       << qint64(0);
    QTest::newRow("no id") << "{" + message + "}" << QStringList() << qint64(0);
    QTest::newRow("id as text") << "{\"update_id\":\"12\"," + message + "}" << QStringList()
                                << qint64(0);
    QTest::newRow("id with a fraction") << "{\"update_id\":12.5," + message + "}" << QStringList()
                                        << qint64(0);
    // Update 5 is handled and sets the offset to 6; the update without an id leaves it there but
    // still causes the pause.
    QTest::newRow("after a good one") << "{\"update_id\":5," + message + "},{" + message + "}"
                                      << QStringList{"hi"} << qint64(6);
  }
  void updatesWithoutAUsableIdPause() {
    QFETCH(QByteArray, update);
    QFETCH(QStringList, handled);
    QFETCH(qint64, offset);
    // The same answer every time it is asked for.
    server_->route("GET", kUpdatesPath,
                   {ScriptedResponse::json(200, R"({"ok":true,"result":[)" + update + "]}")});
    startBridge();
    QVERIFY(spinUntil([&] { return delays(5000) == 1; }));
    spinFor(50);
    QCOMPARE(server_->requestCount(kUpdatesPath), 1);
    QCOMPARE(handler_->texts, handled);
    QCOMPARE(bridge_->offset(), offset);
    QCOMPARE(TelegramBridgeService::loadOffset(), offset);
    QCOMPARE(count("[TG Bridge] Skipped an update without a usable update_id"), 1);
    // Over the next 15 seconds: one request after each pause, no more.
    for (int pause = 2; pause <= 4; ++pause) {
      // One jump of 15000 ms would not do: the next pause is scheduled only after the next answer
      // has come in, so the clock moves one pause at a time.
      clock_->advance(5000);
      QVERIFY(spinUntil([&] { return delays(5000) == pause; }));
    }
    spinFor(50);
    // The first poll plus one after each of the three pauses that ended: 1 + 3 = 4.
    QCOMPARE(server_->requestCount(kUpdatesPath), 4);
  }

  void aTransportErrorPausesFiveSeconds() {
    setProviderBaseUrl(ProviderHost::telegram, ScriptedHttpServer::closedPortUrl());
    startBridge();
    // With no server there are no requests to count, so the scheduled pauses stand for the
    // attempts.
    QVERIFY(spinUntil([&] { return delays(5000) == 1; }));
    QCOMPARE(count("[TG Bridge] Polling error: Could not connect to the server."), 1);
    spinFor(50);
    clock_->advance(4999);
    spinFor(20);
    QCOMPARE(delays(5000), 1);
    QCOMPARE(count("[TG Bridge] Polling error: Could not connect to the server."), 1);
    clock_->advance(1);
    QVERIFY(spinUntil([&] { return delays(5000) == 2; }));
  }

  // The address fails before any request is made, and the loop treats that as a failed cycle: it
  // logs, pauses and tries again, while the server sees nothing.
  void aTokenThatFormsNoAddressPauses() {
    startBridge(QStringLiteral("123:SEC RET/x"));
    QVERIFY(spinUntil([&] { return delays(5000) == 1; }));
    QCOMPARE(count("[TG Bridge] Polling error: the bot token cannot form a request address"), 1);
    QCOMPARE(server_->requests().size(), 0);
    clock_->advance(5000);
    QVERIFY(spinUntil([&] { return delays(5000) == 2; }));
    QCOMPARE(server_->requests().size(), 0);
  }

  // stop() clears isRunning at once, but the loop ends only when the cancelled request has come
  // back through the event loop. That is why the test waits for the log line before it checks that
  // no pause was scheduled.
  void stopMidRequestEndsWithoutThePause() {
    server_->route("GET", kUpdatesPath, {ScriptedResponse::hold()});
    startBridge();
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    bridge_->stop();
    QVERIFY(!bridge_->isRunning());
    QVERIFY(spinUntil([&] { return count("[TG Bridge] Polling error: The operation was cancelled.") == 1; }));
    spinFor(50);
    QCOMPARE(delays(5000), 0);
    QCOMPARE(server_->requestCount(kUpdatesPath), 1);
    QCOMPARE(server_->heldCount(), 0);
    QCOMPARE(bridge_->token(), kToken);  // the credentials stay
  }

  // A new start while a message is being handled: the old loop finishes
  // that message but hands nothing else of its batch on; the new loop
  // takes the rest. No message is handled twice.
  void aRestartMidBatchRepeatsNothing() {
    server_->route("GET", kUpdatesPath,
                   {batch({textUpdate(30, "first"), textUpdate(31, "second")}),
                    batch({textUpdate(31, "second")}), ScriptedResponse::hold()});
    handler_->gated = true;
    startBridge();
    QVERIFY(spinUntil([&] { return handler_->texts.size() == 1; }));
    // A log of its own shows which of the two loops handled which message.
    auto second = std::make_shared<HandlerLog>();
    bridge_->start(kToken, kChat, handlerFor(second));
    QVERIFY(spinUntil([&] { return server_->heldCount() == 1; }));
    QCOMPARE(second->texts, QStringList{"second"});
    // The old loop's answer is now ready, but that loop has been replaced, so its send is
    // cancelled. The line below is logged, and only the second loop's answer reaches the server.
    handler_->gate.cancel();
    QVERIFY(spinUntil([&] { return count("[TG Bridge] sendMessage error: The operation was cancelled.") == 1; }));
    spinFor(50);
    QCOMPARE(handler_->texts, QStringList{"first"});
    QCOMPARE(second->texts, QStringList{"second"});
    QCOMPARE(sentTexts(*server_), QStringList{"re: second"});
    // The offset moves before the handler has finished: update 30 was still waiting at the gate
    // when the new loop asked from 31.
    QCOMPARE(pollTargets(*server_).at(1), QByteArray("/bot123:SECRET/getUpdates?offset=31&timeout=30"));
    QCOMPARE(bridge_->offset(), qint64(32));
  }

  void sendsLongTextsInPieces() {
    test::await(bridge_->sendText(QStringLiteral("before any start")));
    QCOMPARE(server_->requestCount(kSendPath), 0);  // no credentials: nothing can be sent
    bridge_->start(kToken, kChat, handlerFor(handler_));
    // After start and stop the credentials stay while no loop runs, so the sending calls can be
    // tested on their own.
    bridge_->stop();
    // 4010 characters become pieces of 4000 and 10. The limit counts characters: 0x0416 takes two
    // bytes in UTF-8, so a limit of 4000 bytes would give three pieces.
    const QString text = QString(4000, QChar(0x0416)) + QString(10, QLatin1Char('x'));
    test::await(bridge_->sendText(text));
    QCOMPARE(sentTexts(*server_), (QStringList{QString(4000, QChar(0x0416)), QString(10, QLatin1Char('x'))}));
    // An empty text has no piece to send, so the count stays at 2.
    test::await(bridge_->sendText(QString()));
    QCOMPARE(server_->requestCount(kSendPath), 2);
  }

  void refusedMessagesAreLoggedWithoutTheToken() {
    bridge_->start(kToken, kChat, handlerFor(handler_));
    bridge_->stop();
    // The refusal repeats the token in its description. The answer's body is logged, but with the
    // token replaced.
    server_->route("POST", kSendPath,
                   {ScriptedResponse::json(400, R"({"ok":false,"description":"bad bot123:SECRET"})")});
    test::await(bridge_->sendMessage(QStringLiteral("hi")));
    QCOMPARE(count(R"([TG Bridge] sendMessage failed: 400 {"ok":false,"description":"bad bot<token>"})"), 1);
    // With the server gone the same call meets a transport error, which is logged as well and does
    // not reach the caller.
    server_.reset();
    test::await(bridge_->sendMessage(QStringLiteral("hi")));
    QCOMPARE(count("[TG Bridge] sendMessage error: Could not connect to the server."), 1);
  }

  void htmlTextsGoAsADocument() {
    bridge_->start(kToken, kChat, handlerFor(handler_));
    bridge_->stop();
    const QString documentPath = QStringLiteral("/bot123:SECRET/sendDocument");
    server_->route("POST", documentPath, {ScriptedResponse::json(200, R"({"ok":true})")});
    // The markup need not come first. The whole text, with the words before the markup, becomes
    // the content of the document.
    const QString page = QStringLiteral("Вот: <html><body>Привет</body></html>");
    test::await(bridge_->sendReply(TelegramReply::makeText(page)));
    QCOMPARE(server_->requestCount(documentPath), 1);
    const test::RecordedRequest upload = server_->requests().last();
    const QByteArray contentType = upload.header("content-type");
    QVERIFY(contentType.startsWith("multipart/form-data; boundary=Boundary-"));
    const QByteArray boundary = contentType.mid(contentType.indexOf('=') + 1);
    // The prefix Boundary- has 9 characters and the part after it 36.
    QCOMPARE(boundary.size(), qsizetype(9 + 36));
    // The 10 characters skipped are the word filename, the equals sign and the quote, so the name
    // found still begins with response_.
    const qsizetype nameAt = upload.body.indexOf("filename=\"response_") + 10;
    const QByteArray fileName = upload.body.mid(nameAt, upload.body.indexOf('"', nameAt) - nameAt);
    QVERIFY2(QRegularExpression("^response_[0-9A-F]{8}\\.html$").match(QString::fromLatin1(fileName)).hasMatch(),
             fileName.constData());
    // The boundary and the file name are not known beforehand, so they are read from the request
    // and the expected body is built with them.
    QCOMPARE(upload.body, TelegramBridgeService::multipartBody(boundary, kChat, "document",
                                                               QString::fromLatin1(fileName),
                                                               page.toUtf8(), QStringLiteral("HTML generated")));
    QVERIFY(!QFile::exists(privateTempFolder() + QLatin1Char('/') + QString::fromLatin1(fileName)));
    // Upper-case markup only is text.
    test::await(bridge_->sendReply(TelegramReply::makeText(QStringLiteral("<HTML>x</HTML>"))));
    QCOMPARE(sentTexts(*server_), QStringList{"<HTML>x</HTML>"});
  }

  void filesGoAsDocumentsAndPhotos() {
    bridge_->start(kToken, kChat, handlerFor(handler_));
    bridge_->stop();
    const QString photoPath = QStringLiteral("/bot123:SECRET/sendPhoto");
    server_->route("POST", photoPath, {ScriptedResponse::json(200, R"({"ok":true})")});
    const QString image = home_->writeFile(QStringLiteral("shot.png"), QByteArray(1500, 'p'));
    test::await(bridge_->sendReply(TelegramReply::makePhoto(image, std::nullopt)));
    // A missing file makes no request. The count stays at 1, and the last request is still the
    // first upload.
    test::await(bridge_->sendReply(TelegramReply::makePhoto(home_->path() + "/missing.png", QString())));
    QCOMPARE(server_->requestCount(photoPath), 1);
    const test::RecordedRequest upload = server_->requests().last();
    const QByteArray boundary = upload.header("content-type").split('=').value(1);
    // Only the last part of the path is sent as the file name, and without a caption the body has
    // no caption part.
    QCOMPARE(upload.body, TelegramBridgeService::multipartBody(boundary, kChat, "photo", "shot.png",
                                                               QByteArray(1500, 'p'), std::nullopt));
    QVERIFY(QFile::exists(image));  // the bridge deletes only its own HTML files
  }
};

// The tests need an event loop and the network but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TelegramBridgeTest)
#include "tst_telegram_bridge.moc"
