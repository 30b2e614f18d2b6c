#pragma once
// Reading the providers' server-sent-event streams: splitting the body into
// lines as it arrives in arbitrary chunks, picking the "data: " payloads, and
// taking the text (and Gemini's image) out of each provider's events. Also
// the error of a refused request, built from the start of its body.
#include "agents/api_error.h"
#include "agents/api_provider.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvantis {

// Splits a byte stream into lines. A line feed, a carriage return or the two
// together end a line; lines are handed on without them. Works on bytes, so a
// chunk boundary inside a line, inside a UTF-8 character or between CR and LF
// changes nothing.
class EventLineSplitter {
 public:
  // Calls onLine(QByteArrayView line) with every line completed by `chunk`,
  // in order. onLine returns false to stop; the rest is then dropped and
  // feed returns false.
  template <typename OnLine>
  bool feed(QByteArrayView chunk, OnLine&& onLine);
  // At the end of the stream: hands on an unterminated last line, if any.
  template <typename OnLine>
  bool finish(OnLine&& onLine);

 private:
  // The start of a line that a chunk left unfinished; keeps its room from
  // one line to the next. It grows with realloc, so that a line of
  // megabytes (a Base64 image) is moved by remapping rather than copying.
  class PendingLine {
   public:
    PendingLine() = default;
    ~PendingLine();
    PendingLine(const PendingLine&) = delete;
    PendingLine& operator=(const PendingLine&) = delete;
    bool isEmpty() const { return size_ == 0; }
    QByteArrayView view() const { return {data_, size_}; }
    void append(QByteArrayView bytes) {
      if (size_ + bytes.size() > capacity_) grow(size_ + bytes.size());
      if (!bytes.isEmpty()) std::memcpy(data_ + size_, bytes.data(), size_t(bytes.size()));
      size_ += bytes.size();
    }
    void clear() { size_ = 0; }

   private:
    void grow(qsizetype needed);

    char* data_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_ = 0;
  };

  PendingLine pending_;
  bool afterCarriageReturn_ = false;
};

// The first line feed or carriage return from p on, or end. Inline: most
// lines are short, and a call per line would cost more than the search.
inline const char* findLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const auto ends = [&lf, &cr](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
  };
  while (end - p >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(ends(p), ends(p + 16)), _mm_or_si128(ends(p + 32), ends(p + 48)));
    if (_mm_movemask_epi8(any)) break;
    p += 64;
  }
  while (end - p >= 16) {
    if (const unsigned mask = unsigned(_mm_movemask_epi8(ends(p)))) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  while (p != end && *p != '\n' && *p != '\r') ++p;
  return p;
}

template <typename OnLine>
bool EventLineSplitter::feed(QByteArrayView chunk, OnLine&& onLine) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (afterCarriageReturn_ && p != end) {
    afterCarriageReturn_ = false;
    if (*p == '\n') ++p;
  }
  while (p != end) {
    const char* const lineEnd = findLineEnd(p, end);
    if (lineEnd == end) break;
    bool go;
    if (pending_.isEmpty()) {
      go = onLine(QByteArrayView(p, lineEnd - p));
    } else {
      pending_.append(QByteArrayView(p, lineEnd - p));
      go = onLine(pending_.view());
      pending_.clear();
    }
    if (!go) return false;
    p = lineEnd + 1;
    if (*lineEnd == '\r') {
      if (p == end)
        afterCarriageReturn_ = true;
      else if (*p == '\n')
        ++p;
    }
  }
  if (p != end) pending_.append(QByteArrayView(p, end - p));
  return true;
}

template <typename OnLine>
bool EventLineSplitter::finish(OnLine&& onLine) {
  afterCarriageReturn_ = false;
  if (pending_.isEmpty()) return true;
  const bool go = onLine(pending_.view());
  pending_.clear();
  return go;
}

// The payload of a "data: " line (the word, a colon and one blank), untrimmed;
// absent for every other line.
inline std::optional<QByteArrayView> eventDataPayload(QByteArrayView line) {
  constexpr qsizetype n = 6;
  if (line.size() < n || std::memcmp(line.data(), "data: ", n) != 0) return std::nullopt;
  return line.sliced(n);
}
// True for the payload "[DONE]" that ends a stream.
inline bool isDoneMarker(QByteArrayView payload) {
  return payload.size() == 6 && std::memcmp(payload.data(), "[DONE]", 6) == 0;
}
// The payload parsed as a JSON object (invalid UTF-8 read with replacement
// characters, as text); absent when it is not one.
std::optional<QJsonObject> parseEventObject(QByteArrayView payload);

// What one event of a chat stream carries.
struct StreamFragment {
  QString text;                     // empty when the event has none
  std::optional<QByteArray> image;  // Gemini only: decoded inline image
};

// The text fragment (and image) of one event, by the provider's rules.
StreamFragment decodeStreamEvent(ApiProvider provider, const QJsonObject& event);
// The message of an error event inside a stream (Anthropic's "error" event,
// an "error" object of the other providers); absent for any other event.
std::optional<QString> streamErrorMessage(ApiProvider provider, const QJsonObject& event);
// True for the event by which the provider says the answer is complete:
// Anthropic's "message_stop", a "finish_reason" text in the first choice of
// OpenAI and OpenRouter, a "finishReason" text in Gemini's first candidate.
// A stream that ends before such an event (or "[DONE]") was cut short.
bool isAnswerEndEvent(ApiProvider provider, const QJsonObject& event);
class StreamEventJson;

