#include "event_stream_decoder.h"

#include "base/text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korvantis {

bool EventLineSplitter::feed(QByteArrayView chunk,
                             const std::function<bool(QByteArrayView)>& onLine) {
  qsizetype start = 0;
  const qsizetype n = chunk.size();
  const char* data = chunk.data();
  if (afterCarriageReturn_ && n > 0) {
    afterCarriageReturn_ = false;
    if (data[0] == '\n') start = 1;
  }
  for (qsizetype i = start; i < n; ++i) {
    const char c = data[i];
    if (c != '\n' && c != '\r') continue;
    bool go;
    if (pending_.isEmpty()) {
      go = onLine(chunk.sliced(start, i - start));
    } else {
      pending_.append(chunk.sliced(start, i - start));
      go = onLine(pending_);
      pending_.clear();
    }
    if (!go) return false;
    if (c == '\r') {
      if (i + 1 < n) {
        if (data[i + 1] == '\n') ++i;
      } else {
        afterCarriageReturn_ = true;
      }
    }
    start = i + 1;
  }
  if (start < n) pending_.append(chunk.sliced(start));
  return true;
}

bool EventLineSplitter::finish(const std::function<bool(QByteArrayView)>& onLine) {
  afterCarriageReturn_ = false;
  if (pending_.isEmpty()) return true;
  const QByteArray last = std::exchange(pending_, QByteArray());
  return onLine(last);
}

std::optional<QByteArrayView> eventDataPayload(QByteArrayView line) {
  static constexpr QByteArrayView prefix("data: ");
  if (!line.startsWith(prefix)) return std::nullopt;
  return line.sliced(prefix.size());
}

bool isDoneMarker(QByteArrayView payload) { return payload == QByteArrayView("[DONE]"); }

std::optional<QJsonObject> parseEventObject(QByteArrayView payload) {
  QJsonParseError error;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

namespace {

QJsonObject firstObject(const QJsonValue& list) {
  if (!list.isArray()) return {};
  const QJsonArray array = list.toArray();
  if (array.isEmpty()) return {};
  return array.first().toObject();
}

QString stringAt(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  return v.isString() ? v.toString() : QString();
}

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
    const QByteArray encoded = data.toString().toLatin1();
    if (encoded.size() % 4 != 0) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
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
      for (const QJsonValue& part : list) fragment.text += stringAt(part.toObject(), QStringLiteral("text"));
      fragment.image = geminiImage(list);
      break;
    }
    case ApiProvider::unknown: break;
  }
  return fragment;
}

std::optional<QString> streamErrorMessage(ApiProvider provider, const QJsonObject& event) {
  const bool anthropicError = provider == ApiProvider::anthropic &&
                              stringAt(event, QStringLiteral("type")) == QLatin1String("error");
  const QJsonValue error = event.value(QLatin1String("error"));
  if (!anthropicError && !error.isObject()) return std::nullopt;
  const QJsonObject e = error.toObject();
  QString message = stringAt(e, QStringLiteral("message"));
  if (message.isEmpty()) message = stringAt(e, QStringLiteral("type"));
  if (message.isEmpty()) message = stringAt(e, QStringLiteral("status"));
  if (message.isEmpty()) message = QStringLiteral("unknown error");
  return message;
}

ApiError providerStreamError(const QString& message) {
  return {QString::fromLatin1(kProviderStreamErrorDomain), 0,
          QStringLiteral("The provider reported an error: ") + message};
}

bool HttpErrorBody::addLine(QByteArrayView line) {
  const QString piece = QString::fromUtf8(line);
  text_ += piece;
  characters_ = graphemeCount(text_);
  return characters_ < 501;
}

ApiError httpStatusError(int status, const QString& body) {
  return {QString::fromLatin1(kApiAgentErrorDomain), status,
          QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") +
              firstGraphemes(body, 300)};
}

}  // namespace korvantis
