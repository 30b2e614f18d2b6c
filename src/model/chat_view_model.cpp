/*
 * Keeps the conversation as list rows and turns each change into the narrowest row signal that
 * describes it, followed by the general change signals. Lookups by id go through rowOfId_, which
 * has to be brought up to date whenever rows move or ids change. Beside the messages run two
 * records of streamed text: a mark per text, which survives appends but no other text change, and
 * the appended pieces, which count only while their mark and length still match the message.
 */
#include "chat_view_model.h"

#include <algorithm>

namespace korvantis {

namespace {
// Messages have no equality of their own; a change of any field, the
// in-memory version and error flag included, is a change to show.
bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
  return a.id == b.id && a.role == b.role && a.author == b.author && a.text == b.text &&
         a.timestamp == b.timestamp && a.reaction == b.reaction && a.attachments == b.attachments &&
         a.version == b.version && a.isError == b.isError;
}
}  // namespace

ChatViewModel::ChatViewModel(QObject* parent) : QAbstractListModel(parent) {}

// Finds the first row that differs, then picks a signal. From [A, B] to [A, B, C], same is 2, the
// old count, so row 2 is inserted; an empty list that gets messages takes this path too. From [A,
// B] to [A], same is 1 and the sizes differ, so the model resets.
void ChatViewModel::setMessages(QList<ChatMessage> messages) {
  const qsizetype oldCount = messages_.size();
  const qsizetype common = std::min(oldCount, messages.size());
  qsizetype same = 0;
  while (same < common && sameMessage(messages.at(same), messages_.at(same))) ++same;
  if (same == oldCount && messages.size() == oldCount) return;
  // Drops the marks even of texts that did not change. lastTextStamp_ is not reset, so a mark
  // given later differs from those handed out before, and pieces gathered under an old mark stop
  // matching.
  textStamps_.clear();

  if (same == oldCount) {
    // The same conversation with messages added at the end: new rows only.
    beginInsertRows(QModelIndex(), int(oldCount), int(messages.size() - 1));
    messages_ = std::move(messages);
    rebuildIndex();
    endInsertRows();
  } else if (messages.size() == oldCount &&
             std::equal(messages.cbegin(), messages.cend(), messages_.cbegin(),
                        [](const ChatMessage& a, const ChatMessage& b) { return a.id == b.id; })) {
    // The same messages, some of them edited: those rows change.
    QList<qsizetype> changedRows;
    for (qsizetype row = same; row < oldCount; ++row)
      if (!sameMessage(messages.at(row), messages_.at(row))) changedRows.append(row);
    // The changed rows had to be collected before this, while the old messages were still there to
    // compare; the signals come after it, so that a view asking for data gets the new text. The
    // ids are the same row by row, so rowOfId_ stays right.
    messages_ = std::move(messages);
    for (const qsizetype row : changedRows) rowChanged(row);
  } else {
    beginResetModel();
    messages_ = std::move(messages);
    rebuildIndex();
    endResetModel();
  }
  Q_EMIT messagesChanged();
  Q_EMIT messagesEdited();
}

void ChatViewModel::rebuildIndex() {
  rowOfId_.clear();
  rowOfId_.reserve(messages_.size());
  // With repeated ids the first row answers, as a search from the top would.
  for (qsizetype row = messages_.size() - 1; row >= 0; --row) rowOfId_[messages_.at(row).id] = row;
}

qsizetype ChatViewModel::indexOfMessage(const QUuid& id) const { return rowOfId_.value(id, -1); }

const ChatMessage* ChatViewModel::message(const QUuid& id) const {
  const qsizetype row = indexOfMessage(id);
  return row < 0 ? nullptr : &messages_.at(row);
}

// With no roles given, dataChanged tells views that any role of the row may have changed.
void ChatViewModel::rowChanged(qsizetype row, const QList<int>& roles) {
  const QModelIndex at = index(int(row));
  Q_EMIT dataChanged(at, at, roles);
}

void ChatViewModel::appendMessage(ChatMessage message) {
  const int row = int(messages_.size());
  beginInsertRows(QModelIndex(), row, row);
  // A repeated id keeps its earlier row, the same rule as in rebuildIndex.
  if (!rowOfId_.contains(message.id)) rowOfId_.insert(message.id, row);
  // textStamp gives a mark to whatever id it is asked for, so one may exist before the message
  // does.
  textStamps_.remove(message.id);
  messages_.append(std::move(message));
  endInsertRows();
  Q_EMIT messagesChanged();
  Q_EMIT messagesEdited();
}

// For a text "Hel" that gets "lo", the pieces become "Hel" and "lo" with length 5. The next append
// finds the same mark and length 5, and just adds its piece.
bool ChatViewModel::appendToMessageText(const QUuid& id, const QString& text) {
  const qsizetype row = indexOfMessage(id);
  if (row < 0) return false;
  if (text.isEmpty()) return true;
  QString& whole = messages_[row].text;
  // The pieces for grownTextPieces: the appended texts themselves, shared,
  // so that no call copies what was appended. A text that changed other
  // than by growing, or paused for a call, starts again from a copy of
  // what it holds.
  GrownText& grown = grownTexts_[id];
  const quint64 stamp = textStamp(id);
  // A new entry has stamp 0, which no mark equals, so it begins here as well.
  if (grown.stamp != stamp || grown.length != whole.size()) {
    grown = GrownText{stamp, 0, {}};
    // A deep copy on purpose: sharing the buffer would force the append below to copy the whole
    // text.
    if (!whole.isEmpty()) grown.pieces.append(QString(whole.constData(), whole.size()));
  }
  // A null text would take the piece's buffer as its own, and the next
  // append would copy it: the text gets a buffer of its own instead.
  if (whole.isNull()) whole.reserve(text.size());
  whole += text;
  grown.pieces.append(text);
  grown.length = whole.size();
  grownSinceLastPieces_.insert(id);
  rowChanged(row, {TextRole, Qt::DisplayRole});
  Q_EMIT messagesChanged();
  Q_EMIT messagesEdited();
  return true;
}

