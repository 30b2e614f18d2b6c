// The diagnostics export and its chat notice.
#include "app_view_model.h"

#include <QPointer>

namespace korvantis {

// Copies the state into a snapshot before suspending, so the report shows the moment of the
// request and does not include the notice posted at the end.
QCoro::Task<> AppViewModel::exportDiagnostics() {
  // The flag stays set across the co_await, so a second call made meanwhile returns here without a
  // report or a notice.
  if (isExportingDiagnostics_) co_return;
  setIsExportingDiagnostics(true);
  setLastDiagnosticsError(std::nullopt);
  DiagnosticsSnapshot snapshot;
  snapshot.selectedAgentName = agentVM_->selectedAgent() ? agentVM_->selectedAgent()->name : QString();
  snapshot.autoRoute = agentVM_->autoRoute();
  snapshot.useTestChat = useTestChat_;
  snapshot.statuses = agentVM_->statuses();
  snapshot.taskQueue = taskQueue_;
  snapshot.messages = chat_->messages();
  // The view model may be destroyed while the export is awaited; no member may be touched after
  // resuming until this pointer is checked.
  QPointer<AppViewModel> self(this);
  const DiagnosticsService::ExportResult result =
      co_await diagnosticsService_->exportReport(std::move(snapshot));
  if (!self) co_return;
  QString text;
  if (result.ok()) {
    setLastDiagnosticsExportPath(result.path);
    text = bilingual(appLanguage_, QStringLiteral("Report saved"), QStringLiteral("Отчет сохранен")) +
           QStringLiteral(": ") + result.path;
  } else {
    setLastDiagnosticsError(result.error);
    text = bilingual(appLanguage_, QStringLiteral("Failed to save report"),
                     QStringLiteral("Не удалось сохранить отчет")) +
           QStringLiteral(": ") + result.error;
  }
  postSystemMessage(bilingual(appLanguage_, QStringLiteral("Diagnostics"), QStringLiteral("Диагностика")), text);
  // Reached on success and on failure alike, which lets the next export start.
  setIsExportingDiagnostics(false);
}

}  // namespace korvantis
