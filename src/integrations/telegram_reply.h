#pragma once
// The answer to one Telegram message: a text, a file sent as a document, or
// an image sent as a photo (each file with an optional caption).
#include <QString>
#include <optional>

namespace korvantis {

struct TelegramReply {
  enum class Kind { text, document, photo };
  Kind kind = Kind::text;
  // The text of a `text` reply.
  QString text;
  // The local file of a `document` or `photo` reply.
  QString filePath;
  // Present (possibly empty) only when the file goes with a caption.
  std::optional<QString> caption;

  static TelegramReply makeText(QString text) {
    TelegramReply reply;
    reply.text = std::move(text);
    return reply;
  }
  static TelegramReply makeDocument(QString filePath, std::optional<QString> caption) {
    TelegramReply reply;
    reply.kind = Kind::document;
    reply.filePath = std::move(filePath);
    reply.caption = std::move(caption);
    return reply;
  }
  static TelegramReply makePhoto(QString filePath, std::optional<QString> caption) {
    TelegramReply reply;
    reply.kind = Kind::photo;
    reply.filePath = std::move(filePath);
    reply.caption = std::move(caption);
    return reply;
  }
  friend bool operator==(const TelegramReply&, const TelegramReply&) = default;
};

}  // namespace korvantis
