#pragma once
// Everything of the working session that survives a restart: the chat, the
// task queue, the draft and the choices of agent, language, profile and flow.
#include "model/app_language.h"
#include "model/chat_message.h"
#include "model/execution_profile.h"
#include "model/task_item.h"
#include "teamflow/team_flow_records.h"

#include <QHash>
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

class SessionEncodingCache;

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
  // The texts of messages that are still growing, by their row in
  // `messages`, in pieces whose joining is the text (the message's own text
  // is then left empty): a save made while a reply streams does not share
  // the reply, which the next piece appended would then copy whole. The
  // store joins them (joinTextPieces) before anything reads the messages.
  QHash<qsizetype, QStringList> textPieces;

  void joinTextPieces();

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
  // With a cache, messages and tasks unchanged since the cache's last
  // encoding are not encoded again, and the cache then holds this one's.
  bool encodeInParts(const std::function<bool(const QByteArray& part)>& sink,
                     SessionEncodingCache* cache = nullptr) const;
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

// The encoded text of each message and task of the last snapshot encoded
// with it. The conversation is saved whole every few seconds while a reply
// streams, and all but that reply and its task are the same as last time.
// A message is known by its fields and by the size and hash of its text: it
// holds no reference to the text, so a reply growing in place is not copied
// for it. Used by one thread at a time.
class SessionEncodingCache {
 public:
  void clear();
  qsizetype size() const { return messages_.size() + tasks_.size(); }

 private:
  friend struct SessionSnapshot;
  struct Message {
    ChatMessage fields;  // without the text
    qsizetype textSize = 0;
    size_t textHash = 0;
    QByteArray json;
  };
  struct Task {
    TaskItem task;
    QByteArray json;
  };
  QHash<QUuid, Message> messages_;
  QHash<QUuid, Task> tasks_;
};

}  // namespace korvantis
