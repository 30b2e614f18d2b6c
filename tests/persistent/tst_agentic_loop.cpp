// The agentic loop against a scripted provider on 127.0.0.1, with the
// built-in file tools on a temporary project.
#include "../agents/api_provider_fixture.h"
#include "agents/builtin_file_system_server.h"
#include "agents/builtin_shell_server.h"
#include "persistent/agentic_loop.h"
#include "provider_streams.h"
#include "support/test_main.h"

#include <QCoroSignal>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

// Data rows below carry the provider in a column, and QTest moves each cell through Qt's meta-type
// system. The macro has to stand at global scope, outside both namespaces.
Q_DECLARE_METATYPE(korvantis::ApiProvider)

namespace {

// One scripted server, one service and one router on a fresh project folder for each test. The
// order of the members matters: the service holds a pointer into `provider`, so `provider` is
// built first and destroyed last. A loop made in a test refers to the service and the router, so
// it has to be declared after the fixture.
struct LoopFixture {
  ProviderFixture provider;
  ApiAgentCommandService service{&provider.session};
  MCPToolRouter router;
  QTemporaryDir project;

  LoopFixture() {
    router.registerServer(std::make_shared<BuiltinFileSystemServer>(project.path()));
    router.registerServer(std::make_shared<BuiltinShellServer>(project.path(), project.path()));
    // Neither file is closed by hand: the QFile objects are locals, so leaving the constructor
    // flushes and closes them before a test can ask for their contents.
    QFile a(project.filePath("a.txt"));
    a.open(QIODevice::WriteOnly);
    a.write("alpha contents");
    QFile b(project.filePath("b.txt"));
    b.open(QIODevice::WriteOnly);
    b.write("beta contents");
  }
  // Takes the zero-based index of a request and gives its conversation alone. Anthropic carries
  // the system prompt in a field of its own, the other format as a first message; with that one
  // dropped, the same index means the same turn for both.
  QJsonArray messagesOf(int request, ApiProvider p) const {
    QJsonArray messages = requestBody(provider.server.requests()[request]).value("messages").toArray();
    if (p != ApiProvider::anthropic && !messages.isEmpty() &&
        messages.first().toObject().value("role").toString() == "system")
      messages.removeFirst();
    return messages;
  }
};

// A tool that ends only when released, whatever its cancel token says.
class Release : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void released();
};

// Stands in for a tool that ignores cancellation: `call` suspends until the signal comes and never
// looks at its token. It keeps the tokens so that a test can see whether the loop cancelled them.
class StubbornServer : public MCPServer {
 public:
  explicit StubbornServer(Release* release) : release_(release) {}
  QList<MCPTool> tools() const override { return {MCPTool{"wait_forever", "Waits", {}}}; }
  QCoro::Task<MCPToolResult> call(QString tool, MCPArguments, CancelToken cancel) const override {
    // Kept before the suspension, so one entry in `tokens` means that the call is under way. The
    // list is mutable because `call` is const.
    tokens.append(cancel);
    co_await qCoro(release_, &Release::released);
    // A success with a text of its own, so that a late result taken over by the loop would show in
    // the log.
    co_return MCPToolResult{tool, true, "finally"};
  }
  mutable QList<CancelToken> tokens;

 private:
  Release* release_;
};

// Flattens an event to one short string, so that a whole run can be compared as a list. A
// completed call ends in "+" or "-" by its success; whatever matches none of the four cases reads
// "finished".
QString eventText(const LoopEvent& e) {
  if (auto* t = std::get_if<LoopEvent::TextChunk>(&e.value)) return "text:" + t->text;
  if (auto* s = std::get_if<LoopEvent::ToolCallStarted>(&e.value)) return "start:" + s->call.tool;
  if (auto* c = std::get_if<LoopEvent::ToolCallCompleted>(&e.value))
    return "done:" + c->call.tool + (c->result.success ? "+" : "-");
  if (auto* i = std::get_if<LoopEvent::IterationCompleted>(&e.value))
    return QStringLiteral("iteration:%1/%2").arg(i->iteration).arg(i->maxIterations);
  return "finished";
}

