/*
 * Reads a provider's answer from its raw body: bytes become lines, the "data: " lines of an event
 * are gathered, and at the blank line each payload goes to the caller's handler. The decode
 * functions turn such a payload into text, an image, an error message and an end-of-answer flag,
 * either through QJsonDocument or, faster, through a StreamEventJson reader that is reused between
 * events. A status outside 200 to 299 sends the lines into an error body instead, so setStatus
 * must come before the first feed. The first error recorded stays and makes later feeds return
 * false. After the last chunk, finish and then outcome settle how the read ended.
 */
#include "event_stream_decoder.h"

#include "agents/stream_event_json.h"
#include "base/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korvantis {

EventLineSplitter::PendingLine::~PendingLine() { std::free(data_); }

// Grown geometrically with realloc, which moves a large block by remapping
// its pages rather than copying them.
void EventLineSplitter::PendingLine::grow(qsizetype needed) {
  // The first append of 10 bytes takes 256. Needing 300 with 256 held gives 512, while needing
  // 5000 gives exactly 5000.
  const qsizetype capacity = std::max({needed, capacity_ * 2, qsizetype(256)});
  // The result goes to a separate pointer because a failed realloc leaves the old block allocated,
  // and data_ must still own it for the destructor to free.
  char* data = static_cast<char*>(std::realloc(data_, size_t(capacity)));
  if (!data) qBadAlloc();
  data_ = data;
  capacity_ = capacity;
}

