#pragma once
// Everything of the working session that survives a restart: the chat, the
// task queue, the draft and the choices of agent, language, profile and flow.
#include "model/app_language.h"
#include "model/chat_message.h"
#include "model/execution_profile.h"
#include "model/task_item.h"
#include "teamflow/team_flow_records.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace korvantis {

struct SessionSnapshot {
  QList<ChatMessage> messages;
  QList<TaskItem> taskQueue;
  QString draftTask;
  QString selectedAgentID;
  bool autoRoute = false;
  bool useTestChat = false;
  std::optional<QUuid> selectedTaskID;
  QMap<QString, QString> contextSummaries;
  AppLanguage appLanguage = AppLanguage::ru;
  QMap<QString, bool> enabledAgents;
  ExecutionProfile executionProfile = ExecutionProfile::development;
  bool autoQALoopEnabled = true;
  bool suppressArtifactsInOutput = true;
  QStringList pinnedArtifactKeys;
  bool teamFlowMode = false;
  TeamFlowTemplate selectedTeamFlowTemplate = TeamFlowTemplate::delivery;
  QList<TeamFlowNode> teamFlowNodes;
  QList<TeamFlowEdge> teamFlowEdges;
  std::optional<QUuid> teamFlowStartNodeID;

  QJsonObject toJson() const;
  // "messages", "taskQueue", "draftTask", "autoRoute", "useTestChat" and
  // "contextSummaries" are required; the rest default when missing. Anything
  // present but malformed fails the whole snapshot.
  static std::optional<SessionSnapshot> fromJson(const QJsonObject& object,
                                                 QString* error = nullptr);

  // The compact JSON text of the file, and its reading.
  QByteArray encode() const;
  // The same text handed to `sink` in parts, in order, while the next parts
  // are encoded (see writeJsonArrayParts). False when the sink stopped it.
  bool encodeInParts(const std::function<bool(QByteArray& part)>& sink) const;
  static std::optional<SessionSnapshot> decode(const QByteArray& json, QString* error = nullptr);

  // Reads the text while it is still being produced (deciphered, say): the
  // long lists' elements are read on the thread pool as soon as their text
  // is complete. The text grows in one buffer that does not move; whatever
  // happens, no work on it is left running once finish() returns or the
  // reader is destroyed, so the buffer may go right after.
  class StreamReader {
   public:
    StreamReader();
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The first `available` bytes of the text are in place at `text`.
    void feed(const char* text, qsizetype available);
    // The whole text is `json`, in the buffer fed so far (or a fresh one):
    // what decode() gives for it.
    std::optional<SessionSnapshot> finish(const QByteArray& json, QString* error = nullptr);

    struct State;

   private:
    std::shared_ptr<State> d_;
  };
};

}  // namespace korvantis