// Lists the tool-call ids of a conversation in message order, as "use X" and "result X". Anthropic
// holds both as blocks in a message's content; the other format keeps uses in `tool_calls` and
// gives each result a message with the role "tool". A content that is plain text is no JSON array,
// so toArray() is empty and the message adds nothing.
QStringList ids(const QJsonArray& messages, ApiProvider provider) {
  QStringList out;
  for (const QJsonValue& v : messages) {
    const QJsonObject m = v.toObject();
    if (provider == ApiProvider::anthropic) {
      for (const QJsonValue& block : m.value("content").toArray()) {
        const QJsonObject b = block.toObject();
        if (b.value("type") == "tool_use") out << "use " + b.value("id").toString();
        if (b.value("type") == "tool_result") out << "result " + b.value("tool_use_id").toString();
      }
    } else {
      for (const QJsonValue& call : m.value("tool_calls").toArray()) out << "use " + call.toObject().value("id").toString();
      if (m.value("role") == "tool") out << "result " + m.value("tool_call_id").toString();
    }
  }
  return out;
}

// Starts a run and returns at its first suspension; callers drop the task and watch `out`, which
// stays empty until the run has ended. The config and the memory are taken by value because the
// coroutine outlives the caller's temporaries. The pointers are not copied into anything
// longer-lived: the loop, `events` and `out` must last until the run ends.
QCoro::Task<> runInto(const AgenticLoop* loop, ApiAgentConfig config, QStringList memory, QList<LoopEvent>* events,
                      CancelToken cancel, std::optional<AgenticLoopResult>* out) {
  *out = co_await loop->runStreaming(QStringLiteral("Read the notes"), config, QStringLiteral("model-x"),
                                     QStringLiteral("You are a reviewer"), memory,
                                     [events](const LoopEvent& e) { events->append(e); }, cancel);
}

}  // namespace

class AgenticLoopTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void twoReadFileRoundsWithAllowedToolsOnly_data() {
    QTest::addColumn<ApiProvider>("provider");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("anthropic") << ApiProvider::anthropic << "tool_";
    QTest::newRow("openai") << ApiProvider::openai << "call_";
  }
  // Walks three turns with only read_file allowed: two reads, then a read and a forbidden write,
  // then plain text. The same expectations hold for both wire formats, apart from the id prefix
  // and the place of the tool's name.
  void twoReadFileRoundsWithAllowedToolsOnly() {
    QFETCH(ApiProvider, provider);
    QFETCH(QString, prefix);
    LoopFixture f;
    const QJsonObject a{{"path", "a.txt"}};
    const QJsonObject b{{"path", "b.txt"}};
    const QString written = f.project.filePath("new.txt");
    f.provider.server.route(QByteArray(), requestPath(provider),
                            {reply(provider, "Looking.", {{"read_file", a}, {"read_file", b}}),
                             reply(provider, "", {{"read_file", a}, {"write_file", QJsonObject{{"path", "new.txt"}, {"content", "x"}}}}),
                             reply(provider, "All read.")});
    AgenticLoop loop(f.service, f.router, {25, {QStringLiteral("read_file")}});
    QList<LoopEvent> events;
    std::optional<AgenticLoopResult> result;
    runInto(&loop, providerConfig(provider), {}, &events, CancelToken(), &result);
    // The server answers in this process, so the wait has to keep the event loop turning.
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));

    QCOMPARE(result->stopReason, AgenticLoopStopReason::completed);
    QVERIFY(result->success);
    // The closing turn without tool calls counts too: two turns with tools and one with text make
    // 3.
    QCOMPARE(result->iterations, 3);
    // The texts of the turns are joined by a line break. The second turn has none and leaves no
    // blank line behind.
    QCOMPARE(result->finalText, QStringLiteral("Looking.\nAll read."));
    // Two calls in each of the first two turns. The refused one is logged like the others, so
    // index 3 is the write_file call.
    QCOMPARE(result->toolCallLog.size(), 4);
    QCOMPARE(result->toolCallLog[0].result.output.contains("alpha contents"), true);
    QCOMPARE(result->toolCallLog[1].result.output.contains("beta contents"), true);
    // The tool that was not offered ran nothing.
    QCOMPARE(result->toolCallLog[3].result, (MCPToolResult{"write_file", false, "Tool not allowed: write_file"}));
    QVERIFY(!QFile::exists(written));

    QCOMPARE(f.provider.server.requests().size(), 3);
    // Only the allowed tool is offered.
    const QJsonArray tools = requestBody(f.provider.server.requests()[0]).value("tools").toArray();
    QCOMPARE(tools.size(), 1);
    const QJsonObject tool = tools.first().toObject();
    // Anthropic names a tool at the top level of its entry, the other format inside a "function"
    // object.
    QCOMPARE(provider == ApiProvider::anthropic ? tool.value("name").toString()
                                                : tool.value("function").toObject().value("name").toString(),
             QStringLiteral("read_file"));
    // Calls and results are paired by ids unique within the run.
    QCOMPARE(ids(f.messagesOf(1, provider), provider),
             QStringList({"use " + prefix + "1_0_read_file", "use " + prefix + "1_1_read_file",
                          "result " + prefix + "1_0_read_file", "result " + prefix + "1_1_read_file"}));
    // Each request repeats the whole conversation. The first four ids are those of turn one,
    // checked above, so mid(4) leaves what turn two added.
    const QStringList third = ids(f.messagesOf(2, provider), provider);
    // An id is made of the prefix, the turn from 1, the call's place in the turn from 0, and the
    // tool: the second call of turn two is 2_1_write_file. The refused call gets its result entry
    // as well, so no use is left without an answer.
    QCOMPARE(third.mid(4), QStringList({"use " + prefix + "2_0_read_file", "use " + prefix + "2_1_write_file",
                                        "result " + prefix + "2_0_read_file", "result " + prefix + "2_1_write_file"}));
    // Anthropic gets one user message per tool result.
    if (provider == ApiProvider::anthropic) QCOMPARE(f.messagesOf(1, provider).size(), 4);

    QStringList seen;
    for (const LoopEvent& e : events) seen << eventText(e);
    // The order is part of the contract: each call starts and ends before the next one starts, and
    // the iteration event follows the last of them. A turn with empty text sends no text event,
    // and the closing turn sends "finished" instead of an iteration event.
    QCOMPARE(seen, QStringList({"text:Looking.", "start:read_file", "done:read_file+", "start:read_file",
                                "done:read_file+", "iteration:1/25", "start:read_file", "done:read_file+",
                                "start:write_file", "done:write_file-", "iteration:2/25", "text:All read.", "finished"}));
  }

  void memoryLinesOpenTheConversation() {
    LoopFixture f;
    f.provider.server.route(QByteArray(), "/v1/messages", {reply(ApiProvider::anthropic, "ok")});
    AgenticLoop loop(f.service, f.router, {});
    QList<LoopEvent> events;
    std::optional<AgenticLoopResult> result;
    runInto(&loop, providerConfig(ApiProvider::anthropic), {"[taskResult] a", "b"}, &events, CancelToken(), &result);
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    const QJsonObject body = requestBody(f.provider.server.requests()[0]);
    QCOMPARE(body.value("system").toString(), QStringLiteral("You are a reviewer"));
    QCOMPARE(body.value("model").toString(), QStringLiteral("model-x"));
    const QJsonArray messages = body.value("messages").toArray();
    // The memory travels as an exchange of its own ahead of the task: a user message with the
    // lines joined by line breaks, then a fixed assistant reply. User and assistant therefore
    // still alternate when the task follows.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[0].toObject(), QJsonObject({{"role", "user"}, {"content", "Your memory from previous runs:\n[taskResult] a\nb"}}));
    QCOMPARE(messages[1].toObject(), QJsonObject({{"role", "assistant"}, {"content", "Understood, I have my memory context."}}));
    QCOMPARE(messages[2].toObject(), QJsonObject({{"role", "user"}, {"content", "Read the notes"}}));
    // Every registered tool is offered when the list is empty.
    QCOMPARE(body.value("tools").toArray().size(), f.router.allTools().size());
  }

  // `textStart` is compared as a prefix, since the error text may go on after the status code; an
  // empty one demands an empty final text.
  void stopRules_data() {
    QTest::addColumn<QList<ScriptedResponse>>("replies");
    QTest::addColumn<qint64>("maxIterations");
    QTest::addColumn<AgenticLoopStopReason>("reason");
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<int>("toolCalls");
    QTest::addColumn<QString>("textStart");
    const ApiProvider p = ApiProvider::openai;
    const QList<ScriptedCall> two{{"read_file", {{"path", "a.txt"}}}, {"read_file", {{"path", "b.txt"}}}};
    // The limit is checked after the tools have run: with a limit of 1, both calls of the only
    // turn are still carried out and logged.
    QTest::newRow("limit of one with two tools") << QList<ScriptedResponse>{reply(p, "", two)} << qint64(1)
                                                 << AgenticLoopStopReason::maxIterations << qint64(1) << 2 << "";
    QTest::newRow("limit below one is one") << QList<ScriptedResponse>{reply(p, "", two)} << qint64(0)
                                            << AgenticLoopStopReason::maxIterations << qint64(1) << 2 << "";
    QTest::newRow("failure at once") << QList<ScriptedResponse>{ScriptedResponse::json(500, "{\"error\":\"down\"}")}
                                     << qint64(5) << AgenticLoopStopReason::error << qint64(1) << 0 << "\nError: HTTP 500";
    // The failing request counts as an iteration: two turns with two calls each give 4 log
    // entries, and the third request fails, so the count is 3. The text gathered so far is kept in
    // front of the error.
    QTest::newRow("failure in the third") << QList<ScriptedResponse>{reply(p, "A", two), reply(p, "", two),
                                                                     ScriptedResponse::json(500, "{}")}
                                          << qint64(5) << AgenticLoopStopReason::error << qint64(3) << 4 << "A\nError: HTTP 500";
  }
  void stopRules() {
    QFETCH(QList<ScriptedResponse>, replies);
    QFETCH(qint64, maxIterations);
    QFETCH(AgenticLoopStopReason, reason);
    QFETCH(qint64, iterations);
    QFETCH(int, toolCalls);
    QFETCH(QString, textStart);
    LoopFixture f;
    f.provider.server.route(QByteArray(), "/v1/chat/completions", replies);
    AgenticLoop loop(f.service, f.router, {maxIterations, {}});
    QList<LoopEvent> events;
    std::optional<AgenticLoopResult> result;
    runInto(&loop, providerConfig(ApiProvider::openai), {}, &events, CancelToken(), &result);
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    QCOMPARE(result->stopReason, reason);
    // Reaching the limit counts as a success, a failed request does not.
    QCOMPARE(result->success, reason == AgenticLoopStopReason::maxIterations);
    QCOMPARE(result->iterations, iterations);
    QCOMPARE(result->toolCallLog.size(), toolCalls);
    // Every string starts with an empty one, so the rows without text need the check for
    // emptiness.
    QVERIFY2(textStart.isEmpty() ? result->finalText.isEmpty() : result->finalText.startsWith(textStart),
             qPrintable(result->finalText));
    // No "finished" event unless the run completed.
    for (const LoopEvent& e : events) QVERIFY(!std::holds_alternative<LoopEvent::Finished>(e.value));
  }

  void toolCallsOfAnEndedTurnDoNotRun() {
    LoopFixture f;
    QList<QByteArray> events = replyEvents(ApiProvider::anthropic, "Finished", {{"write_file", {{"path", "x.txt"}, {"content", "1"}}}});
    // Rewrites the scripted stream so that it still carries a write_file call but says that the
    // turn has ended. The loop has to go by the stop reason, not by the presence of calls.
    for (QByteArray& e : events) e.replace("\"stop_reason\":\"tool_use\"", "\"stop_reason\":\"end_turn\"");
    f.provider.server.route("/v1/messages", ScriptedResponse::eventStream(events));
    AgenticLoop loop(f.service, f.router, {});
    const AgenticLoopResult r = await(loop.run("t", providerConfig(ApiProvider::anthropic), "m", "", {}));
    QCOMPARE(r.stopReason, AgenticLoopStopReason::completed);
    QCOMPARE(r.iterations, 1);
    QVERIFY(r.toolCallLog.isEmpty());
    QVERIFY(!QFile::exists(f.project.filePath("x.txt")));
    // An empty system prompt leaves the field out of the request instead of sending it empty.
    QVERIFY(!requestBody(f.provider.server.requests()[0]).contains("system"));
  }

  void aBlockedCallRunsNothingAndReturnsTheGuardrailsMessage() {
    LoopFixture f;
    f.provider.server.route(QByteArray(), "/v1/chat/completions",
                            {reply(ApiProvider::openai, "", {{"write_file", {{"path", "w.txt"}, {"content", "secret"}}}}),
                             reply(ApiProvider::openai, "stopped")});
    // The guard is asked with the full call, arguments included. A text blocks the call and
    // becomes its failed result; nullopt lets it through.
    AgenticLoop loop(f.service, f.router, {}, [](const MCPToolCall& call) -> std::optional<QString> {
      if (call.arguments.value("content") == "secret") return QStringLiteral("Blocked by guardrails");
      return std::nullopt;
    });
    const AgenticLoopResult r = await(loop.run("t", providerConfig(ApiProvider::openai), "m", "", {}));
    QCOMPARE(r.toolCallLog.first().result, (MCPToolResult{"write_file", false, "Blocked by guardrails"}));
    QVERIFY(!QFile::exists(f.project.filePath("w.txt")));
    // The last message of the second request is the tool's result, so the model reads the same
    // text that was logged.
    QCOMPARE(f.messagesOf(1, ApiProvider::openai).last().toObject().value("content").toString(),
             QStringLiteral("Blocked by guardrails"));
  }

  // The refusal comes back as ordinary text of a first turn without calls. The run therefore
  // counts as completed, although no request went out.
  void providersWithoutToolsCompleteWithTheirRefusal() {
    LoopFixture f;
    AgenticLoop loop(f.service, f.router, {});
    const AgenticLoopResult r = await(loop.run("t", providerConfig(ApiProvider::googleGemini), "m", "", {}));
    QCOMPARE(r.finalText, QStringLiteral("Provider does not support tool use."));
    QCOMPARE(r.stopReason, AgenticLoopStopReason::completed);
    QVERIFY(r.success);
    QVERIFY(f.provider.server.requests().isEmpty());
  }

  // A tool call still going at the time-out is cancelled and reported to
  // the model as failed, also when the tool does not end when cancelled;
  // the run goes on.
  void aToolCallThatOutlivesItsTimeOutFailsAndTheRunGoesOn() {
    LoopFixture f;
    Release release;
    const auto stubborn = std::make_shared<StubbornServer>(&release);
    f.router.registerServer(stubborn);
    f.provider.server.route(QByteArray(), "/v1/chat/completions",
                            {reply(ApiProvider::openai, "", {{"wait_forever", {}}}),
                             reply(ApiProvider::openai, "Moved on.")});
    // The time-out follows this clock and not real time, so the test can stand one millisecond
    // before it. The loop holds a pointer to the clock, which is why the clock is declared first.
    ManualClock clock;
    AgenticLoop::Config config;
    config.toolCallTimeoutMs = 5000;
    config.clock = &clock;
    AgenticLoop loop(f.service, f.router, config);
    QList<LoopEvent> events;
    std::optional<AgenticLoopResult> result;
    runInto(&loop, providerConfig(ApiProvider::openai), {}, &events, CancelToken(), &result);
    // Time is moved only once the tool has started; before that there is no call to time out.
    QVERIFY(QTest::qWaitFor([&] { return stubborn->tokens.size() == 1; }, 10000));
    // Checks both sides of the limit: at 4999 ms the token is untouched, at 5000 ms it is
    // cancelled.
    clock.advance(4999);
    QVERIFY(!stubborn->tokens.first().isCancelled());
    clock.advance(1);
    QVERIFY(stubborn->tokens.first().isCancelled());
    // The tool is still suspended here. The run can end only because the loop stops waiting for
    // it.
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    QCOMPARE(result->stopReason, AgenticLoopStopReason::completed);
    QCOMPARE(result->finalText, QStringLiteral("Moved on."));
    const MCPToolResult timedOut{"wait_forever", false, "Tool call timed out after 5 seconds and was stopped"};
    QCOMPARE(result->toolCallLog.first().result, timedOut);
    QCOMPARE(f.messagesOf(1, ApiProvider::openai).last().toObject().value("content").toString(), timedOut.output);
    // The tool's own late end changes nothing.
    Q_EMIT release.released();
    // The signal resumed the tool, which returned "finally" as a success; the log keeps the
    // time-out.
    QCOMPARE(result->toolCallLog.first().result, timedOut);
  }

  void cancellationEndsTheRunAnywhere() {
    LoopFixture f;
    AgenticLoop loop(f.service, f.router, {});
    // Before it starts: no request at all.
    CancelToken before;
    before.cancel();
    const AgenticLoopResult r = await(loop.run("t", providerConfig(ApiProvider::openai), "m", "", {}, before));
    // The count is 1 even though nothing was sent: the run is cancelled inside its first
    // iteration.
    QCOMPARE(r, (AgenticLoopResult{"", {}, 1, false, AgenticLoopStopReason::cancelled}));
    QVERIFY(f.provider.server.requests().isEmpty());

    // In the middle of a request that never answers.
    f.provider.server.route("/v1/chat/completions", ScriptedResponse::hang());
    CancelToken midRequest;
    std::optional<AgenticLoopResult> result;
    QList<LoopEvent> events;
    runInto(&loop, providerConfig(ApiProvider::openai), {}, &events, midRequest, &result);
    // Waits until the server has the request, so that the cancel lands in the middle of it and not
    // before it.
    QVERIFY(QTest::qWaitFor([&] { return !f.provider.server.requests().isEmpty(); }, 5000));
    midRequest.cancel();
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    QCOMPARE(result->stopReason, AgenticLoopStopReason::cancelled);
    QVERIFY(!result->success);

    // In the middle of a tool that takes long.
    f.provider.server.clear();
    f.provider.server.route(QByteArray(), "/v1/chat/completions",
                            {reply(ApiProvider::openai, "", {{"run_command", {{"command", "sleep 30"}}}}),
                             reply(ApiProvider::openai, "never")});
    CancelToken midTool;
    // Emptied because the wait below would otherwise end at once on the result of the previous
    // run.
    result.reset();
    events.clear();
    runInto(&loop, providerConfig(ApiProvider::openai), {}, &events, midTool, &result);
    // The start event comes last while the command is running, so the cancel hits the tool and not
    // the request before it.
    QVERIFY(QTest::qWaitFor([&] { return !events.isEmpty() && eventText(events.last()) == "start:run_command"; }, 5000));
    midTool.cancel();
    // The command would sleep for 30 seconds, so a result within 5 shows that the run did not wait
    // for it.
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    QCOMPARE(result->stopReason, AgenticLoopStopReason::cancelled);
    QCOMPARE(result->toolCallLog.size(), 1);
    // The interrupted call is logged, but its result is not sent on: the second scripted reply
    // stays unused.
    QCOMPARE(f.provider.server.requests().size(), 1);
  }
};

// No windows are needed here. The moc file is included below because classes with Q_OBJECT are
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AgenticLoopTest)
#include "tst_agentic_loop.moc"
