#pragma once
// The chat messages inside the snapshot text of an archive file, read one
// at a time without decoding the rest of the snapshot: cut short for the
// history's previews (a long text is not decoded past its head), or whole,
// one message after the other, for its search.
#include "model/chat_message.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace korvantis {

// The texts of the elements of the snapshot's "messages" array, in order,
// as views into `snapshot` (the snapshot object's JSON text). Absent when
// they cannot be found alone (another layout, malformed text): the caller
// then decodes the whole snapshot the ordinary way, which also names the
// fault.
std::optional<QList<QByteArrayView>> archivedMessageTexts(const QByteArray& snapshot);

// One element read as a chat message by the ordinary reader, with its text
// cut to its first `characters` characters (grapheme clusters). Only the
// head of a long text is decoded. Absent, the reason in *error, when the
// element does not read as a message.
std::optional<ChatMessage> readMessageHead(QByteArrayView element, int characters, QString* error = nullptr);

// The element's "role" as written (quotes included), without reading the
// rest; absent when it cannot be found alone.
std::optional<QByteArrayView> archivedMessageRole(QByteArrayView element);

// The element's "text" as written (quotes included), without reading the
// rest; absent when it cannot be found alone.
std::optional<QByteArrayView> archivedMessageText(QByteArrayView element);

// The element read whole.
std::optional<ChatMessage> readMessage(QByteArrayView element, QString* error = nullptr);

}  // namespace korvantis
