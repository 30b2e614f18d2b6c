// A provider's answer whose body ends at every byte offset, through the chat
// send and the tool request alike: the answer is complete exactly when the
// provider's end event has come with its blank line; whatever is cut after
// that (OpenRouter's usage event, "data: [DONE]") costs nothing, and a cut
// before it (inside the end event too) fails the call. The same holds when
// the connection ends uncleanly (a reset, a chunked body without its end)
// once the end event has come.
#include "agents/api_agent_command_service.h"
#include "agents/event_stream_decoder.h"
#include "agents/tool_request.h"
#include "api_provider_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace korvantis;
using test::providerConfig;
using test::ScriptedResponse;

namespace {

// One provider's answer as its events arrive, and which event ends it.
struct Transcript {
  ApiProvider provider = ApiProvider::unknown;
  QList<QByteArray> events;
  int endEvent = 0;

  QByteArray body() const { return events.join(); }
  qsizetype endEventStartsAt() const {
    qsizetype at = 0;
    for (int i = 0; i < endEvent; ++i) at += events.at(i).size();
    return at;
  }
  // The first offset at which the end event's blank line has ended: a
  // carriage return alone ends a line, so a CRLF's line feed is not needed.
  qsizetype endsAt() const {
    const qsizetype at = endEventStartsAt() + events.at(endEvent).size();
    return events.at(endEvent).endsWith("\r\n") ? at - 1 : at;
  }
};

const QString kText = QStringLiteral("Hello, мир");

Transcript openAI() {
  const QByteArray head = R"({"id":"chatcmpl-9x","object":"chat.completion.chunk","created":1718000000,)"
                          R"("model":"gpt-4o-2024-08-06","system_fingerprint":"fp_1","choices":[{"index":0,)";
  return {ApiProvider::openai,
          {"data: " + head + R"("delta":{"role":"assistant","content":"","refusal":null},"logprobs":null,"finish_reason":null}]})" "\n\n",
           "data: " + head + R"("delta":{"content":"Hel"},"logprobs":null,"finish_reason":null}]})" "\n\n",
           "data: " + head + R"("delta":{"content":"lo, мир"},"logprobs":null,"finish_reason":null}]})" "\n\n",
           "data: " + head + R"("delta":{},"logprobs":null,"finish_reason":"stop"}]})" "\n\n",
           "data: [DONE]\n\n"},
          3};
}

Transcript openRouter() {
  const QByteArray head = R"({"id":"gen-1718000000-abc","provider":"OpenAI","model":"openai/gpt-4o",)"
                          R"("object":"chat.completion.chunk","created":1718000000,"choices":[{"index":0,)";
  return {ApiProvider::openrouter,
          {": OPENROUTER PROCESSING\n\n",
           "data: " + head + R"("delta":{"role":"assistant","content":"Hel"},"finish_reason":null,"native_finish_reason":null,"logprobs":null}]})" "\n\n",
           ": OPENROUTER PROCESSING\n\n",
           "data: " + head + R"("delta":{"role":"assistant","content":"lo, мир"},"finish_reason":null,"native_finish_reason":null,"logprobs":null}]})" "\n\n",
           "data: " + head + R"("delta":{"role":"assistant","content":""},"finish_reason":"stop","native_finish_reason":"stop","logprobs":null}]})" "\n\n",
           "data: " + head + R"("delta":{"role":"assistant","content":""},"finish_reason":null,"native_finish_reason":null,"logprobs":null}],)"
               R"("usage":{"prompt_tokens":12,"completion_tokens":4,"total_tokens":16,"cost":0.00007}})" "\n\n",
           "data: [DONE]\n\n"},
          4};
}

Transcript anthropic() {
  return {ApiProvider::anthropic,
          {"event: message_start\n"
           R"(data: {"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","content":[],)"
           R"("model":"claude-sonnet-4","stop_reason":null,"usage":{"input_tokens":12,"output_tokens":1}}})" "\n\n",
           "event: content_block_start\n"
           R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})" "\n\n",
           "event: ping\n" R"(data: {"type":"ping"})" "\n\n",
           "event: content_block_delta\n"
           R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})" "\n\n",
           "event: content_block_delta\n"
           R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo, мир"}})" "\n\n",
           "event: content_block_stop\n" R"(data: {"type":"content_block_stop","index":0})" "\n\n",
           "event: message_delta\n"
           R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":4}})" "\n\n",
           "event: message_stop\n" R"(data: {"type":"message_stop"})" "\n\n"},
          7};
}

