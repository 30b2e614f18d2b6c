#pragma once
// The chat state that the central view model owns and the chat views watch.
// Lives on the main thread; every setter signals only a real change.
//
// The messages are also a list model with row-level signals: appending a
// message inserts one row, editing one changes one row, so a view never
// rebuilds the whole list for one streamed piece. Every change of message
// content (append, edit, remove, replace) goes through this class and
// announces itself with `messagesEdited`, which the owner uses to drop
// what it derived from the conversation.
#include "model/attached_file.h"
#include "model/chat_message.h"
#include "model/local_agent.h"
#include "model/patch_highlight.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvantis {

class ChatViewModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    MessageRoleRole,  // MessageRole as int
    AuthorRole,
    TextRole,
    TimestampRole,
    ReactionRole,  // MessageReaction as int, or invalid
    VersionRole,
    IsErrorRole,
  };

  explicit ChatViewModel(QObject* parent = nullptr);

  const QList<ChatMessage>& messages() const { return messages_; }
  // Replaces the list. Messages added at the end become inserted rows and
  // edited messages changed rows; any other change (restore, reset) is one
  // model reset.
  void setMessages(QList<ChatMessage> messages);

  // Row of the message with that id, or -1.
  qsizetype indexOfMessage(const QUuid& id) const;
  const ChatMessage* message(const QUuid& id) const;

  // The entry points for content changes. Each emits the row signal,
  // `messagesChanged` and `messagesEdited`; the id-based ones do nothing
  // (and return false) for an unknown id.
  void appendMessage(ChatMessage message);
  bool appendToMessageText(const QUuid& id, const QString& text);
  bool editMessage(const QUuid& id, const std::function<void(ChatMessage&)>& edit);
  bool removeMessage(const QUuid& id);
  // Sets or clears the reaction; the conversation's content is unchanged,
  // so no `messagesEdited`.
  bool setMessageReaction(const QUuid& id, std::optional<MessageReaction> reaction);

  // A mark of the message's text (never 0): while it stays the same, the
  // text has only grown at its end (appendToMessageText). Any other change
  // of the text gives it a new mark. A view holding the text as it was can
  // then take the new one without comparing the two.
  quint64 textStamp(const QUuid& id) const;

  // The texts that grew at their end since the last call, each as pieces
  // whose joining is the whole text: the texts given to appendToMessageText,
  // shared rather than copied, after a copy of what the text held when it
  // began to grow. A save takes a growing reply this way rather than
  // sharing it, since the next piece appended to a shared text copies it
  // whole; and the call copies nothing. A text that did not grow since the
  // last call is forgotten and, when it grows again, begins anew; one that
  // changed other than by growing is left out until it grows again.
  QHash<QUuid, QStringList> grownTextPieces();

  const QString& draftTask() const { return draftTask_; }
  void setDraftTask(const QString& draftTask);

  const QList<AttachedFile>& attachedFiles() const { return attachedFiles_; }
  void setAttachedFiles(QList<AttachedFile> files);

  // Keyed by the id of the message the patch was applied to.
  const QHash<QUuid, PatchHighlight>& patchHighlights() const { return patchHighlights_; }
  void setPatchHighlights(QHash<QUuid, PatchHighlight> highlights);

  const std::optional<LocalAgent>& suggestedAgent() const { return suggestedAgent_; }
  void setSuggestedAgent(std::optional<LocalAgent> agent);

  // QAbstractListModel
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  // Any change of the list, a reaction included.
  void messagesChanged();
  // A change of what the messages say: appended, edited, removed, replaced.
  void messagesEdited();
  void draftTaskChanged();
  void attachedFilesChanged();
  void patchHighlightsChanged();
  void suggestedAgentChanged();

 private:
  void rebuildIndex();
  void rowChanged(qsizetype row, const QList<int>& roles = {});

  QList<ChatMessage> messages_;
  QHash<QUuid, qsizetype> rowOfId_;
  // The marks of texts that have only grown since given (textStamp).
  mutable QHash<QUuid, quint64> textStamps_;
  mutable quint64 lastTextStamp_ = 0;
  // The pieces of the texts that grow (grownTextPieces), and which of them
  // grew since the last call.
  struct GrownText {
    quint64 stamp = 0;     // the text's mark when its pieces began
    qsizetype length = 0;  // the length of the pieces joined
    QStringList pieces;
  };
  QHash<QUuid, GrownText> grownTexts_;
  QSet<QUuid> grownSinceLastPieces_;
  QString draftTask_;
  QList<AttachedFile> attachedFiles_;
  QHash<QUuid, PatchHighlight> patchHighlights_;
  std::optional<LocalAgent> suggestedAgent_;
};

}  // namespace korvantis