quint64 ChatViewModel::textStamp(const QUuid& id) const {
  auto found = textStamps_.find(id);
  // Counts up before use, so the first mark is 1.
  if (found == textStamps_.end()) found = textStamps_.insert(id, ++lastTextStamp_);
  return *found;
}

// Only entries that grew and still match are kept, and they keep all their pieces, so the next
// call again gives the whole text and not just the newest part.
QHash<QUuid, QStringList> ChatViewModel::grownTextPieces() {
  QHash<QUuid, GrownText> kept;
  QHash<QUuid, QStringList> pieces;
  for (const QUuid& id : std::as_const(grownSinceLastPieces_)) {
    const qsizetype row = indexOfMessage(id);
    const auto grown = grownTexts_.constFind(id);
    if (row < 0 || grown == grownTexts_.cend()) continue;
    // Changed other than by growing since: no pieces, the text goes whole.
    if (grown->stamp != textStamp(id) || grown->length != messages_.at(row).text.size()) continue;
    pieces.insert(id, grown->pieces);
    kept.insert(id, *grown);
  }
  grownSinceLastPieces_.clear();
  grownTexts_ = std::move(kept);
  return pieces;
}

bool ChatViewModel::editMessage(const QUuid& id, const std::function<void(ChatMessage&)>& edit) {
  const qsizetype row = indexOfMessage(id);
  if (row < 0) return false;
  // The edit runs on a copy, so the old message is there to compare with and an edit that changes
  // nothing emits no signal.
  ChatMessage changed = messages_.at(row);
  edit(changed);
  if (sameMessage(changed, messages_.at(row))) return true;
  const bool idChanged = changed.id != id;
  // After a change of id, a mark left under either id could vouch for a text it was not given for.
  if (changed.text != messages_.at(row).text || idChanged) {
    textStamps_.remove(id);
    textStamps_.remove(changed.id);
  }
  messages_[row] = std::move(changed);
  if (idChanged) rebuildIndex();
  rowChanged(row);
  Q_EMIT messagesChanged();
  Q_EMIT messagesEdited();
  return true;
}

bool ChatViewModel::removeMessage(const QUuid& id) {
  const qsizetype row = indexOfMessage(id);
  if (row < 0) return false;
  beginRemoveRows(QModelIndex(), int(row), int(row));
  // Done before the message goes, since id may be a reference into it.
  textStamps_.remove(id);
  messages_.removeAt(row);
  // Every row after the removed one has moved up, and a later message with the same id may now be
  // the first.
  rebuildIndex();
  endRemoveRows();
  Q_EMIT messagesChanged();
  Q_EMIT messagesEdited();
  return true;
}

bool ChatViewModel::setMessageReaction(const QUuid& id, std::optional<MessageReaction> reaction) {
  const qsizetype row = indexOfMessage(id);
  if (row < 0) return false;
  // Already as asked: this counts as success, without signals.
  if (messages_.at(row).reaction == reaction) return true;
  messages_[row].reaction = reaction;
  rowChanged(row, {ReactionRole});
  Q_EMIT messagesChanged();
  return true;
}

int ChatViewModel::rowCount(const QModelIndex& parent) const {
  // A list has no rows below its rows, so a valid parent gets 0.
  return parent.isValid() ? 0 : int(messages_.size());
}

QVariant ChatViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= messages_.size()) return {};
  const ChatMessage& m = messages_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TextRole: return m.text;
    case IdRole: return m.id;
    case MessageRoleRole: return int(m.role);
    case AuthorRole: return m.author;
    case TimestampRole: return m.timestamp;
    // An unset reaction gives an invalid variant, which keeps it apart from thumbsUp, whose value
    // is 0.
    case ReactionRole: return m.reaction ? QVariant(int(*m.reaction)) : QVariant();
    case VersionRole: return m.version;
    case IsErrorRole: return m.isError;
    default: return {};
  }
}

QHash<int, QByteArray> ChatViewModel::roleNames() const {
  return {{IdRole, "id"},           {MessageRoleRole, "role"},   {AuthorRole, "author"},
          {TextRole, "text"},       {TimestampRole, "timestamp"}, {ReactionRole, "reaction"},
          {VersionRole, "version"}, {IsErrorRole, "isError"}};
}

void ChatViewModel::setDraftTask(const QString& draftTask) {
  if (draftTask_ == draftTask) return;
  draftTask_ = draftTask;
  Q_EMIT draftTaskChanged();
}

void ChatViewModel::setAttachedFiles(QList<AttachedFile> files) {
  // The comparison takes in the image bytes held in memory, so a change in those alone is also
  // signalled.
  if (attachedFiles_ == files) return;
  attachedFiles_ = std::move(files);
  Q_EMIT attachedFilesChanged();
}

void ChatViewModel::setPatchHighlights(QHash<QUuid, PatchHighlight> highlights) {
  if (patchHighlights_ == highlights) return;
  patchHighlights_ = std::move(highlights);
  Q_EMIT patchHighlightsChanged();
}

void ChatViewModel::setSuggestedAgent(std::optional<LocalAgent> agent) {
  // Clearing an agent when none is set counts as no change.
  if (suggestedAgent_ == agent) return;
  suggestedAgent_ = std::move(agent);
  Q_EMIT suggestedAgentChanged();
}

}  // namespace korvantis