Transcript gemini() {
  return {ApiProvider::googleGemini,
          {R"(data: {"candidates":[{"content":{"parts":[{"text":"Hel"}],"role":"model"},"index":0}],)"
           R"("usageMetadata":{"promptTokenCount":12,"totalTokenCount":12},"modelVersion":"gemini-2.0-flash"})" "\r\n\r\n",
           R"(data: {"candidates":[{"content":{"parts":[{"text":"lo, мир"}],"role":"model"},"finishReason":"STOP","index":0}],)"
           R"("usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":4,"totalTokenCount":16},"modelVersion":"gemini-2.0-flash"})" "\r\n\r\n"},
          1};
}

// How the cut body reaches the client.
enum class Framing {
  closed,         // the connection closes after the last byte
  chunked,        // chunked, one piece per event, ended by its empty piece
  reset,          // the connection is reset after the last byte
  chunkedBroken,  // chunked, the last piece shorter than it says, no end
};

QByteArray httpPiece(const QByteArray& bytes, qsizetype announced) {
  return QByteArray::number(announced, 16) + "\r\n" + bytes + "\r\n";
}

// The transcript's first `length` bytes as the server sends them.
ScriptedResponse cutResponse(const Transcript& t, qsizetype length, Framing framing) {
  if (framing == Framing::closed || framing == Framing::reset) {
    ScriptedResponse r = ScriptedResponse::eventStream({t.body().left(length)});
    r.abortAtEnd = framing == Framing::reset;
    return r;
  }
  QList<QByteArray> pieces;
  qsizetype left = length;
  for (const QByteArray& event : t.events) {
    if (left == 0) break;
    const QByteArray sent = event.left(left);
    left -= sent.size();
    if (framing == Framing::chunked)
      pieces.append(httpPiece(sent, sent.size()));
    else if (sent.size() < event.size())
      pieces.append(httpPiece(sent, event.size()).chopped(2));  // the rest never comes
    else
      pieces.append(httpPiece(sent, sent.size()));
  }
  if (framing == Framing::chunked) pieces.append("0\r\n\r\n");
  ScriptedResponse r = ScriptedResponse::eventStream(pieces);
  r.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
  return r;
}

// What one call gave: whether it succeeded, its text, and for a failure
// whether it was the incomplete-answer failure.
struct Result {
  bool success = false;
  QString text;
  bool incomplete = false;
};

const QList<QJsonObject> kMessages{QJsonObject{{"role", "user"}, {"content", "Hi"}}};

QCoro::Task<Result> toolResult(const ApiAgentCommandService* service, ApiAgentConfig config,
                               ApiTextCallback onText = {}) {
  const ApiResult<ApiToolResponse> r = co_await sendToolRequest(*service, kMessages, std::move(config),
                                                                QStringLiteral("m"), std::nullopt, {}, onText);
  if (!r.ok()) co_return Result{false, r.error().description, r.error().isIncompleteAnswer()};
  co_return Result{r->success, r->text, false};
}

// One call through the chat send or the tool request.
QCoro::Task<Result> callResult(const ApiAgentCommandService* service, ApiAgentConfig config, bool tool,
                               std::function<void(const QString&)> onText = {}) {
  if (tool) co_return co_await toolResult(service, std::move(config), std::move(onText));
  const ApiAgentResponse r = co_await service->send(QStringLiteral("Hi"), config, QStringLiteral("m"), std::nullopt,
                                                    std::nullopt, {}, AppLanguage::en, std::move(onText));
  co_return Result{r.success, r.text, false};
}

const QString kIncompleteText = QStringLiteral("The connection closed before the answer was complete. Try again.");

}  // namespace

Q_DECLARE_METATYPE(Transcript)

class EventStreamCutsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void answerIsCompleteOnceItsEndEventIsDispatched_data() {
    QTest::addColumn<Transcript>("transcript");
    QTest::addColumn<bool>("tool");
    QTest::addColumn<int>("framing");
    const QList<QPair<const char*, Transcript>> transcripts{
        {"openai", openAI()}, {"openrouter", openRouter()}, {"anthropic", anthropic()}, {"gemini", gemini()}};
    const QList<QPair<const char*, Framing>> framings{{"closed", Framing::closed},
                                                      {"chunked", Framing::chunked},
                                                      {"reset", Framing::reset},
                                                      {"chunked without its end", Framing::chunkedBroken}};
    for (const auto& [name, transcript] : transcripts) {
      for (const bool tool : {false, true}) {
        if (tool && transcript.provider == ApiProvider::googleGemini) continue;  // no tool use
        for (const auto& [framingName, framing] : framings)
          QTest::addRow("%s, %s, %s", name, tool ? "tool" : "chat", framingName)
              << transcript << tool << int(framing);
      }
    }
  }
  void answerIsCompleteOnceItsEndEventIsDispatched() {
    QFETCH(Transcript, transcript);
    QFETCH(bool, tool);
    QFETCH(int, framing);
    const bool clean = Framing(framing) == Framing::closed || Framing(framing) == Framing::chunked;
    test::ProviderFixture fixture;
    const ApiAgentCommandService service(&fixture.session, Clock::system());
    const ApiAgentConfig config = providerConfig(transcript.provider);
    const qsizetype size = transcript.body().size();
    QStringList wrong;
    int tried = 0;
    int completeOffsets = 0;
    // An unclean end before the end event fails as it always did (the
    // transport's failure or the incomplete answer); from the end event on
    // it must fail or succeed exactly as a clean one.
    for (qsizetype length = clean ? 0 : transcript.endEventStartsAt(); length <= size; ++length) {
      fixture.server.setFallback(cutResponse(transcript, length, Framing(framing)));
      Result result = test::await(callResult(&service, config, tool));
      if (!tool) result.incomplete = !result.success && result.text == kIncompleteText;
      const bool complete = length >= transcript.endsAt();
      ++tried;
      completeOffsets += complete ? 1 : 0;
      // A clean end before the end event is the incomplete answer; an
      // unclean one may also show as the transport's own failure.
      const bool right = complete ? result.success && result.text == kText
                                  : !result.success && (result.incomplete || !clean);
      if (!right)
        wrong.append(QString::number(length) + (complete ? QStringLiteral(" (after the end)") : QString()));
    }
    QVERIFY(completeOffsets > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(QString::number(wrong.size()) + " of " + QString::number(tried) +
                                         " offsets wrong: " + wrong.join(", ")));
  }

  // The event-stream rule in the body reader itself: what is dispatched and
  // how the read ends, the body whole or byte by byte. A payload "end" ends
  // the answer, a payload "error" is an error event.
  void eventsAreDispatchedAtTheirBlankLine_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("transport");  // how the connection ended, when not cleanly
    QTest::addColumn<QList<QByteArray>>("dispatched");
    QTest::addColumn<QString>("outcome");  // the error's domain; empty for a complete answer
    using P = QList<QByteArray>;
    const QString incomplete = QString::fromLatin1(kIncompleteAnswerErrorDomain);
    QTest::newRow("an event") << QByteArray("data: a\n\n") << "" << P{"a"} << incomplete;
    QTest::newRow("two data lines, one event") << QByteArray("data: a\ndata: end\n\n") << "" << P{"a", "end"} << "";
    QTest::newRow("the end without its blank line") << QByteArray("data: a\n\ndata: end\n") << "" << P{"a"}
                                                    << incomplete;
    QTest::newRow("the end cut inside its line") << QByteArray("data: a\n\ndata: en") << "" << P{"a"} << incomplete;
    QTest::newRow("other lines end no event") << QByteArray("data: end\nevent: x\n: c\nid: 1\n") << "" << P{}
                                              << incomplete;
    QTest::newRow("the end, then a line cut short") << QByteArray("data: end\n\ndata: {\"us") << "" << P{"end"} << "";
    QTest::newRow("the end, then an event without its blank line")
        << QByteArray("data: end\n\ndata: error\n") << "" << P{"end"} << "";
    QTest::newRow("blank line of a carriage return") << QByteArray("data: end\r\r") << "" << P{"end"} << "";
    QTest::newRow("blank line of CR LF") << QByteArray("data: a\r\n\r\ndata: end\r\n\r\n") << "" << P{"a", "end"} << "";
    QTest::newRow("DONE without its blank line") << QByteArray("data: a\n\ndata: [DONE]\n") << "" << P{"a"}
                                                 << incomplete;
    QTest::newRow("DONE ends the read") << QByteArray("data: a\n\ndata: [DONE]\n\ndata: error\n\n") << "" << P{"a"}
                                        << "";
    QTest::newRow("DONE inside an event ends it") << QByteArray("data: a\ndata: [DONE]\ndata: error\n\n") << ""
                                                  << P{"a"} << "";
    QTest::newRow("an error event after the end still fails") << QByteArray("data: end\n\ndata: error\n\n") << ""
                                                              << P{"end", "error"} << "ProviderStream";
    QTest::newRow("connection lost before the end") << QByteArray("data: a\n\ndata: end\n") << "lost" << P{"a"}
                                                    << "URLError";
    QTest::newRow("connection lost after the end") << QByteArray("data: a\n\ndata: end\n\ndata: x") << "lost"
                                                   << P{"a", "end"} << "";
    QTest::newRow("cancelled after the end") << QByteArray("data: end\n\n") << "cancelled" << P{"end"}
                                             << "Cancellation";
  }
  void eventsAreDispatchedAtTheirBlankLine() {
    QFETCH(QByteArray, body);
    QFETCH(QString, transport);
    QFETCH(QList<QByteArray>, dispatched);
    QFETCH(QString, outcome);
    for (const qsizetype piece : {body.size(), qsizetype(1)}) {
      QList<QByteArray> seen;
      bool ended = false;
      EventStreamBody reader([&seen, &ended](QByteArrayView payload) -> std::optional<ApiError> {
        seen.append(payload.toByteArray());
        if (payload == "error") return providerStreamError(QStringLiteral("boom"));
        ended = ended || payload == "end";
        return std::nullopt;
      });
      reader.setStatus(200);
      bool reading = true;
      for (qsizetype at = 0; reading && at < body.size(); at += piece) reading = reader.feed(body.mid(at, piece));
      std::optional<ApiError> broken;
      if (transport == "lost") broken = ApiError::url(kUrlErrorNetworkConnectionLost);
      if (transport == "cancelled") broken = ApiError::cancellation();
      if (reading && !broken) reader.finish();
      const std::optional<ApiError> result = reader.outcome([&ended] { return ended; }, broken);
      QCOMPARE(seen, dispatched);
      QCOMPARE(result ? result->domain : QString(), outcome);
    }
  }

  // A provider that keeps the connection open after its last event: once
  // the end event has come, the silence that times the read out takes
  // nothing from the answer; before it, the time-out fails the call. The
  // last event carries the last text, so its arrival shows that the event
  // was dispatched.
  void silenceAfterTheEndIsNoFailure_data() {
    QTest::addColumn<bool>("tool");
    QTest::addColumn<bool>("ended");
    for (const bool tool : {false, true})
      for (const bool ended : {true, false})
        QTest::addRow("%s, %s", tool ? "tool" : "chat", ended ? "after the end" : "before the end") << tool << ended;
  }
  void silenceAfterTheEndIsNoFailure() {
    QFETCH(bool, tool);
    QFETCH(bool, ended);
    test::ProviderFixture fixture;
    ManualClock clock;
    const ApiAgentCommandService service(&fixture.session, clock);
    const QByteArray finish = ended ? R"(,"finish_reason":"stop")" : R"(,"finish_reason":null)";
    const QList<QByteArray> events{
        test::sse(R"({"choices":[{"index":0,"delta":{"content":"Hel"},"finish_reason":null}]})"),
        test::sse(R"({"choices":[{"index":0,"delta":{"content":"lo, мир"})" + finish + "}]}")};
    QList<QByteArray> pieces;
    for (const QByteArray& event : events) pieces.append(httpPiece(event, event.size()));
    ScriptedResponse response = ScriptedResponse::eventStream(pieces);
    response.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    response.contentLength = true;  // with chunks of its own: the connection stays open
    fixture.server.setFallback(response);
    QStringList seen;
    auto task = callResult(&service, providerConfig(ApiProvider::openai), tool,
                           [&seen](const QString& fragment) { seen.append(fragment); });
    QVERIFY(QTest::qWaitFor([&seen] { return seen.size() == 2; }));
    clock.advance(120000);
    const Result result = test::await(std::move(task));
    QCOMPARE(result.success, ended);
    QCOMPARE(result.text, ended ? kText
                          : tool ? urlErrorDescription(kUrlErrorTimedOut)
                                 : QStringLiteral("Connection timed out. Check internet or try later."));
  }
};

QTEST_GUILESS_MAIN(EventStreamCutsTest)
#include "tst_event_stream_cuts.moc"
