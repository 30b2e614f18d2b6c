#include "agents/api_agent_command_service.h"
#include "agents/api_event_stream.h"
#include "agents/event_stream_decoder.h"
#include "agents/stream_event_json.h"
#include "agents/tool_request.h"
#include "support/scripted_http_server.h"
#include "support/test_main.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvantis;

namespace {

QList<QByteArray> splitAll(const QList<QByteArray>& chunks) {
  EventLineSplitter splitter;
  QList<QByteArray> lines;
  const auto collect = [&lines](QByteArrayView line) {
    lines.append(line.toByteArray());
    return true;
  };
  for (const QByteArray& c : chunks) splitter.feed(c, collect);
  splitter.finish(collect);
  return lines;
}

// Every way of cutting `bytes` into two or three pieces.
QList<QList<QByteArray>> allCuts(const QByteArray& bytes) {
  QList<QList<QByteArray>> cuts{{bytes}};
  for (int i = 0; i <= bytes.size(); ++i) {
    cuts.append({bytes.left(i), bytes.mid(i)});
    for (int j = i; j <= bytes.size(); ++j) cuts.append({bytes.left(i), bytes.mid(i, j - i), bytes.mid(j)});
  }
  return cuts;
}

QList<Base64Kernel> availableBase64Kernels() {
  QList<Base64Kernel> kernels;
  for (Base64Kernel k : {Base64Kernel::avx2, Base64Kernel::ssse3, Base64Kernel::portable})
    if (base64KernelAvailable(k)) kernels.append(k);
  return kernels;
}

// One piece of a chunked body: its size in hex, the bytes, a line break.
QByteArray httpChunk(const QByteArray& bytes) {
  return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// Whether a call through the chat send or the tool request succeeded.
QCoro::Task<bool> answerSucceeds(QString path, QNetworkAccessManager* manager, ProviderRequest request) {
  if (path == QLatin1String("chat")) {
    const ApiAgentCommandService service(manager, Clock::system());
    const ApiResult<StreamedAnswer> answer =
        co_await service.streamResponse(std::move(request), ApiProvider::anthropic, {});
    co_return answer.ok();
  }
  const ApiResult<ApiToolResponse> answer = co_await streamToolResponse(
      manager, std::move(request), ApiProvider::anthropic, {}, CancelToken(), &Clock::system(), QString());
  co_return answer.ok();
}

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The fast payload decoder, which the chat send uses.
DecodedStreamEvent fast(ApiProvider provider, const QByteArray& payload) {
  StreamEventJson json;
  const auto decoded = decodeStreamPayload(provider, payload, json);
  if (!decoded) qFatal("payload not decoded");
  return *decoded;
}

// Payloads whose validity the fast reader must judge like QJsonDocument.
QList<QByteArray> jsonCases() {
  return {
      "{}", " {\"a\" : [1, -2.5e+3, 0, true, false, null, {}, []] } ", "{\"a\":1,}", "{\"a\":01}",
      "{\"a\":-}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":1e}", "{\"a\":tru}", "{\"a\" 1}",
      "{\"a\":\"x\x01\"}", "{\"a\":\"\\u12\"}", "{\"a\":\"\\u00e9\\n\\/\\\"\"}", "{\"a\":\"\\q\"}",
      "{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\"}", "{\"a\":\"\xc3\"}", "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xff\"}", "{\"a\":1} x", "{\"a\":1}}", "{\"a\"", "{\"a\":[1,2}",
      "[1]", "\"text\"", "", "{1:2}", QByteArray(600, char(0x7B)) + QByteArray(600, char(0x7D)),
      "{\"a\":" + QByteArray(500, char(0x5B)) + QByteArray(500, char(0x5D)) + "}", "{\"long\":\"" + QByteArray(100, 'x') + "\"}",
      // Numbers beyond a double and the nesting limit (1024 arrays and objects).
      "{\"a\":1e999}", "{\"a\":-1e999}", "{\"a\":1e-999}", "{\"a\":4.9e-324}", "{\"a\":0e99999}",
      "{\"a\":1" + QByteArray(400, '0') + "}",
      "{\"a\":" + QByteArray(1023, char(0x5B)) + QByteArray(1023, char(0x5D)) + "}",
      "{\"a\":" + QByteArray(1024, char(0x5B)) + QByteArray(1024, char(0x5D)) + "}",
      // Past the first 8 and 16 bytes of a string, where its scan goes by blocks.
      "{\"a\":\"" + QByteArray(20, 'x') + "\x1f\"}", "{\"a\":\"" + QByteArray(20, 'x') + "\x7f\"}",
      "{\"a\":\"" + QByteArray(20, 'x') + "\xc3\"}", "{\"a\":\"" + QByteArray(17, 'x') + "\xc3\xa9\"}",
      "{\"a\":\"" + QByteArray(20, 'x') + "\\x\"}", "{\"a\":\"" + QByteArray(40, 'x')};
}

const QByteArray kKeyedPayload =
    "{\"k\\u0065y\":\"a\\u00e9\\n\\\"b\\/\",\"key\":\"last\",\"n\":{\"x\":1}}";

}  // namespace

class EventStreamTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void linesSurviveAnyChunking_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("LF") << QByteArray("data: a\ndata: b\n") << QList<QByteArray>{"data: a", "data: b"};
    QTest::newRow("CRLF") << QByteArray("data: a\r\n\r\ndata: b\r\n")
                          << QList<QByteArray>{"data: a", "", "data: b"};
    QTest::newRow("CR") << QByteArray("x\ry\r") << QList<QByteArray>{"x", "y"};
    QTest::newRow("CR CR is two lines") << QByteArray("x\r\ry") << QList<QByteArray>{"x", "", "y"};
    QTest::newRow("no final break") << QByteArray("a\nlast") << QList<QByteArray>{"a", "last"};
    QTest::newRow("UTF-8") << QByteArray("data: {\"t\":\"Жё😀\"}\n")
                           << QList<QByteArray>{"data: {\"t\":\"Жё😀\"}"};
  }
  void linesSurviveAnyChunking() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    for (const auto& cut : allCuts(bytes)) QCOMPARE(splitAll(cut), lines);
  }

  // Lines of megabytes (an image) are gathered from many chunks, past the
  // room first set aside for them, and the splitter goes on after them.
  void longLinesAcrossChunks() {
    QByteArray big(20 * 1024 * 1024 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char('A' + i % 53 % 26);
    const QByteArray second = big.left(3 * 1024 * 1024);
    const QByteArray bytes = "a\r\n" + big + "\r\n" + second + "\nb\n" + big.left(100);
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < bytes.size(); at += 999983) chunks.append(bytes.mid(at, 999983));
    QCOMPARE(splitAll(chunks), (QList<QByteArray>{"a", big, second, "b", big.left(100)}));
  }

  void splitterStops() {
    EventLineSplitter splitter;
    QList<QByteArray> seen;
    const bool more = splitter.feed("a\nb\nc\n", [&seen](QByteArrayView line) {
      seen.append(line.toByteArray());
      return line != "b";
    });
    QVERIFY(!more);
    QCOMPARE(seen, (QList<QByteArray>{"a", "b"}));
  }

  void dataPayload_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isData");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("data") << QByteArray("data: {\"a\":1}") << true << QByteArray("{\"a\":1}");
    QTest::newRow("kept blanks") << QByteArray("data:  x ") << true << QByteArray(" x ");
    QTest::newRow("no blank") << QByteArray("data:{\"a\":1}") << false << QByteArray();
    QTest::newRow("event name") << QByteArray("event: ping") << false << QByteArray();
    QTest::newRow("comment") << QByteArray(": keep-alive") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
  }
  void dataPayload() {
    QFETCH(QByteArray, line);
    QFETCH(bool, isData);
    QFETCH(QByteArray, payload);
    const auto result = eventDataPayload(line);
    QCOMPARE(result.has_value(), isData);
    if (isData) QCOMPARE(result->toByteArray(), payload);
    QVERIFY(isDoneMarker("[DONE]"));
    QVERIFY(!isDoneMarker(" [DONE]"));
  }

  void fragments_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("text");
    const int anthropic = int(ApiProvider::anthropic), openai = int(ApiProvider::openai),
              router = int(ApiProvider::openrouter), gemini = int(ApiProvider::googleGemini);
    QTest::newRow("anthropic delta") << anthropic
        << QByteArray(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})") << "Hi";
    QTest::newRow("anthropic tool input") << anthropic
        << QByteArray(R"({"type":"content_block_delta","delta":{"partial_json":"x"}})") << "";
    QTest::newRow("anthropic other type") << anthropic
        << QByteArray(R"({"type":"message_start","delta":{"text":"no"}})") << "";
    QTest::newRow("openai content") << openai
        << QByteArray(R"({"choices":[{"delta":{"content":"a b"}}]})") << "a b";
    QTest::newRow("openai null content") << openai
        << QByteArray(R"({"choices":[{"delta":{"content":null}}]})") << "";
    QTest::newRow("openai role only") << openai
        << QByteArray(R"({"choices":[{"delta":{"role":"assistant"}}]})") << "";
    QTest::newRow("openai empty choices") << router << QByteArray(R"({"choices":[]})") << "";
    QTest::newRow("openai escaped keys") << openai
        << QByteArray(R"({"ch\u006fices":[{"d\u0065lta":{"content":"e"}}]})") << "e";
    QTest::newRow("openai repeated key, the last one") << openai
        << QByteArray(R"({"choices":[{"delta":{"content":"first","content":"last"}}]})") << "last";
    QTest::newRow("openrouter content") << router
        << QByteArray(R"({"choices":[{"delta":{"content":"x"}},{"delta":{"content":"y"}}]})") << "x";
    QTest::newRow("gemini two texts") << gemini
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"x":1},{"text":"b"}]}}]})") << "ab";
    QTest::newRow("gemini no parts") << gemini << QByteArray(R"({"candidates":[{"content":{}}]})") << "";
    QTest::newRow("unknown") << int(ApiProvider::unknown)
        << QByteArray(R"({"choices":[{"delta":{"content":"x"}}]})") << "";
  }
  void fragments() {
    QFETCH(int, provider);
    QFETCH(QByteArray, event);
    QFETCH(QString, text);
    const StreamFragment f = decodeStreamEvent(ApiProvider(provider), obj(event));
    QCOMPARE(f.text, text);
    QVERIFY(!f.image);
    const DecodedStreamEvent d = fast(ApiProvider(provider), event);
    QCOMPARE(d.fragment.text, text);
    QVERIFY(!d.fragment.image && !d.errorMessage);
  }

  void geminiImage_data() {
    QTest::addColumn<QByteArray>("parts");
    QTest::addColumn<QByteArray>("image");
    QTest::newRow("png") << QByteArray(R"([{"inlineData":{"mimeType":"image/png","data":"aGVsbG8="}}])")
                         << QByteArray("hello");
    QTest::newRow("first inline decides") << QByteArray(
        R"([{"text":"t"},{"inlineData":{"mimeType":"text/plain","data":"aGVsbG8="}},
            {"inlineData":{"mimeType":"image/png","data":"aGVsbG8="}}])") << QByteArray();
    QTest::newRow("bad base64") << QByteArray(R"([{"inlineData":{"mimeType":"image/png","data":"a*b="}}])")
                                << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"([{"inlineData":"x"}])") << QByteArray();
  }
  void geminiImage() {
    QFETCH(QByteArray, parts);
    QFETCH(QByteArray, image);
    const QJsonObject event =
        obj("{\"candidates\":[{\"content\":{\"parts\":" + parts + "}}]}");
    const StreamFragment f = decodeStreamEvent(ApiProvider::googleGemini, event);
    QCOMPARE(f.image.value_or(QByteArray()), image);
    const QByteArray payload = "{\"candidates\":[{\"content\":{\"parts\":" + parts + "}}]}";
    QCOMPARE(fast(ApiProvider::googleGemini, payload).fragment.image.value_or(QByteArray()), image);
  }

  void errorEvents_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("message");
    QTest::newRow("anthropic") << int(ApiProvider::anthropic)
        << QByteArray(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})")
        << "Overloaded";
    QTest::newRow("openrouter") << int(ApiProvider::openrouter)
        << QByteArray(R"({"error":{"code":502,"message":"Provider disconnected"},"choices":[]})")
        << "Provider disconnected";
    QTest::newRow("gemini") << int(ApiProvider::googleGemini)
        << QByteArray(R"({"error":{"code":500,"status":"INTERNAL"}})") << "INTERNAL";
    QTest::newRow("normal") << int(ApiProvider::openai)
        << QByteArray(R"({"choices":[{"delta":{"content":"x"}}]})") << "";
    QTest::newRow("error text, not object") << int(ApiProvider::openai)
        << QByteArray(R"({"error":"x"})") << "";
  }
  void errorEvents() {
    QFETCH(int, provider);
    QFETCH(QByteArray, event);
    QFETCH(QString, message);
    QCOMPARE(streamErrorMessage(ApiProvider(provider), obj(event)).value_or(QString()), message);
    QCOMPARE(fast(ApiProvider(provider), event).errorMessage.value_or(QString()), message);
  }

  // The fast decoder accepts exactly the payloads QJsonDocument accepts (its
  // strict reader a subset of them).
  void fastJsonAgreesWithQt_data() {
    QTest::addColumn<QByteArray>("payload");
    const QList<QByteArray> cases = jsonCases();
    for (const QByteArray& c : cases)
      QTest::addRow("%s (%d bytes)", c.left(40).toPercentEncoding().constData(), int(c.size())) << c;
  }
  void fastJsonAgreesWithQt() {
    QFETCH(QByteArray, payload);
    StreamEventJson json;
    const bool qtObject = parseEventObject(payload).has_value();
    const bool strictObject =
        json.parse(payload) && json.is(StreamEventJson::kRoot, StreamEventJson::Type::Object);
    QVERIFY(!strictObject || qtObject);
    QCOMPARE(decodeStreamPayload(ApiProvider::openai, payload, json).has_value(), qtObject);
  }

  // The stream's bytes are read as UTF-8 text with replacement characters: a
  // stray invalid byte costs one character, not the whole event.
  void invalidUtf8InPayload() {
    const QByteArray payload = "{\"choices\":[{\"delta\":{\"content\":\"a\xff\xc3" "b\"}}]}";
    const QString expected = QStringLiteral("a\uFFFD\uFFFDb");
    StreamEventJson json;
    const std::optional<DecodedStreamEvent> decoded = decodeStreamPayload(ApiProvider::openai, payload, json);
    QVERIFY(decoded);
    QCOMPARE(decoded->fragment.text, expected);
    const std::optional<QJsonObject> event = parseEventObject(payload);
    QVERIFY(event);
    QCOMPARE(decodeStreamEvent(ApiProvider::openai, *event).text, expected);
  }

  void fastJsonStrings() {
    StreamEventJson json;
    QVERIFY(json.parse(kKeyedPayload));
    const int value = json.member(StreamEventJson::kRoot, "key");
    QCOMPARE(json.string(value), QStringLiteral("last"));  // a repeated key: the last one, as in Qt
    QCOMPARE(parseEventObject(kKeyedPayload)->value("key").toString(), QStringLiteral("last"));
    QCOMPARE(json.string(json.member(StreamEventJson::kRoot, "k\\u0065y")), QString());
    QVERIFY(json.is(json.member(json.member(StreamEventJson::kRoot, "n"), "x"), StreamEventJson::Type::Number));
    QCOMPARE(json.member(json.member(StreamEventJson::kRoot, "n"), "y"), StreamEventJson::kNone);
  }

  // The fast reader's text is QJsonDocument's, whatever its length, script
  // or escapes; the pieces sit at every place of the scan's 8 and 16 byte
  // blocks.
  void fastStringsAgreeWithQt_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbfx");
    QTest::newRow("escaped byte order mark first") << QByteArray("\\ufeffx");
    QTest::newRow("byte order mark after an escape") << QByteArray("\\n\xef\xbb\xbfx");
    const QList<QByteArray> pieces = {"\xc3\xa9", "\xf0\x9f\x98\x80", "\xe6\x97\xa5", "\\n", "\\u00e9",
                                      "\\ud83d\\ude00", "\\\"", "\x7f"};
    for (int i = 0; i < pieces.size(); ++i)
      for (int at : {0, 7, 8, 15, 16, 17, 31, 40})
        QTest::addRow("piece %d at %d", i, at) << QByteArray(at, 'a') + pieces[i] + QByteArray(at % 3 * 9, 'b');
  }
  void fastStringsAgreeWithQt() {
    QFETCH(QByteArray, content);
    const QByteArray payload = "{\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}";
    const std::optional<QJsonObject> event = parseEventObject(payload);
    QVERIFY(event);
    StreamEventJson json;
    QVERIFY(json.parse(payload));
    QCOMPARE(fast(ApiProvider::openai, payload).fragment.text, decodeStreamEvent(ApiProvider::openai, *event).text);
  }

  // One event record serves a whole stream: each event reads as it would
  // into a fresh one, with nothing left of the one before.
  void reusedEventReadsLikeFresh() {
    const ApiProvider gemini = ApiProvider::googleGemini, openai = ApiProvider::openai,
                      anthropic = ApiProvider::anthropic;
    const QList<std::pair<ApiProvider, QByteArray>> stream = {
        {gemini, R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inlineData":{"mimeType":"image/png","data":"aGk="}}]},"finishReason":"STOP"}]})"},
        {openai, R"({"choices":[{"delta":{"content":"long enough to need room"}}]})"},
        {gemini, R"({"candidates":[{"content":{"parts":[{"text":"b"}]}}]})"},
        {openai, R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"},
        {anthropic, R"({"type":"error","error":{"message":"Overloaded"}})"},
        {anthropic, R"({"type":"content_block_delta","delta":{"text":"c"}})"},
        {openai, R"({"choices":[{"delta":{"content":"d"}}],"n":.5})"},  // read by QJsonDocument
        {openai, "{\"choices\":"},
        {openai, R"({"choices":[{"delta":{"content":"\u00e9"}}]})"},
    };
    StreamEventJson json;
    DecodedStreamEvent reused;
    for (const auto& [provider, payload] : stream) {
      const bool decoded = decodeStreamPayload(provider, payload, json, reused);
      StreamEventJson other;
      const DecodedStreamEvent fresh = decodeStreamPayload(provider, payload, other).value_or(DecodedStreamEvent());
      QCOMPARE(decoded, decodeStreamPayload(provider, payload, other).has_value());
      QCOMPARE(reused.fragment.text, fresh.fragment.text);
      QVERIFY(reused.fragment.image == fresh.fragment.image);
      QVERIFY(reused.errorMessage == fresh.errorMessage);
      QCOMPARE(reused.endsAnswer, fresh.endsAnswer);
    }
  }

  // The events of a stream differ in their text only, and the reader takes
  // each from the shape of the one before; whatever the new text holds (a
  // quote that ends it early, an escape at its end, bad bytes), and whatever
  // follows, each event reads as it would into a fresh reader.
  void sameShapedEventsReadLikeFresh() {
    const ApiProvider openai = ApiProvider::openai, anthropic = ApiProvider::anthropic;
    const auto chat = [](const QByteArray& text, const QByteArray& finish = "null") -> QByteArray {
      return "{\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + text + "\"},\"finish_reason\":" + finish + "}]}";
    };
    const auto delta = [](const QByteArray& text) -> QByteArray {
      return "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}";
    };
    const QList<std::pair<ApiProvider, QByteArray>> stream = {
        {openai, chat("a")}, {openai, chat("a longer text that moves what follows")}, {openai, chat("")},
        {openai, chat("\\u00e9\\n\\\"")}, {openai, chat("x\",\"y\":\"z")}, {openai, chat("x\\")},
        {openai, chat("\x01")}, {openai, chat("\xc3")}, {openai, chat("\xc3\xa9\xf0\x9f\x98\x80")},
        {openai, chat(QByteArray(40, 'w') + "\"")}, {openai, chat("b")}, {anthropic, chat("c")},
        {openai, chat("d", "\"stop\"")}, {openai, chat("ee", "\"stop\"")}, {anthropic, chat("f", "\"stop\"")},
        {openai, chat("g").replace("c1", "c2")}, {openai, "{\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\""},
        {anthropic, delta("h")}, {anthropic, delta("ii")}, {openai, delta("j")}, {anthropic, delta("")},
        {anthropic, "{\"type\":\"message_stop\"}"}, {anthropic, delta("k")},
    };
    StreamEventJson json;
    DecodedStreamEvent reused;
    for (const auto& [provider, payload] : stream) {
      const bool decoded = decodeStreamPayload(provider, payload, json, reused);
      StreamEventJson other;
      const std::optional<DecodedStreamEvent> fresh = decodeStreamPayload(provider, payload, other);
      QVERIFY2(decoded == fresh.has_value(), payload.constData());
      if (!fresh) continue;
      QCOMPARE(reused.fragment.text, fresh->fragment.text);
      QVERIFY(reused.errorMessage == fresh->errorMessage);
      QCOMPARE(reused.endsAnswer, fresh->endsAnswer);
    }
  }

  // Taken from a shape, the values after the changed string are found where
  // they now lie, inside and outside the objects around it.
  void shapeMovesWhatFollows() {
    const auto text = [](const QByteArray& s) -> QByteArray {
      return "{\"a\":[{\"b\":\"" + s + "\",\"c\":\"x\"},\"y\"],\"d\":\"z\"}";
    };
    StreamEventJson json;
    const QByteArray first = text("1");
    QVERIFY(json.parse(first));
    const int b = json.member(json.firstElement(json.member(StreamEventJson::kRoot, "a")), "b");
    json.keepShape(b, 0);
    for (const QByteArray& s : {QByteArray("12345"), QByteArray(), QByteArray("\\u00e9")}) {
      const QByteArray next = text(s);
      QVERIFY(json.parse(next));
      QVERIFY(json.sameShape());
      const int a = json.member(StreamEventJson::kRoot, "a");
      const int element = json.firstElement(a);
      const QJsonObject expected = QJsonDocument::fromJson(next).object();
      QCOMPARE(json.string(json.member(element, "b")), expected[QStringLiteral("a")][0][QStringLiteral("b")].toString());
      QCOMPARE(json.string(json.member(element, "c")), QStringLiteral("x"));
      QCOMPARE(json.string(json.elements(a).at(1)), QStringLiteral("y"));
      QCOMPARE(json.string(json.member(StreamEventJson::kRoot, "d")), QStringLiteral("z"));
      json.keepShape(b, 0);
    }
  }

  void strictBase64_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("one pad") << QByteArray("aGk=") << true;
    QTest::newRow("two pads") << QByteArray("aA==") << true;
    QTest::newRow("no pad") << QByteArray("aGVsbG8h") << true;
    QTest::newRow("missing pad") << QByteArray("aGk") << false;
    QTest::newRow("line break") << QByteArray("aGVs\nbG8h") << false;
    QTest::newRow("url alphabet") << QByteArray("a-_a") << false;
    QTest::newRow("pad inside") << QByteArray("a=Gk") << false;
    QTest::newRow("three pads") << QByteArray("a===") << false;
  }
  void strictBase64() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto decoded = decodeStrictBase64(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) QCOMPARE(*decoded, QByteArray::fromBase64(text));
    for (Base64Kernel kernel : availableBase64Kernels()) QVERIFY(decodeStrictBase64(text, kernel) == decoded);
  }

  // Long texts go through the vector kernels: every length around their
  // block sizes decodes as Qt does, and every byte value at every place of a
  // block is refused unless it is in the alphabet.
  void strictBase64LongTexts() {
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray bytes(3000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 151 + i / 7) & 0xFF);
    for (Base64Kernel kernel : availableBase64Kernels()) {
      for (int length : {30, 31, 32, 33, 34, 35, 36, 47, 48, 49, 60, 71, 72, 73, 95, 96, 97, 2999, 3000}) {
        const QByteArray text = bytes.left(length).toBase64();
        const auto decoded = decodeStrictBase64(text, kernel);
        QVERIFY(decoded);
        QCOMPARE(*decoded, bytes.left(length));
      }
      const QByteArray text = bytes.left(96).toBase64();  // 128 characters, no padding
      for (int at = 0; at < 72; ++at) {
        for (int c = 0; c < 256; ++c) {
          QByteArray changed = text;
          changed[at] = char(c);
          const auto decoded = decodeStrictBase64(changed, kernel);
          QVERIFY2(decoded.has_value() == alphabet.contains(char(c)), qPrintable(QString::number(c)));
          if (decoded) QCOMPARE(*decoded, QByteArray::fromBase64(changed));
        }
      }
    }
  }

  void httpErrorDescription() {
    const QString body = QString(299, QChar('a')) + QStringLiteral("ё") + QStringLiteral("zzz");
    const ApiError e = httpStatusError(401, body);
    QCOMPARE(e.domain, QStringLiteral("ApiAgent"));
    QCOMPARE(e.code, 401);
    QCOMPARE(e.description, QStringLiteral("HTTP 401: ") + QString(299, QChar('a')) + QStringLiteral("ё"));
    HttpErrorBody collected;
    QVERIFY(collected.addLine(QByteArray(400, 'x')));
    QVERIFY(!collected.addLine(QByteArray(101, 'y')));
    QCOMPARE(collected.text().size(), 501);
  }

  // The body is counted line by line: a mark at the start of a line joins
  // the last letter of the line before. A body of marks only is one long
  // letter; what is kept of it stays bounded.
  void httpErrorBodyAcrossLines() {
    HttpErrorBody body;
    QVERIFY(body.addLine(QByteArray(500, 'x')));
    QVERIFY(body.addLine("\xcc\x81"));  // U+0301 on the last x: still 500
    QVERIFY(!body.addLine("y"));
    QCOMPARE(body.text(), QString(500, QChar('x')) + QChar(0x301) + QChar('y'));

    HttpErrorBody marks;
    QVERIFY(marks.addLine("a"));
    for (int i = 0; i < 40000; ++i) QVERIFY(marks.addLine("\xcc\x81\xcc\x88\xcd\x82"));
    QCOMPARE(marks.text().size(), HttpErrorBody::kKeptLength);
    QVERIFY(marks.text().startsWith(QStringLiteral("a\u0301\u0308\u0342")));
  }

  // Over the network: the shared reader with a scripted provider.
  void streamsOverTheNetwork_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("error");
    const QByteArray a = "data: {\"choices\":[{\"delta\":{\"content\":\"Жё\"}}]}\r\n\r\n";
    const QByteArray b = "data: {\"choices\":[{\"delta\":{\"content\":\"😀!\"}}]}\n\n";
    QByteArray both = a + b;
    QList<QByteArray> bytewise;
    for (char c : both) bytewise.append(QByteArray(1, c));
    QTest::newRow("whole") << QList<QByteArray>{both + "data: [DONE]\n"} << QStringList{"Жё", "😀!"} << "";
    QTest::newRow("byte by byte") << bytewise << QStringList{"Жё", "😀!"} << "";
    QTest::newRow("DONE stops") << QList<QByteArray>{a, "data: [DONE]\n", b} << QStringList{"Жё"} << "";
    QTest::newRow("no DONE") << QList<QByteArray>{a, b} << QStringList{"Жё", "😀!"} << "";
    QTest::newRow("last event without its blank line") << QList<QByteArray>{a, b.chopped(1)} << QStringList{"Жё"} << "";
    QTest::newRow("last event without a line break") << QList<QByteArray>{a, b.trimmed()} << QStringList{"Жё"} << "";
    QTest::newRow("junk skipped") << QList<QByteArray>{"event: x\n: c\ndata: nope\ndata: [1]\n", a}
                                  << QStringList{"Жё"} << "";
    QTest::newRow("error event fails") << QList<QByteArray>{a, "data: {\"error\":{\"message\":\"boom\"}}\n", b}
                                       << QStringList{"Жё"} << "ProviderStream";
    QTest::newRow("invalid UTF-8 replaced, not dropped")
        << QList<QByteArray>{"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\xc3" "b\"}}]}\n", b}
        << QStringList{QStringLiteral("a\uFFFD\uFFFDb"), "😀!"} << "";
  }
  void streamsOverTheNetwork() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, texts);
    QFETCH(QString, error);
    test::ScriptedHttpServer server;
    server.route("/s", test::ScriptedResponse::eventStream(chunks, 1));
    ProviderRequest request;
    request.url = QUrl(server.baseUrl().toString() + "/s");
    QNetworkAccessManager manager;
    QStringList seen;
    const auto result = test::await(readEventStream(
        &manager, request,
        [&seen](const QJsonObject& event) -> std::optional<ApiError> {
          if (auto message = streamErrorMessage(ApiProvider::openai, event))
            return providerStreamError(*message);
          seen.append(decodeStreamEvent(ApiProvider::openai, event).text);
          return std::nullopt;
        },
        CancelToken(), &Clock::system()));
    QCOMPARE(seen, texts);
    QCOMPARE(result ? result->domain : QString(), error);
  }

  // An Anthropic answer whose body ends before its last line does: the
  // chat send and the tool request both fail, however the body was cut.
  // Qt reports such a cut at times as a lost connection and at times as a
  // clean end, so each case is sent several times.
  void cutBodyFailsBothSends_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QByteArray>>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("succeeds");
    const QByteArray text = "event: content_block_delta\n"
                            "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Hi\"}}\n\n";
    const QByteArray reason = "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n";
    const QByteArray stop = "event: message_stop\ndata: {\"type\":\"message_stop\"}";
    using B = QList<QByteArray>;
    for (const QString path : {"chat", "tool"}) {
      const auto row = [&path](const char* name) -> QTestData& { return QTest::addRow("%s, %s", qPrintable(path), name); };
      row("chunked, reset after the end's line without its line feed")
          << path << B{httpChunk(text), httpChunk(reason), httpChunk(stop)} << true << true << false;
      row("chunked, closed after the end's line without its line feed")
          << path << B{httpChunk(text), httpChunk(reason), httpChunk(stop)} << true << false << false;
      row("chunked, in one piece, reset after the end's line without its line feed")
          << path << B{httpChunk(text) + httpChunk(reason) + httpChunk(stop)} << true << true << false;
      row("chunked, in one piece, closed after the end's line without its line feed")
          << path << B{httpChunk(text) + httpChunk(reason) + httpChunk(stop)} << true << false << false;
      row("chunked, reset inside a chunk")
          << path << B{httpChunk(text), httpChunk(reason), httpChunk(stop + "\n\n").chopped(4)} << true << true
          << false;
      row("until closed, the end's line without its line feed")
          << path << B{text, reason, stop} << false << false << false;
      row("chunked, whole") << path << B{httpChunk(text), httpChunk(reason), httpChunk(stop + "\n\n"), "0\r\n\r\n"}
                            << true << false << true;
      row("until closed, whole") << path << B{text, reason, stop + "\n\n"} << false << false << true;
    }
  }
  void cutBodyFailsBothSends() {
    QFETCH(QString, path);
    QFETCH(QList<QByteArray>, body);
    QFETCH(bool, chunked);
    QFETCH(bool, reset);
    QFETCH(bool, succeeds);
    test::ScriptedHttpServer server;
    test::ScriptedResponse response = test::ScriptedResponse::eventStream(body, 1);
    if (chunked) response.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
    response.abortAtEnd = reset;
    server.route("/v1/messages", response);
    QNetworkAccessManager manager;
    ProviderRequest request;
    request.url = QUrl(server.baseUrl().toString() + "/v1/messages");
    for (int i = 0; i < 20; ++i) QCOMPARE(test::await(answerSucceeds(path, &manager, request)), succeeds);
  }

  void refusedRequestGivesStatusError_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("description");
    const QString long1000(1000, QChar('e'));
    QTest::newRow("one long line") << QList<QByteArray>{long1000.toUtf8()}
                                   << "HTTP 401: " + QString(300, QChar('e'));
    QTest::newRow("lines run together") << QList<QByteArray>{"{\n  \"error\": \"bad\"\r\n", "}\n"}
                                        << "HTTP 401: {  \"error\": \"bad\"}";
    QTest::newRow("token redacted") << QList<QByteArray>{"invalid key sk-secret-123"}
                                    << "HTTP 401: invalid key [redacted]";
    QTest::newRow("token across the cut redacted") << QList<QByteArray>{QByteArray(290, 'e') + " sk-secret-123 more"}
                                                   << "HTTP 401: " + QString(290, QChar('e')) + " [redacted";
  }
  void refusedRequestGivesStatusError() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, description);
    test::ScriptedHttpServer server;
    test::ScriptedResponse response = test::ScriptedResponse::eventStream(chunks);
    response.status = 401;
    server.route("/s", response);
    ProviderRequest request;
    request.url = QUrl(server.baseUrl().toString() + "/s");
    QNetworkAccessManager manager;
    int events = 0;
    const auto result = test::await(readEventStream(
        &manager, request, [&events](const QJsonObject&) { ++events; return std::optional<ApiError>(); },
        CancelToken(), &Clock::system(), QStringLiteral("sk-secret-123")));
    QVERIFY(result);
    QVERIFY(result->isHttpStatus());
    QCOMPARE(result->code, 401);
    QCOMPARE(result->description, description);
    QCOMPARE(events, 0);
  }

  void transportFailures() {
    QNetworkAccessManager manager;
    const auto none = [](const QJsonObject&) { return std::optional<ApiError>(); };
    ProviderRequest request;
    request.url = QUrl(test::ScriptedHttpServer::closedPortUrl().toString() + "/s");
    auto refused = test::await(readEventStream(&manager, request, none, CancelToken(), &Clock::system()));
    QVERIFY(refused && refused->isUrlError());
    QCOMPARE(refused->code, int(kUrlErrorCannotConnectToHost));

    test::ScriptedHttpServer server;
    server.route("/reset", test::ScriptedResponse::reset());
    server.route("/hang", test::ScriptedResponse::hang());
    request.url = QUrl(server.baseUrl().toString() + "/reset");
    auto reset = test::await(readEventStream(&manager, request, none, CancelToken(), &Clock::system()));
    QVERIFY(reset && reset->isUrlError());
    QCOMPARE(reset->code, int(kUrlErrorNetworkConnectionLost));

    ManualClock clock;
    request.url = QUrl(server.baseUrl().toString() + "/hang?key=SECRET");
    auto task = readEventStream(&manager, request, none, CancelToken(), &clock);
    QVERIFY(QTest::qWaitFor([&] { return server.requestCount("/hang") == 1; }));
    clock.advance(119999);
    QCoreApplication::processEvents();
    clock.advance(1);
    auto timedOut = test::await(std::move(task));
    QVERIFY(timedOut && timedOut->isUrlError());
    QCOMPARE(timedOut->code, int(kUrlErrorTimedOut));
    QVERIFY(!timedOut->description.contains("SECRET"));
  }

  void cancellationEndsAtNextLineOrAtOnce() {
    test::ScriptedHttpServer server;
    QList<QByteArray> chunks;
    for (int i = 0; i < 50; ++i) chunks.append("data: {\"n\":" + QByteArray::number(i) + "}\n\n");
    server.route("/s", test::ScriptedResponse::eventStream(chunks, 5));
    server.route("/hang", test::ScriptedResponse::hang());
    QNetworkAccessManager manager;
    ProviderRequest request;
    request.url = QUrl(server.baseUrl().toString() + "/s");
    CancelToken cancel;
    int events = 0;
    const auto result = test::await(readEventStream(
        &manager, request,
        [&](const QJsonObject&) {
          if (++events == 3) cancel.cancel();
          return std::optional<ApiError>();
        },
        cancel, &Clock::system()));
    QVERIFY(result && result->isCancellation());
    QCOMPARE(events, 3);

    CancelToken cancelHang;
    request.url = QUrl(server.baseUrl().toString() + "/hang");
    ManualClock clock;
    auto task = readEventStream(&manager, request, [](const QJsonObject&) { return std::optional<ApiError>(); },
                                cancelHang, &clock);
    QVERIFY(QTest::qWaitFor([&] { return server.requestCount("/hang") == 1; }));
    cancelHang.cancel();
    const auto hung = test::await(std::move(task));
    QVERIFY(hung && hung->isCancellation());
  }
};

QTEST_GUILESS_MAIN(EventStreamTest)
#include "tst_api_event_stream.moc"
