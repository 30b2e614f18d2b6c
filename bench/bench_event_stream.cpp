// Event-stream decoding against reading the same bytes from the same socket:
// 20,000 small deltas (OpenAI and Anthropic shapes) and one Gemini event that
// carries a 4 MB Base64 image on one line, played by the scripted server on
// 127.0.0.1. The baseline goes through the same HTTP exchange and only counts
// the bytes; the subject splits lines, parses events and hands on fragments.
#include "agents/api_agent_command_service.h"
#include "agents/api_http_exchange.h"
#include "bench.h"
#include "support/scripted_http_server.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>

using namespace korvantis;

namespace {

struct Timing {
  double totalMs = 0;
  double firstMs = 0;  // first byte (baseline) or first fragment / image (subject)
};

ProviderRequest requestFor(const test::ScriptedHttpServer& server, const QString& path) {
  ProviderRequest r;
  r.method = "GET";
  r.url = QUrl(server.baseUrl().toString() + path);
  return r;
}

Timing readOnly(QNetworkAccessManager* session, const ProviderRequest& request) {
  QElapsedTimer timer;
  Timing t;
  qint64 bytes = 0;
  timer.start();
  HttpExchange exchange(session, request, Clock::system(), CancelToken());
  exchange.setDataHandler([&](QByteArrayView chunk) {
    if (bytes == 0) t.firstMs = double(timer.nsecsElapsed()) / 1e6;
    bytes += chunk.size();
    return true;
  });
  test::await(exchange.run());
  t.totalMs = double(timer.nsecsElapsed()) / 1e6;
  return t;
}

Timing decode(const ApiAgentCommandService& service, const ProviderRequest& request,
              ApiProvider provider, int* fragments, qsizetype* imageBytes, bool* complete) {
  QElapsedTimer timer;
  Timing t;
  *fragments = 0;
  timer.start();
  const auto result = test::await(service.streamResponse(request, provider, [&](const QString&) {
    if ((*fragments)++ == 0) t.firstMs = double(timer.nsecsElapsed()) / 1e6;
  }));
  t.totalMs = double(timer.nsecsElapsed()) / 1e6;
  *complete = result.ok();
  *imageBytes = result.ok() && result->image ? result->image->size() : 0;
  if (t.firstMs == 0) t.firstMs = t.totalMs;  // an image-only answer: its first result is the end
  return t;
}


// Events in chunks of 50 so that lines straddle the reads the way a real stream does.
QList<QByteArray> chunked(const QByteArray& all, int pieces) {
  QList<QByteArray> chunks;
  const qsizetype step = all.size() / pieces + 1;
  for (qsizetype i = 0; i < all.size(); i += step) chunks.append(all.mid(i, step));
  return chunks;
}

void run(const QString& name, ApiProvider provider, const QByteArray& body, int events) {
  test::ScriptedHttpServer server;
  server.route(QStringLiteral("/s"), test::ScriptedResponse::eventStream(chunked(body, 400)));
  QNetworkAccessManager session;
  ApiAgentCommandService service(&session);
  const ProviderRequest request = requestFor(server, QStringLiteral("/s"));
  int fragments = 0;
  qsizetype imageBytes = 0;
  bool complete = false;
  readOnly(&session, request);  // warm up the connection path
  std::vector<double> baseFirst, subjFirst;
  const bench::Pair total = bench::measurePairTimed(
      7,
      [&] {
        const Timing s = decode(service, request, provider, &fragments, &imageBytes, &complete);
        subjFirst.push_back(s.firstMs);
        return s.totalMs * 1000.0 / events;
      },
      [&] {
        const Timing b = readOnly(&session, request);
        baseFirst.push_back(b.firstMs);
        return b.totalMs * 1000.0 / events;
      });
  std::vector<double> firstRatios;
  for (size_t i = 0; i < subjFirst.size(); ++i) firstRatios.push_back(subjFirst[i] / baseFirst[i]);
  // An answer cut before the provider's end would be decoded as a failure.
  std::printf("%s: %d events, %lld bytes, %d fragments, image %lld bytes, answer %s\n", qPrintable(name),
              events, qlonglong(body.size()), fragments, qlonglong(imageBytes),
              complete ? "complete" : "FAILED");
  const QString note = QStringLiteral("the same HTTP exchange, only counting bytes");
  bench::report(name + QStringLiteral(" decode per event"), total, QStringLiteral("us"), 2.0, note);
  bench::report(name + QStringLiteral(" time to first fragment"),
                bench::Pair{bench::figuresOf(subjFirst), bench::figuresOf(baseFirst), bench::figuresOf(firstRatios)},
                QStringLiteral("ms"), 2.0, QStringLiteral("first byte of the same exchange"));
}

}  // namespace

KORVANTIS_BENCH(event_stream) {
  QByteArray openai, anthropic;
  for (int i = 0; i < 20000; ++i) {
    const QByteArray word = "tok" + QByteArray::number(i % 97) + " ";
    openai += R"(data: {"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")" +
              word + "\"},\"finish_reason\":null}]}\n\n";
    anthropic += "event: content_block_delta\n"
                 R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
                 word + "\"}}\n\n";
  }
  openai += "data: [DONE]\n\n";
  anthropic += "event: message_stop\n" R"(data: {"type":"message_stop"})" "\n\n";
  run(QStringLiteral("openai 20k deltas"), ApiProvider::openai, openai, 20000);
  run(QStringLiteral("anthropic 20k deltas"), ApiProvider::anthropic, anthropic, 20000);

  QByteArray image(3 * 1024 * 1024, Qt::Uninitialized);
  QRandomGenerator generator(7);
  generator.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
  const QByteArray gemini =
      R"(data: {"candidates":[{"content":{"parts":[{"text":"Here"},{"inlineData":{"mimeType":"image/png","data":")" +
      image.toBase64() + "\"}}]},\"finishReason\":\"STOP\"}]}\r\n\r\n";
  run(QStringLiteral("gemini 4 MB image"), ApiProvider::googleGemini, gemini, 1);
}
