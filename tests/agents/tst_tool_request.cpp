// The tool-calling request: the bodies sent to Anthropic, OpenAI and
// OpenRouter, and the answers assembled from their scripted event streams.
#include "agents/tool_request.h"
#include "api_provider_fixture.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace korvantis;
using test::providerConfig;
using test::sse;
using test::ScriptedResponse;

// Lets the stop reason be a column type of QTest's data tables. The macro has to stand outside
// every namespace, hence the full name.
Q_DECLARE_METATYPE(korvantis::ApiStopReason)

namespace {

// An OpenAI tool-call fragment; a null index, name or arguments is left out.
QByteArray toolFragment(std::optional<int> index, const QString& name, const QString& arguments) {
  QJsonObject function;
  // Null and empty differ here: QString() leaves the key out, as in a follow-up fragment that
  // carries arguments alone, while an empty string that is not null would be sent as "".
  if (!name.isNull()) function.insert("name", name);
  if (!arguments.isNull()) function.insert("arguments", arguments);
  QJsonObject call{{"function", function}};
  if (index) call.insert("index", *index);
  const QJsonObject delta{{"tool_calls", QJsonArray{call}}};
  const QJsonObject event{{"choices", QJsonArray{QJsonObject{{"delta", delta}}}}};
  // Compact output keeps the JSON on one line; a line break would end the data line of the event
  // early.
  return sse(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// An Anthropic input fragment of the open tool-use block.
QByteArray inputFragment(const QString& partialJson) {
  // The fragment travels as a JSON string inside the event, so the serializer escapes its quotes
  // and it may stop anywhere, even in the middle of a value.
  const QJsonObject event{{"type", "content_block_delta"},
                          {"delta", QJsonObject{{"type", "input_json_delta"}, {"partial_json", partialJson}}}};
  return sse(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// The result of a call in a form the test runner can wait for.
struct Outcome {
  std::optional<ApiToolResponse> response;
  ApiError error;
  bool ok() const { return response.has_value(); }
  // Valid only after ok() was seen to be true, since reading an empty optional is undefined. The
  // same holds for the arrow below.
  const ApiToolResponse& value() const { return *response; }
  const ApiToolResponse* operator->() const { return &*response; }
};

QCoro::Task<Outcome> outcome(QCoro::Task<ApiResult<ApiToolResponse>> task) {
  const ApiResult<ApiToolResponse> r = co_await std::move(task);
  if (r.ok()) co_return Outcome{r.value(), ApiError{}};
  co_return Outcome{std::nullopt, r.error()};
}

const QList<QJsonObject> kMessages{QJsonObject{{"role", "user"}, {"content", "List the files"}}};
const QList<QJsonObject> kTools{QJsonObject{{"name", "list_directory"}, {"description", "List"}}};

// Turns the calls into one line to compare, in the order of the list and with the values as
// stored. A call "zero" with b=1 followed by "ten" without arguments reads "zero(b=1) ten()", and
// no calls give an empty text.
QString callsText(const QList<MCPToolCall>& calls) {
  QStringList parts;
  for (const MCPToolCall& c : calls) {
    QStringList args;
    for (auto it = c.arguments.cbegin(); it != c.arguments.cend(); ++it) args << it.key() + "=" + it.value();
    parts << c.tool + "(" + args.join(",") + ")";
  }
  return parts.join(" ");
}

}  // namespace

// Runs sendToolRequest against a scripted server: a test sets a route with the events to play,
// sends, then checks the recorded request or the assembled answer. Slots ending in _data fill the
// rows for the slot of the same name, and init() and cleanup() give every row its own server,
// session and service.
class ToolRequestTest : public QObject {
  Q_OBJECT
  std::unique_ptr<test::ProviderFixture> fixture_;
  test::ScriptedHttpServer* server_ = nullptr;
  std::unique_ptr<ApiAgentCommandService> service_;

  // Waits for the whole call, so the caller's fragments list outlives the callback that fills it.
  // Passing QString() for system gives a set but empty prompt, not an absent one.
  Outcome send(const ApiAgentConfig& c, QStringList* fragments = nullptr,
                                  std::optional<QString> system = QStringLiteral("Be brief"),
                                  QList<QJsonObject> tools = kTools, CancelToken cancel = CancelToken()) {
    return test::await(outcome(sendToolRequest(*service_, kMessages, c, QStringLiteral("model-x"), system, tools,
                                               [fragments](const QString& f) {
                                                 if (fragments) fragments->append(f);
                                               },
                                               cancel)));
  }

  // One scripted stream of the current data row, read through the provider.
  void checkStream(ApiProvider provider, const QString& path) {
    // QFETCH reads the row of the running test, so a data function that uses this helper has to
    // define these four columns with the same names and types.
    QFETCH(QList<QByteArray>, events);
    QFETCH(QString, text);
    QFETCH(QString, calls);
    QFETCH(ApiStopReason, stop);
    server_->route(path, ScriptedResponse::eventStream(events));
    QStringList fragments;
    const auto r = send(providerConfig(provider), &fragments);
    QVERIFY2(r.ok(), qPrintable(r.error.description));
    QVERIFY(r->success);
    QCOMPARE(r->text, text);
    QCOMPARE(fragments.join(QString()), text);
    QCOMPARE(callsText(r->toolCalls), calls);
    QCOMPARE(apiStopReasonRawValue(r->stopReason), apiStopReasonRawValue(stop));
  }

 private Q_SLOTS:
  void init() {
    fixture_ = std::make_unique<test::ProviderFixture>();
    server_ = &fixture_->server;
    service_ = std::make_unique<ApiAgentCommandService>(&fixture_->session);
  }
  void cleanup() {
    // The service goes before the fixture whose session it was given; the other order would leave
    // it with a pointer to a destroyed session.
    service_.reset();
    server_ = nullptr;
    fixture_.reset();
  }

  void refusalsSendNothing_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank token, anthropic") << int(ApiProvider::anthropic) << " \n\t" << "Token is empty.";
    // Two reasons to refuse apply to this row, and the expected text shows that the token is
    // checked before the provider.
    QTest::newRow("blank token, gemini") << int(ApiProvider::googleGemini) << "  " << "Token is empty.";
    QTest::newRow("gemini") << int(ApiProvider::googleGemini) << "AIza-key" << "Provider does not support tool use.";
    QTest::newRow("unknown") << int(ApiProvider::unknown) << "key" << "Provider does not support tool use.";
  }
  void refusalsSendNothing() {
    QFETCH(int, provider);
    QFETCH(QString, token);
    QFETCH(QString, text);
    const auto r = send(providerConfig(ApiProvider(provider), token));
    // A refusal is not an error: the call succeeds and hands back an answer with success false and
    // the reason as its text.
    QVERIFY(r.ok());
    QCOMPARE(r.value(), (ApiToolResponse{text, {}, false, ApiStopReason::stop}));
    QVERIFY(server_->requests().isEmpty());
  }

  void anthropicRequest() {
    // A message_stop by itself is enough for a complete, empty answer; the test is about what is
    // sent.
    server_->route("/v1/messages", ScriptedResponse::eventStream({sse("{\"type\":\"message_stop\"}")}));
    QVERIFY(send(providerConfig(ApiProvider::anthropic, "  tok-123\n")).ok());
    // The second request has no tools and an empty system prompt, to show that both keys are then
    // left out instead of being sent empty.
    QVERIFY(send(providerConfig(ApiProvider::anthropic), nullptr, QString(), {}).ok());
    QCOMPARE(server_->requests().size(), 2);
    const test::RecordedRequest& full = server_->requests()[0];
    QCOMPARE(full.method, QByteArray("POST"));
    QCOMPARE(full.header("x-api-key"), QByteArray("tok-123"));
    QCOMPARE(full.header("anthropic-version"), QByteArray("2023-06-01"));
    QCOMPARE(full.header("content-type"), QByteArray("application/json"));
    QVERIFY(!full.header("user-agent").startsWith("Korvantis"));
    const QJsonObject body = QJsonDocument::fromJson(full.body).object();
    QCOMPARE(body.value("model").toString(), QStringLiteral("model-x"));
    QCOMPARE(body.value("max_tokens").toInt(), 4096);
    QCOMPARE(body.value("stream").toBool(), true);
    // The system prompt is a field of its own here; the messages array holds the user's message
    // alone.
    QCOMPARE(body.value("system").toString(), QStringLiteral("Be brief"));
    QCOMPARE(body.value("messages").toArray(), QJsonArray{kMessages.first()});
    QCOMPARE(body.value("tools").toArray(), QJsonArray{kTools.first()});
    const QJsonObject bare = QJsonDocument::fromJson(server_->requests()[1].body).object();
    QVERIFY(!bare.contains("system"));
    QVERIFY(!bare.contains("tools"));
  }

  void chatCompletionsRequest_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("path");
    QTest::newRow("openai") << int(ApiProvider::openai) << "/v1/chat/completions";
    QTest::newRow("openrouter") << int(ApiProvider::openrouter) << "/api/v1/chat/completions";
  }
  void chatCompletionsRequest() {
    QFETCH(int, provider);
    QFETCH(QString, path);
    server_->route(path, ScriptedResponse::eventStream({"data: [DONE]\n\n"}));
    QVERIFY(send(providerConfig(ApiProvider(provider), " tok-123 ")).ok());
    QVERIFY(send(providerConfig(ApiProvider(provider)), nullptr, QString(), {}).ok());
    QCOMPARE(server_->requestCount(path), 2);
    const test::RecordedRequest& full = server_->requests()[0];
    QCOMPARE(full.header("authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(full.header("user-agent"), QByteArray("Korvantis/1.0"));
    QCOMPARE(full.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(full.body).object();
    // These providers take the system prompt as the first message instead of a separate field.
    QCOMPARE(body.value("messages").toArray(),
             (QJsonArray{QJsonObject{{"role", "system"}, {"content", "Be brief"}}, kMessages.first()}));
    QCOMPARE(body.value("tools").toArray(), QJsonArray{kTools.first()});
    QCOMPARE(body.value("stream").toBool(), true);
    QVERIFY(!body.contains("max_tokens"));
    QVERIFY(!body.contains("tool_choice"));
    const QJsonObject bare = QJsonDocument::fromJson(server_->requests()[1].body).object();
    QCOMPARE(bare.value("messages").toArray(), QJsonArray{kMessages.first()});
    QVERIFY(!bare.contains("tools"));
  }

  void openAIStreams_data() {
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<ApiStopReason>("stop");
    using E = QList<QByteArray>;
    // The pieces "Hi " and "there" make "Hi there". The comment and the event line in between add
    // nothing, and content after [DONE] is not read.
    QTest::newRow("text only")
        << E{sse("{\"choices\":[{\"delta\":{\"content\":\"\"}}]}"), sse("{\"choices\":[{\"delta\":{\"content\":\"Hi \"}}]}"),
             ": keep-alive\n\nevent: x\n", sse("{\"choices\":[{\"delta\":{\"content\":\"there\"}}]}"),
             sse("{\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}"), "data: [DONE]\n\n",
             sse("{\"choices\":[{\"delta\":{\"content\":\"after done\"}}]}")}
        << "Hi there" << "" << ApiStopReason::endTurn;
    // QChar(0x22) is the double quote put in for %1. The pieces {"pa and th": "a.txt"} are valid
    // JSON only when joined, so parsing has to wait until all have arrived. No [DONE] follows: the
    // finish reason is enough to close the answer.
    QTest::newRow("arguments over several fragments")
        << E{sse("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c1\",\"function\":{\"name\":\"read_file\",\"arguments\":\"\"}}]}}]}"),
             toolFragment(0, QString(), QStringLiteral("{%1pa").arg(QChar(0x22))),
             toolFragment(0, QString(), QString("th%1: %1a.txt%1}").arg(QChar(0x22))),
             sse("{\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}")}
        << "" << "read_file(path=a.txt)" << ApiStopReason::toolUse;
    // Fragments are gathered by index and listed in numeric order: a missing index counts as 0,
    // and 2 comes before 10, which sorting as text would reverse. Index 2 gets {"n": and later 3},
    // giving n=3, and true is stored as 1. With no finish reason at all, the presence of calls
    // makes it tool use.
    QTest::newRow("interleaved indexes, numeric order")
        << E{sse("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":10,\"function\":{\"name\":\"ten\",\"arguments\":\"{}\"}}]}}]}"),
             toolFragment(2, "two", QString("{%1n%1:").arg(QChar(0x22))),
             toolFragment(std::nullopt, "zero", QString("{%1b%1:true}").arg(QChar(0x22))),
             sse("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":2,\"function\":{\"arguments\":\"3}\"}}]}}]}"),
             "data: [DONE]\n\n"}
        << "" << "zero(b=1) two(n=3) ten()" << ApiStopReason::toolUse;
    // Arguments that do not parse leave the call in place without arguments, and a received call
    // outweighs the finish reason "stop".
    QTest::newRow("finish stop with calls is tool use")
        << E{sse("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"git_status\",\"arguments\":\"not json\"}}]}}]}"),
             sse("{\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}")}
        << "" << "git_status()" << ApiStopReason::toolUse;
    // Without a name there is nothing to route, so the call is left out and the finish reason
    // "stop" gives the end of the turn.
    QTest::newRow("nameless fragment dropped")
        << E{sse("{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"{}\"}}]}}]}"),
             sse("{\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}")}
        << "" << "" << ApiStopReason::endTurn;
    // The reason "length" stays although a null reason follows, and the broken JSON, the empty
    // choices and the array are passed over without failing the call.
    QTest::newRow("length") << E{sse("{\"choices\":[{\"delta\":{\"content\":\"cut\"},\"finish_reason\":\"length\"}]}"),
                                 sse("{\"choices\":[{\"delta\":{},\"finish_reason\":null}]}"), "data: {broken\n\n",
                                 sse("{\"choices\":[]}"), sse("[1,2]")}
                            << "cut" << "" << ApiStopReason::maxTokens;
  }
  void openAIStreams() {
    checkStream(ApiProvider::openai, "/v1/chat/completions");
  }

  void emptyTextFragmentStillReported() {
    server_->route("/v1/chat/completions",
                   ScriptedResponse::eventStream({sse("{\"choices\":[{\"delta\":{\"content\":\"\"}}]}"), "data: [DONE]\n\n"}));
    QStringList fragments;
    QVERIFY(send(providerConfig(ApiProvider::openai), &fragments).ok());
    // One empty entry, not an empty list: the callback ran even though there was no text to add.
    QCOMPARE(fragments, QStringList{QString()});
  }

  void anthropicStreams_data() {
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<ApiStopReason>("stop");
    using E = QList<QByteArray>;
    const QByteArray start = "event: message_start\n" + sse("{\"type\":\"message_start\",\"message\":{}}");
    const QByteArray stop = sse("{\"type\":\"message_stop\"}");
    // The two input pieces join to {"n": 3, "path": "a.txt", "all": true}. They arrive as n, path,
    // all, while the expected text lists the arguments by key: all, n, path.
    QTest::newRow("text and a tool")
        << E{start, sse("{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}"),
             sse("{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Let me look.\"}}"),
             sse("{\"type\":\"content_block_stop\",\"index\":0}"),
             sse("{\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t1\",\"name\":\"read_file\",\"input\":{}}}"),
             inputFragment(QString("{%1n%1: 3, %1path%1").arg(QChar(0x22))),
             inputFragment(QString(": %1a.txt%1, %1all%1: true}").arg(QChar(0x22))),
             sse("{\"type\":\"content_block_stop\",\"index\":1}"),
             sse("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"}}"), sse("{\"type\":\"message_stop\"}")}
        << "Let me look." << "read_file(all=1,n=3,path=a.txt)" << ApiStopReason::toolUse;
    // No input fragment means no arguments. Unlike the OpenAI streams, where a call turns "stop"
    // into tool use, the end_turn sent here is kept.
    QTest::newRow("tool without input, end turn kept")
        << E{sse("{\"type\":\"content_block_start\",\"content_block\":{\"type\":\"tool_use\",\"name\":\"git_status\"}}"),
             sse("{\"type\":\"content_block_stop\"}"),
             sse("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}"), stop}
        << "" << "git_status()" << ApiStopReason::endTurn;
    // A delta without a type still counts as text, a later null reason does not replace
    // max_tokens, and the ping is ignored.
    QTest::newRow("max tokens") << E{sse("{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"abc\"}}"),
                                     sse("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"max_tokens\"}}"),
                                     sse("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":null}}"),
                                     sse("{\"type\":\"ping\"}"), stop}
                                << "abc" << "" << ApiStopReason::maxTokens;
    // Closing a block that was never opened must not produce a call, and with no reason sent the
    // answer counts as the end of the turn.
    QTest::newRow("stop without a block") << E{sse("{\"type\":\"content_block_stop\"}"), stop} << "" << ""
                                          << ApiStopReason::endTurn;
  }
  void anthropicStreams() {
    checkStream(ApiProvider::anthropic, "/v1/messages");
  }

  // A stream that ends before the provider's end of answer was cut: the
  // call fails, and no half-received tool call comes back to be run.
  void cutStreamFails_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QList<QByteArray>>("events");
    using E = QList<QByteArray>;
    const QString quote(QChar(0x22));
    QTest::newRow("openai, inside a call's arguments")
        << int(ApiProvider::openai)
        << E{toolFragment(0, "git_commit", "{" + quote + "message" + quote + ": " + quote + "fix the")};
    // The arguments are complete JSON here, yet the call still fails, because neither a finish
    // reason nor [DONE] came to confirm the end.
    QTest::newRow("openai, arguments whole but no end")
        << int(ApiProvider::openai) << E{toolFragment(0, "git_commit", "{" + quote + "message" + quote + ": " + quote + "x" + quote + "}")};
    QTest::newRow("openrouter, text only") << int(ApiProvider::openrouter)
                                           << E{sse("{\"choices\":[{\"delta\":{\"content\":\"Half an\"}}]}")};
    const QByteArray block =
        sse("{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"tool_use\",\"name\":\"git_commit\"}}");
    QTest::newRow("anthropic, inside a call's input")
        << int(ApiProvider::anthropic) << E{block, inputFragment("{" + quote + "message" + quote + ": " + quote + "fix")};
    // Even a closed block and a stop reason do not end an Anthropic answer; message_stop is what
    // is lacking.
    QTest::newRow("anthropic, after the block, before the end")
        << int(ApiProvider::anthropic)
        << E{block, inputFragment("{}"), sse("{\"type\":\"content_block_stop\",\"index\":0}"),
             sse("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"tool_use\"}}")};
  }
  void cutStreamFails() {
    QFETCH(int, provider);
    QFETCH(QList<QByteArray>, events);
    const ApiProvider p = ApiProvider(provider);
    server_->route(p == ApiProvider::anthropic    ? "/v1/messages"
                   : p == ApiProvider::openrouter ? "/api/v1/chat/completions"
                                                  : "/v1/chat/completions",
                   ScriptedResponse::eventStream(events));
    const auto r = send(providerConfig(p));
    // The failure text reads the response only if there is one, because an Outcome holding an
    // error has none to read.
    QVERIFY2(!r.ok(), qPrintable(r.ok() ? callsText(r->toolCalls) + " " + apiStopReasonRawValue(r->stopReason) : QString()));
    QVERIFY2(r.error.isIncompleteAnswer(), qPrintable(r.error.description));
  }

  void refusedStatusFails() {
    // Longer than the 300 characters kept in the description, so the cut shows: 350 bytes go in
    // and 300 come out after "HTTP 401: ".
    const QByteArray body = QByteArray(350, 'e');
    server_->route("/v1/messages", ScriptedResponse::json(401, body));
    const auto r = send(providerConfig(ApiProvider::anthropic));
    QVERIFY(!r.ok());
    QCOMPARE(r.error.domain, QStringLiteral("ApiAgent"));
    QCOMPARE(r.error.code, 401);
    QCOMPARE(r.error.description, "HTTP 401: " + QString(300, 'e'));
  }

  void errorEventFailsTheCall() {
    // Text has already arrived when the error event comes, and the call still fails as a whole.
    server_->route("/v1/messages",
                   ScriptedResponse::eventStream({sse("{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}"),
                                                  sse("{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}")}));
    const auto r = send(providerConfig(ApiProvider::anthropic));
    QVERIFY(!r.ok());
    QVERIFY2(r.error.description.contains("Overloaded"), qPrintable(r.error.description));
  }

  void cancellationDropsThePartialAnswer() {
    QList<QByteArray> chunks;
    for (int i = 0; i < 50; ++i) chunks.append(sse("{\"choices\":[{\"delta\":{\"content\":\"w\"}}]}"));
    server_->route("/v1/chat/completions", ScriptedResponse::eventStream(chunks, 5));
    CancelToken cancel;
    QStringList fragments;
    // sendToolRequest is called directly because the callback has to cancel the token itself,
    // which the one in send() does not do.
    const auto r = test::await(outcome(sendToolRequest(*service_, kMessages, providerConfig(ApiProvider::openai), "m",
                                                       std::nullopt, {}, [&](const QString& f) {
                                                         fragments.append(f);
                                                         // Cancelled from inside the callback at the second
                                                         // of 50 fragments. The check on the count at the end
                                                         // shows that none is reported afterwards.
                                                         if (fragments.size() == 2) cancel.cancel();
                                                       },
                                                       cancel)));
    QVERIFY(!r.ok());
    QVERIFY(r.error.isCancellation());
    QCOMPARE(fragments.size(), 2);
  }
};

QTEST_GUILESS_MAIN(ToolRequestTest)
#include "tst_tool_request.moc"