std::optional<QJsonObject> parseEventObject(QByteArrayView payload) {
  QJsonParseError error;
  // The wrapper copies nothing, so the payload's bytes must stay alive until the parse returns.
  QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
  if (error.error != QJsonParseError::NoError && !QUtf8StringView(payload).isValidUtf8()) {
    // The stream is text: a stray invalid byte becomes a replacement
    // character instead of costing the whole event.
    doc = QJsonDocument::fromJson(QString::fromUtf8(payload).toUtf8(), &error);
  }
  // A payload such as [1] is valid JSON but has no keys to look up, so it counts as absent too.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

namespace {

// Whatever is missing or of another type comes back as an empty object, so callers can chain
// further lookups without checking each level.
QJsonObject firstObject(const QJsonValue& list) {
  if (!list.isArray()) return {};
  const QJsonArray array = list.toArray();
  if (array.isEmpty()) return {};
  return array.first().toObject();
}

// A number or null under the key yields a null string rather than converted text.
QString stringAt(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  return v.isString() ? v.toString() : QString();
}

// The first part that has "inlineData" decides: when it is malformed or not an image, the result
// is absent and later parts are not tried.
std::optional<QByteArray> geminiImage(const QJsonArray& parts) {
  for (const QJsonValue& part : parts) {
    const QJsonObject p = part.toObject();
    if (!p.contains(QLatin1String("inlineData"))) continue;
    const QJsonValue inlineData = p.value(QLatin1String("inlineData"));
    if (!inlineData.isObject()) return std::nullopt;
    const QJsonObject o = inlineData.toObject();
    const QJsonValue mime = o.value(QLatin1String("mimeType"));
    const QJsonValue data = o.value(QLatin1String("data"));
    if (!mime.isString() || !mime.toString().startsWith(QLatin1String("image/")) ||
        !data.isString())
      return std::nullopt;
    return decodeStrictBase64(data.toString().toLatin1());
  }
  return std::nullopt;
}

}  // namespace

StreamFragment decodeStreamEvent(ApiProvider provider, const QJsonObject& event) {
  StreamFragment fragment;
  switch (provider) {
    case ApiProvider::anthropic:
      if (stringAt(event, QStringLiteral("type")) == QLatin1String("content_block_delta"))
        fragment.text = stringAt(event.value(QLatin1String("delta")).toObject(), QStringLiteral("text"));
      break;
    case ApiProvider::openai:
    case ApiProvider::openrouter: {
      const QJsonObject choice = firstObject(event.value(QLatin1String("choices")));
      fragment.text = stringAt(choice.value(QLatin1String("delta")).toObject(), QStringLiteral("content"));
      break;
    }
    case ApiProvider::googleGemini: {
      const QJsonObject candidate = firstObject(event.value(QLatin1String("candidates")));
      const QJsonValue parts = candidate.value(QLatin1String("content")).toObject().value(QLatin1String("parts"));
      if (!parts.isArray()) break;
      const QJsonArray list = parts.toArray();
      // Text may be spread over several parts: "Hel" and "lo" give "Hello". Parts without a "text"
      // string add nothing.
      for (const QJsonValue& part : list) fragment.text += stringAt(part.toObject(), QStringLiteral("text"));
      fragment.image = geminiImage(list);
      break;
    }
    case ApiProvider::unknown: break;
  }
  return fragment;
}

bool isAnswerEndEvent(ApiProvider provider, const QJsonObject& event) {
  switch (provider) {
    case ApiProvider::anthropic:
      return stringAt(event, QStringLiteral("type")) == QLatin1String("message_stop");
    case ApiProvider::openai:
    case ApiProvider::openrouter:
      // Testing for a string matters: a "finish_reason" that is present but null does not end the
      // answer.
      return firstObject(event.value(QLatin1String("choices"))).value(QLatin1String("finish_reason")).isString();
    case ApiProvider::googleGemini:
      return firstObject(event.value(QLatin1String("candidates"))).value(QLatin1String("finishReason")).isString();
    case ApiProvider::unknown: break;
  }
  return false;
}

std::optional<QString> streamErrorMessage(ApiProvider provider, const QJsonObject& event) {
  const bool anthropicError = provider == ApiProvider::anthropic &&
                              stringAt(event, QStringLiteral("type")) == QLatin1String("error");
  const QJsonValue error = event.value(QLatin1String("error"));
  // For Anthropic the event's type is enough, even when "error" is no object. For the others
  // "error" must be an object, so "error": null is an ordinary event.
  if (!anthropicError && !error.isObject()) return std::nullopt;
  const QJsonObject e = error.toObject();
  // The first non-empty of the three strings wins: {"error":{"status":"BUSY"}} gives "BUSY", and
  // an empty error object gives "unknown error".
  QString message = stringAt(e, QStringLiteral("message"));
  if (message.isEmpty()) message = stringAt(e, QStringLiteral("type"));
  if (message.isEmpty()) message = stringAt(e, QStringLiteral("status"));
  if (message.isEmpty()) message = QStringLiteral("unknown error");
  return message;
}

namespace {

using J = StreamEventJson;

// Applies the same first-part-decides rule as the QJsonArray version above; a change to one has to
// be made in the other, since both ways of decoding must agree.
std::optional<QByteArray> geminiImage(const J& json, const std::vector<int>& parts) {
  for (int part : parts) {
    const int inlineData = json.member(part, "inlineData");
    if (inlineData == J::kNone) continue;
    const int mime = json.member(inlineData, "mimeType");
    const int data = json.member(inlineData, "data");
    if (!json.stringStartsWith(mime, "image/") || !json.is(data, J::Type::String)) return std::nullopt;
    return decodeStrictBase64(json.stringBytes(data));
  }
  return std::nullopt;
}

QString stringMember(const J& json, int object, std::string_view key) {
  const int v = json.member(object, key);
  return json.is(v, J::Type::String) ? json.string(v) : QString();
}

}  // namespace

std::optional<DecodedStreamEvent> decodeStreamPayload(ApiProvider provider, QByteArrayView payload,
                                                      StreamEventJson& json) {
  DecodedStreamEvent event;
  if (!decodeStreamPayload(provider, payload, json, event)) return std::nullopt;
  return event;
}

bool decodeStreamPayload(ApiProvider provider, QByteArrayView payload, StreamEventJson& json,
                         DecodedStreamEvent& event) {
  // Everything is reset before the parse, so a payload refused further down leaves the event empty
  // instead of holding the previous event's text.
  QString& text = event.fragment.text;
  text.truncate(0);  // keeps its room; a null text stays null
  event.fragment.image.reset();
  event.errorMessage.reset();
  event.endsAnswer = false;
  // A text event of one string keeps its shape in the reader, tagged with
  // the provider and whether it ended the answer. An event of that shape
  // differs from it only in its text, so the rest is known.
  const auto tagOf = [provider](bool endsAnswer) { return int(provider) * 2 + (endsAnswer ? 1 : 0); };
  const bool parsed = json.parse(payload);
  // The tag packs two facts into one number. For a provider whose enum value is 2, an event that
  // ended the answer has tag 5: 5 / 2 gives back 2 and 5 % 2 gives 1. A shape kept for another
  // provider fails the comparison and the event is decoded in full.
  if (parsed && json.sameShape() && json.shapeTag() / 2 == int(provider)) {
    event.endsAnswer = json.shapeTag() % 2 == 1;
    json.appendString(json.shapeValue(), text);
    return true;
  }
  if (!parsed) {
    // Strict JSON failed; QJsonDocument also takes a few laxer forms (".5",
    // unknown escapes), and both ways of decoding must agree.
    const std::optional<QJsonObject> object = parseEventObject(payload);
    if (!object) return false;
    event.errorMessage = streamErrorMessage(provider, *object);
    if (!event.errorMessage) event.fragment = decodeStreamEvent(provider, *object);
    event.endsAnswer = isAnswerEndEvent(provider, *object);
    return true;
  }
  if (!json.is(J::kRoot, J::Type::Object)) return false;
  // The root's keys that matter, in one pass: "type", "error" and the one
  // that holds the provider's text.
  const auto [type, error, body] = [&json, provider] {
    switch (provider) {
      case ApiProvider::anthropic: return json.members(J::kRoot, "type", "error", "delta");
      case ApiProvider::openai:
      case ApiProvider::openrouter: return json.members(J::kRoot, "type", "error", "choices");
      case ApiProvider::googleGemini:
      case ApiProvider::unknown: break;
    }
    return json.members(J::kRoot, "type", "error", "candidates");
  }();
  const bool anthropicError = provider == ApiProvider::anthropic && json.stringEquals(type, "error");
  if (anthropicError || json.is(error, J::Type::Object)) {
    QString message = stringMember(json, error, "message");
    if (message.isEmpty()) message = stringMember(json, error, "type");
    if (message.isEmpty()) message = stringMember(json, error, "status");
    if (message.isEmpty()) message = QStringLiteral("unknown error");
    event.errorMessage = message;
    // Returning here comes before any keepShape, so an error event is not kept as the shape that
    // later events are matched against.
    return true;
  }
  switch (provider) {
    case ApiProvider::anthropic:
      event.endsAnswer = json.stringEquals(type, "message_stop");
      if (json.stringEquals(type, "content_block_delta")) {
        const int value = json.members(body, "text")[0];
        json.appendString(value, text);
        // Kept only for text deltas, the one Anthropic type whose string belongs in the answer.
        json.keepShape(value, tagOf(event.endsAnswer));
      }
      break;
    case ApiProvider::openai:
    case ApiProvider::openrouter: {
      const auto [delta, finishReason] = json.members(json.firstElement(body), "delta", "finish_reason");
      const int value = json.members(delta, "content")[0];
      event.endsAnswer = json.is(finishReason, J::Type::String);
      json.appendString(value, text);
      json.keepShape(value, tagOf(event.endsAnswer));
      break;
    }
    case ApiProvider::googleGemini: {
      const auto [content, finishReason] =
          json.members(json.firstElement(body), "content", "finishReason");
      event.endsAnswer = json.is(finishReason, J::Type::String);
      const std::vector<int> parts = json.elements(json.members(content, "parts")[0]);
      // No shape is kept for Gemini: its text can lie in several parts beside an image, while the
      // short way above appends a single string and sets no image.
      for (int part : parts) json.appendString(json.members(part, "text")[0], text);
      event.fragment.image = geminiImage(json, parts);
      break;
    }
    case ApiProvider::unknown: break;
  }
  return true;
}

ApiError providerStreamError(const QString& message) {
  return {QString::fromLatin1(kProviderStreamErrorDomain), 0,
          QStringLiteral("The provider reported an error: ") + message};
}

bool HttpErrorBody::addLine(QByteArrayView line) {
  constexpr qsizetype kTailLength = 32;
  const QString piece = QString::fromUtf8(line);
  // Counting the new characters next to the end of the text read before
  // finds a first mark that joins the last character, without counting the
  // whole body again for every line.
  const QString joined = tail_ + piece;
  // If the tail ends in "e" and the line starts with a combining accent, joined and tail both
  // count that as one character, so the accent adds 0.
  characters_ += graphemeCount(joined) - graphemeCount(tail_);
  qsizetype from = qMax<qsizetype>(0, joined.size() - kTailLength);
  // The tail must not start with half a surrogate pair. With 40 units joined, the cut falls at 8;
  // if unit 8 is a low surrogate it moves to 7 and the tail keeps 33 units.
  if (from > 0 && joined.at(from).isLowSurrogate()) --from;
  tail_ = joined.sliced(from);
  // Only the kept text is bounded here; counting goes on above even when no room is left, so the
  // limit of 501 can still stop the read.
  const qsizetype room = kKeptLength - text_.size();
  if (room > 0) {
    qsizetype take = qMin(room, piece.size());
    if (take < piece.size() && take > 0 && piece.at(take - 1).isHighSurrogate()) --take;
    text_ += QStringView(piece).first(take);
  }
  return characters_ < 501;
}

// Status 429 with the body "slow down" reads "HTTP 429: slow down".
ApiError httpStatusError(int status, const QString& body) {
  return {QString::fromLatin1(kApiAgentErrorDomain), status,
          QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") +
              firstGraphemes(body, 300)};
}

// onPayload must be callable, since dispatchEvent calls it without a test; an empty `cancelled`
// means the read is never cancelled from here.
EventStreamBody::EventStreamBody(EventPayloadHandler onPayload, std::function<bool()> cancelled, QString secret)
    : onPayload_(std::move(onPayload)), cancelled_(std::move(cancelled)), secret_(std::move(secret)) {}

void EventStreamBody::setStatus(int status) {
  // A status in the 200s leaves errorStatus_ unset, and its presence alone decides whether line()
  // treats the body as events or as error text.
  if (status < 200 || status > 299) errorStatus_ = status;
}

bool EventStreamBody::feed(QByteArrayView chunk) {
  // Once a read has stopped, the splitter has dropped the rest of that chunk, so further bytes
  // could not be joined to lines correctly.
  if (error_ || doneSeen_) return false;
  return splitter_.feed(chunk, [this](QByteArrayView text) { return line(text); });
}

// A line cut short by the end of the body and an event whose blank line
// never came are not dispatched; only a refused request's last line still
// counts, as text of its error.
void EventStreamBody::finish() {
  if (error_ || doneSeen_) return;
  if (!errorStatus_) return;
  splitter_.finish([this](QByteArrayView text) { return errorLine(text); });
  // errorLine may already have set the error on reaching the limit. Otherwise it is built here,
  // even for an empty body.
  if (!error_) error_ = statusError();
}

std::optional<ApiError> EventStreamBody::outcome(const AnswerCompleteCheck& answerComplete,
                                                 const std::optional<ApiError>& transportError) const {
  if (error_) return error_;
  // Without answerComplete nothing counts as complete, so a transport error is then always
  // reported, even after "[DONE]".
  const bool complete = !errorStatus_ && answerComplete && (doneSeen_ || answerComplete());
  if (transportError) {
    // Only a URL error is forgiven after a complete answer; any other transport error still fails
    // the call.
    if (complete && transportError->isUrlError()) return std::nullopt;
    return transportError;
  }
  // Reached when a refused request's body neither hit the limit nor went through finish().
  if (errorStatus_) return statusError();
  if (answerComplete && !complete) return ApiError::incompleteAnswer();
  return std::nullopt;
}

bool EventStreamBody::line(QByteArrayView text) { return errorStatus_ ? errorLine(text) : eventLine(text); }

bool EventStreamBody::eventLine(QByteArrayView text) {
  // Asked on every line, including the blank one, so a cancellation in the middle of an event
  // keeps its gathered payloads from being dispatched.
  if (cancelled_ && cancelled_()) {
    failWith(ApiError::cancellation());
    return false;
  }
  if (text.isEmpty()) return dispatchEvent();
  const std::optional<QByteArrayView> payload = eventDataPayload(text);
  if (!payload) return true;
  // The bytes are copied because `text` points into the chunk or the splitter's pending line,
  // neither of which is kept for us until the blank line.
  eventPayloads_.append(payload->data(), payload->size());
  payloadEnds_.push_back(eventPayloads_.size());
  return true;
}

// At the event's blank line: its payloads in order.
bool EventStreamBody::dispatchEvent() {
  bool go = true;
  qsizetype from = 0;
  // Ends are offsets, which stay valid when the buffer moves as it grows. Payloads of 5 and 6
  // bytes have ends 5 and 11, so the second view starts at 5 with length 6. Repeated blank lines
  // find no ends and dispatch nothing.
  for (const qsizetype end : payloadEnds_) {
    const QByteArrayView payload(eventPayloads_.constData() + from, end - from);
    from = end;
    if (isDoneMarker(payload)) {
      doneSeen_ = true;
      go = false;
      break;
    }
    // The view is good only during this call, as the buffer is reused for the next event; a
    // handler that needs the bytes later must copy them.
    if (std::optional<ApiError> failure = onPayload_(payload)) {
      failWith(std::move(*failure));
      go = false;
      break;
    }
  }
  // The loop leaves by break rather than return so that this clearing runs however the dispatch
  // ended.
  eventPayloads_.resize(0);  // keeps its room
  payloadEnds_.clear();
  return go;
}

bool EventStreamBody::errorLine(QByteArrayView text) {
  if (errorBody_.addLine(text)) return true;
  failWith(statusError());
  return false;
}

void EventStreamBody::failWith(ApiError error) {
  // A later failure must not replace the one that stopped the read.
  if (!error_) error_ = std::move(error);
}

// The token is taken out of the body before the excerpt is cut, so that no
// part of it is left at the cut.
ApiError EventStreamBody::statusError() const {
  // Requires errorStatus_ to be set; every caller gets here only after that was checked.
  return httpStatusError(*errorStatus_, redactSecret(errorBody_.text(), secret_));
}

}  // namespace korvantis
