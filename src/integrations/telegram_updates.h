#pragma once
// Reading the Bot API's getUpdates answer: the JSON body becomes the list of
// updates the bridge acts on. Pure data, no networking, so that every shape
// of answer can be tried on it directly.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

// A text message of an update.
struct TelegramTextMessage {
  qint64 chatID = 0;
  QString chatType;  // "private", "group", … (empty when absent)
  QString text;
};

// One update as the bridge sees it.
struct TelegramUpdate {
  // The offset that asks for the updates after this one (its id plus one);
  // none when the update carries no usable id: none, one that is not an
  // integer of 64 bits, or the largest such integer, which has no successor.
  std::optional<qint64> nextOffset;
  // Present when the update is a text message with a chat id.
  std::optional<TelegramTextMessage> message;
};

struct TelegramUpdatesAnswer {
  enum class Kind {
    notJson,   // the body is not JSON
    badShape,  // JSON, but not an object with a "result" array of objects
    updates,   // the updates, in the order received (possibly none)
  };
  Kind kind = Kind::notJson;
  QList<TelegramUpdate> updates;
};

TelegramUpdatesAnswer parseTelegramUpdates(const QByteArray& body);

}  // namespace korvantis
