#pragma once
// The chat state that the central view model owns and the chat views watch.
// Lives on the main thread; every setter signals only a real change.
#include "model/attached_file.h"
#include "model/chat_message.h"
#include "model/local_agent.h"
#include "model/patch_highlight.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace korvantis {

class ChatViewModel : public QObject {
  Q_OBJECT
 public:
  explicit ChatViewModel(QObject* parent = nullptr);

  const QList<ChatMessage>& messages() const { return messages_; }
  void setMessages(QList<ChatMessage> messages);

  const QString& draftTask() const { return draftTask_; }
  void setDraftTask(const QString& draftTask);

  const QList<AttachedFile>& attachedFiles() const { return attachedFiles_; }
  void setAttachedFiles(QList<AttachedFile> files);

  // Keyed by the id of the message the patch was applied from.
  const QHash<QUuid, PatchHighlight>& patchHighlights() const { return patchHighlights_; }
  void setPatchHighlights(QHash<QUuid, PatchHighlight> highlights);

  const std::optional<LocalAgent>& suggestedAgent() const { return suggestedAgent_; }
  void setSuggestedAgent(std::optional<LocalAgent> agent);

 Q_SIGNALS:
  void messagesChanged();
  void draftTaskChanged();
  void attachedFilesChanged();
  void patchHighlightsChanged();
  void suggestedAgentChanged();

 private:
  QList<ChatMessage> messages_;
  QString draftTask_;
  QList<AttachedFile> attachedFiles_;
  QHash<QUuid, PatchHighlight> patchHighlights_;
  std::optional<LocalAgent> suggestedAgent_;
};

}  // namespace korvantis
