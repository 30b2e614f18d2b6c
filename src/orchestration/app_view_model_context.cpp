// The conversation context of CLI runs and API calls, the attached texts and
// the project scan.
#include "orchestration/app_view_model.h"
#include "base/background_pool.h"
#include "orchestration/conversation_context.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace korvantis {

// Builds the context text for one agent, or returns the one cached for it while the number of
// messages and the id of the last are both unchanged. With 4 messages cached, a fifth changes the
// count, and the text is built again for each agent when it next asks.
QString AppViewModel::buildContext(const QString& agentID) {
  const QList<ChatMessage>& messages = chat().messages();
  const int count = int(messages.size());
  const std::optional<QUuid> lastID =
      messages.isEmpty() ? std::nullopt : std::optional<QUuid>(messages.last().id);
  const auto cached = contextCache.constFind(agentID);
  if (cached != contextCache.constEnd() && cached->messageCount == count && cached->lastID == lastID)
    return cached->value;
  const auto stored = contextSummaries.constFind(agentID);
  const BuiltContext built = buildContextText(
      messages, stored == contextSummaries.constEnd() ? std::nullopt : std::optional<QString>(*stored),
      appLanguage());
  // A new summary is kept apart from the cached text and handed to the next build for this agent.
  // The session save is scheduled only when there is one, not at every build.
  if (built.newSummary) {
    contextSummaries.insert(agentID, *built.newSummary);
    scheduleSessionSave();
  }
  contextCache.insert(agentID, ContextCacheEntry{count, lastID, built.text});
  return built.text;
}

QString AppViewModel::summarizeMessages(const QList<ChatMessage>& messages) const {
  return korvantis::summarizeMessages(messages, appLanguage());
}

std::optional<QString> AppViewModel::contextLine(const ChatMessage& message) const {
  return korvantis::contextLine(message, appLanguage());
}

QList<ApiHistoryEntry> AppViewModel::apiMessageHistory(int maxMessages, int maxCharacters) const {
  return korvantis::apiMessageHistory(chat().messages(), maxMessages, maxCharacters);
}

QString AppViewModel::attachmentsContextBlock() const {
  return korvantis::attachmentsContextBlock(chat().attachedFiles());
}

QCoro::Task<> AppViewModel::refreshDetectedProjects() {
  QPointer<AppViewModel> self(this);
  // The scan runs on a worker, and the future is named before it is awaited, as in updateArchive.
  QFuture<QList<DetectedProject>> scan = QtConcurrent::run(&backgroundPool(), &detectProjects);
  QList<DetectedProject> projects = co_await scan;
  // The view model may be destroyed while the scan runs; the guarded pointer is then null and the
  // result is dropped.
  if (self) self->setDetectedProjects(std::move(projects));
}

}  // namespace korvantis
