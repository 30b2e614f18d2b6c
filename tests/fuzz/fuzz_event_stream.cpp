// An answer's event-stream body on any bytes, arriving in any pieces, read
// for each provider with the fast payload decoder that the chat send uses.
// Besides memory and undefined behaviour it checks that:
// - how the bytes were split does not change the payloads handed on, the
//   events decoded from them or how the read ends;
// - the fast decoder agrees with the general one (QJsonDocument) on every
//   payload: whether it is an object, its text, image, error and end;
// - the payloads handed on are those of the events whose blank line came,
//   as a plain reading of the body finds them, and the answer counts as
//   complete exactly when one of them (or "[DONE]") ended it;
// - a refused request's error keeps to "HTTP <status>: " and 300 characters.
// fuzz-sources: agents/event_stream_decoder.cpp agents/stream_event_json.cpp agents/strict_base64.cpp
// fuzz-sources: agents/api_error.cpp base/text.cpp
#include "agents/event_stream_decoder.h"
#include "agents/stream_event_json.h"
#include "base/text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include "fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvantis;

namespace {

[[noreturn]] void fault(const char* what) { korvantis::fuzz::fault("fuzz_event_stream", what); }

using Sizes = korvantis::fuzz::PieceSizes;

// What one read gave: every payload with its decoded event, and the end.
struct Read {
  QList<QByteArray> payloads;
  QList<QString> texts;
  QList<int> flags;  // image, error, end of answer
  std::optional<ApiError> outcome;
  bool operator==(const Read&) const = default;
};

int flagsOf(const DecodedStreamEvent& e) {
  return (e.fragment.image ? 1 : 0) | (e.errorMessage ? 2 : 0) | (e.endsAnswer ? 4 : 0);
}

// Compares the fast decoder with the general one on one payload.
void compareDecoders(ApiProvider provider, QByteArrayView payload, bool fastDecoded,
                     const DecodedStreamEvent& fast) {
  const std::optional<QJsonObject> object = parseEventObject(payload);
  if (bool(object) != fastDecoded) fault("the decoders differ on whether a payload is an object");
  if (!object) return;
  const std::optional<QString> error = streamErrorMessage(provider, *object);
  if (error != fast.errorMessage) fault("the decoders differ on an error event");
  if (isAnswerEndEvent(provider, *object) != fast.endsAnswer) fault("the decoders differ on the end of the answer");
  if (error) return;
  const StreamFragment fragment = decodeStreamEvent(provider, *object);
  if (fragment.text != fast.fragment.text) fault("the decoders differ on a text");
  if (fragment.image != fast.fragment.image) fault("the decoders differ on an image");
}

// The payloads that the event-stream rule hands on, by a plain reading of
// the whole body: a line ends at a line feed, a carriage return or the two;
// the "data: " payloads of an event go on at its blank line, "[DONE]" ends
// the read, and an event whose blank line never came goes nowhere.
QList<QByteArray> eventRulePayloads(const QByteArray& body, bool* done) {
  QList<QByteArray> handed, event;
  *done = false;
  qsizetype start = 0;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const char c = body.at(i);
    if (c != '\n' && c != '\r') continue;
    const QByteArray line = body.mid(start, i - start);
    if (c == '\r' && i + 1 < body.size() && body.at(i + 1) == '\n') ++i;
    start = i + 1;
    if (line.startsWith("data: ")) {
      event.append(line.mid(6));
    } else if (line.isEmpty()) {
      for (const QByteArray& payload : event) {
        if (payload == "[DONE]") {
          *done = true;
          return handed;
        }
        handed.append(payload);
      }
      event.clear();
    }
  }
  return handed;
}

Read read(ApiProvider provider, int status, const QByteArray& body, bool split, Sizes sizes, bool checkDecoders) {
  Read result;
  StreamEventJson json;
  DecodedStreamEvent event;
  bool ended = false;
  EventStreamBody reader(
      [&](QByteArrayView payload) -> std::optional<ApiError> {
        result.payloads.append(payload.toByteArray());
        const bool decoded = decodeStreamPayload(provider, payload, json, event);
        if (checkDecoders) compareDecoders(provider, payload, decoded, event);
        if (!decoded) return std::nullopt;
        result.texts.append(event.fragment.text);
        result.flags.append(flagsOf(event));
        if (event.errorMessage) return providerStreamError(*event.errorMessage);
        ended = ended || event.endsAnswer;
        return std::nullopt;
      },
      {}, QStringLiteral("sk-secret"));
  reader.setStatus(status);
  bool reading = true;
  for (qsizetype at = 0; reading && at < body.size();) {
    const qsizetype piece = split ? std::min(sizes.next(64), body.size() - at) : body.size();
    reading = reader.feed(QByteArrayView(body).sliced(at, piece));
    at += piece;
  }
  if (reading) reader.finish();
  result.outcome = reader.outcome([&ended] { return ended; });
  if (status == 200) {
    bool done = false;
    const QList<QByteArray> expected = eventRulePayloads(body, &done);
    const bool errorEvent = result.outcome && result.outcome->domain == QLatin1String(kProviderStreamErrorDomain);
    if (errorEvent ? expected.mid(0, result.payloads.size()) != result.payloads : expected != result.payloads)
      fault("the payloads handed on are not those of the events whose blank line came");
    if (!errorEvent && bool(result.outcome) == (done || ended))
      fault("the answer counts as complete without its end event, or not with it");
  }
  if (result.outcome && result.outcome->isHttpStatus()) {
    const QString prefix = QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ");
    const QString& description = result.outcome->description;
    if (!description.startsWith(prefix) || graphemeCount(description.mid(prefix.size())) > 300)
      fault("a status error's description is out of shape");
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const ApiProvider kProviders[4] = {ApiProvider::anthropic, ApiProvider::openai,
                                            ApiProvider::googleGemini, ApiProvider::openrouter};
  // Starts of lines that the mutations would take long to find.
  static const char* const kStarts[8] = {"",
                                         "data: ",
                                         "data: {\"type\":\"",
                                         "data: {\"choices\":[{\"delta\":{\"content\":\"",
                                         "data: {\"candidates\":[{\"content\":{\"parts\":[{\"",
                                         "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"",
                                         "event: message_stop\ndata: {\"type\":\"message_stop\"}",
                                         "data: [DONE]"};
  const ApiProvider provider = kProviders[data[0] & 3];
  const int status = (data[0] & 0x30) == 0x30 ? 401 : 200;
  const QByteArray body = QByteArray(kStarts[(data[0] >> 2) & 3]) + QByteArray(kStarts[4 + (data[1] & 3)]) +
                          QByteArray(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3));
  const Read whole = read(provider, status, body, false, Sizes{1}, true);
  const Read pieces = read(provider, status, body, true, Sizes{data[2] + 1u}, false);
  if (!(whole == pieces)) fault("the read depends on how the bytes arrived");
  return 0;
}
