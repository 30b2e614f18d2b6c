#pragma once
// The diagnostics report: the state at the moment of the request, the
// built-in agents' versions, the program's service-manager entries, the task
// queue, the recent chat and the newest crash dumps, written as one text
// file. Child processes are started through a process runner of its own.
#include "agents/agent_status_service.h"
#include "base/clock.h"
#include "model/chat_message.h"
#include "model/task_item.h"
#include "process/process_runner.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace korvantis {

// What the view model hands over, copied on the main thread.
struct DiagnosticsSnapshot {
  QString selectedAgentName;
  bool autoRoute = false;
  bool useTestChat = false;
  QHash<QString, AgentRuntimeStatus> statuses;
  QList<TaskItem> taskQueue;
  QList<ChatMessage> messages;
};

class DiagnosticsService {
 public:
  struct Locations {
    // The report goes to "<homeFolder>/Korvantis_Builds/Diagnostics"; empty
    // means the user's home folder.
    QString homeFolder;
    // Where the system keeps crash dumps; empty means systemd's folder.
    QString crashFolder;
  };

  struct ExportResult {
    QString path;   // set when written
    QString error;  // set when the folder or the file could not be written
    bool ok() const { return error.isEmpty(); }
  };

  explicit DiagnosticsService(std::shared_ptr<ProcessRunning> runner, Locations locations = {},
                              Clock& clock = Clock::system())
      : runner_(std::move(runner)), locations_(std::move(locations)), clock_(&clock) {}

  ProcessRunning& runner() const { return *runner_; }
  const std::shared_ptr<ProcessRunning>& sharedRunner() const { return runner_; }

  // Writes the report (folder 0700, file 0600) and returns its path, or the
  // reason it could not be written.
  QCoro::Task<ExportResult> exportReport(DiagnosticsSnapshot snapshot) const;

  // The sections that need no child process (for the report and its tests).
  static QString headerSection(const DiagnosticsSnapshot& snapshot, const QDateTime& now);
  static QString queueSection(const QList<TaskItem>& queue, const Clock& clock);
  static QString chatSection(const QList<ChatMessage>& messages);
  static QString crashSection(const QString& crashFolder);
  // The service-manager lines that name the program, from the listing's text.
  static QString labelsSection(const std::optional<QString>& listing, const QString& failure);

 private:
  QCoro::Task<QString> versionsSection() const;
  QCoro::Task<QString> labelsSectionFromSystem() const;

  std::shared_ptr<ProcessRunning> runner_;
  Locations locations_;
  Clock* clock_;
};

}  // namespace korvantis
