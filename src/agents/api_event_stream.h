#pragma once
// Sends a provider request and reads its answer as a server-sent-event
// stream, line by line as the bytes arrive, handing every JSON event object
// to the caller. Shared by the chat send and the tool-calling request.
#include "agents/api_error.h"
#include "agents/event_stream_decoder.h"
#include "agents/provider_requests.h"
#include "base/cancel_token.h"
#include "base/clock.h"

#include <QJsonObject>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <optional>

#include <QNetworkAccessManager>

namespace korvantis {

// Handles one event object; an error returned ends the stream with it.
using EventObjectHandler = std::function<std::optional<ApiError>(const QJsonObject& event)>;

// The steps of the read (the body's own in EventStreamBody):
// - transport failures (no connection, the request's time-out, a lost
//   connection) end it with their URL error; an answer that is not HTTP with
//   the bad-server-response error;
// - a status outside 200 to 299 ends it with httpStatusError() built from the
//   start of the body (read only up to 501 characters);
// - otherwise, for every line in order: a cancelled token ends it with the
//   cancellation error; the "data: " payloads of an event are dispatched at
//   its blank line, and an event whose blank line never came is not; the
//   payload "[DONE]" ends the stream; payloads that are not JSON objects are
//   skipped; objects go to onEvent; other lines are skipped.
// A cancellation also ends a stream that has gone silent at once.
// `secret` (the token) is removed from any error description.
// When `answerComplete` is given, the answer is complete once "[DONE]" or
// an event after which it returns true has been dispatched. A body that
// ends before that ends with ApiError::incompleteAnswer() (or, when the
// connection broke, its URL error): the answer is partial. After it, the end
// of the body, however it comes (a cut line, a reset, broken framing), is a
// normal end: the answer is whole.
// Returns absent when the stream ended normally.
QCoro::Task<std::optional<ApiError>> readEventStream(QPointer<QNetworkAccessManager> manager,
                                                     ProviderRequest request,
                                                     EventObjectHandler onEvent,
                                                     CancelToken cancel, Clock* clock,
                                                     QString secret = QString(),
                                                     AnswerCompleteCheck answerComplete = {});

// The same read, handing on the raw payloads (the caller parses them).
QCoro::Task<std::optional<ApiError>> readEventPayloads(QPointer<QNetworkAccessManager> manager,
                                                       ProviderRequest request,
                                                       EventPayloadHandler onPayload,
                                                       CancelToken cancel, Clock* clock,
                                                       QString secret = QString(),
                                                       AnswerCompleteCheck answerComplete = {});

}  // namespace korvantis