// An event decoded straight from its payload: the fragment, or the message
// of an error event. Absent when the payload is not a JSON object. Gives the
// same result as parseEventObject + decodeStreamEvent + streamErrorMessage
// (+ isAnswerEndEvent),
// several times faster; `json` is scratch space reused between events.
struct DecodedStreamEvent {
  StreamFragment fragment;
  std::optional<QString> errorMessage;
  bool endsAnswer = false;  // isAnswerEndEvent
};
std::optional<DecodedStreamEvent> decodeStreamPayload(ApiProvider provider, QByteArrayView payload,
                                                      StreamEventJson& json);
// The same into `event`, whose text keeps its room from one event to the
// next; false (and `event` emptied) when the payload is not a JSON object.
bool decodeStreamPayload(ApiProvider provider, QByteArrayView payload, StreamEventJson& json,
                         DecodedStreamEvent& event);

// Standard Base64 (padded, no line breaks or other characters) decoded;
// absent when the text is not exactly that.
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);
// The ways of decoding it, fastest first; decodeStrictBase64 takes the
// fastest the processor has. All give the same result.
enum class Base64Kernel { avx2, ssse3, portable };
bool base64KernelAvailable(Base64Kernel kernel);
// With a given way (the portable one when the processor lacks it).
std::optional<QByteArray> decodeStrictBase64(QByteArrayView text, Base64Kernel kernel);

// The error that fails a call whose stream reported an error event.
ApiError providerStreamError(const QString& message);

// The body of a refused request, gathered line by line up to a little more
// than what the error description shows. Each line costs time in proportion
// to its own length, and the text kept is bounded, whatever the body holds.
class HttpErrorBody {
 public:
  // At most this many UTF-16 code units are kept: far more than 501
  // characters of any real text, so only a body of absurdly long clusters
  // (thousands of combining marks) is cut by it.
  static constexpr qsizetype kKeptLength = 64 * 1024;

  // Appends one line (no separator); returns false once the text has 501
  // characters or more, when reading can stop.
  bool addLine(QByteArrayView line);
  const QString& text() const { return text_; }

 private:
  QString text_;
  // The end of everything read: whether the next line's first characters
  // join the last character is decided by it alone.
  QString tail_;
  int characters_ = 0;
};

// Domain "ApiAgent", code = status, description "HTTP <status>: " and the
// first 300 characters of the body.
ApiError httpStatusError(int status, const QString& body);

// Handles the payload of one "data: " line (not "[DONE]"); an error returned
// ends the stream with it.
using EventPayloadHandler = std::function<std::optional<ApiError>(QByteArrayView payload)>;
// Whether an event has said that the answer is complete.
using AnswerCompleteCheck = std::function<bool()>;

// The body of one answer read as an event stream, chunk by chunk as it
// arrives; the transport is the caller's. For a status from 200 to 299,
// every line in order: `cancelled` (when given) is asked first, and a yes
// ends the read with the cancellation error. The "data: " lines of an event
// are gathered and their payloads dispatched, in order, when the event's
// blank line comes: the payload "[DONE]" ends the stream, the others go to
// the handler. An event whose blank line never came is not dispatched.
// Other lines are skipped. For any other status the body is gathered for
// the status error, up to 501 characters. `secret` is kept out of that
// error's excerpt.
class EventStreamBody {
 public:
  explicit EventStreamBody(EventPayloadHandler onPayload, std::function<bool()> cancelled = {},
                           QString secret = QString());

  // The response's status, before the body.
  void setStatus(int status);
  // One chunk of the body; false once the rest need not be read (an error,
  // "[DONE]", or enough of a refused request's body).
  bool feed(QByteArrayView chunk);
  // The body was read to its end: the event being received, if any, is
  // dropped, as is a last line without its line break; a refused request's
  // error is built from all its lines.
  void finish();

  // The first error met while reading (a handler's, cancellation, status).
  const std::optional<ApiError>& error() const { return error_; }
  // How the read ended, once the body was read to its end (finish()), was
  // stopped by feed(), or the transport failed with `transportError`: the
  // error met, if any. Else, when `answerComplete` is given, the answer is
  // complete once "[DONE]" or an event after which answerComplete() holds
  // has been dispatched. An end of the body before that, clean or not, is
  // a failure (the incomplete-answer error, or the transport's); after it,
  // the answer is whole, however the body ends: a later line cut short is
  // never dispatched, and a transport failure (a reset, broken framing, a
  // silence that timed out) takes nothing from it. Cancellation always
  // fails the read.
  std::optional<ApiError> outcome(const AnswerCompleteCheck& answerComplete,
                                  const std::optional<ApiError>& transportError = std::nullopt) const;

 private:
  bool line(QByteArrayView text);
  bool eventLine(QByteArrayView text);
  bool dispatchEvent();
  bool errorLine(QByteArrayView text);
  void failWith(ApiError error);
  ApiError statusError() const;

  EventPayloadHandler onPayload_;
  std::function<bool()> cancelled_;
  QString secret_;
  EventLineSplitter splitter_;
  std::optional<int> errorStatus_;
  HttpErrorBody errorBody_;
  std::optional<ApiError> error_;
  // The payloads of the event being received, one after another, and where
  // each ends; both keep their room from one event to the next.
  QByteArray eventPayloads_;
  std::vector<qsizetype> payloadEnds_;
  bool doneSeen_ = false;
};

}  // namespace korvantis
