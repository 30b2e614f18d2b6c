// Voice control and the periodic status checks of the agents.
#include "app_view_model.h"

#include <QCoroFuture>
#include <QPointer>

namespace korvantis {

QCoro::Task<> AppViewModel::toggleVoiceControl() {
  if (voiceService_->isListening()) {
    voiceService_->stopListening();
    co_return;
  }
  co_await startVoiceListening();
}

void AppViewModel::observeVoiceTranscript() {
  // The current transcript is delivered once on subscribing, then every
  // change.
  handleVoiceTranscript(voiceService_->transcript());
  cancellables_.push_back(
      connect(voiceService_.get(), &VoiceControlService::transcriptChanged, this,
              [this] { handleVoiceTranscript(voiceService_->transcript()); }));
  // Each recognition may run one spoken command of its own.
  cancellables_.push_back(connect(voiceService_.get(), &VoiceControlService::recognitionStarted, this, [this] {
    lastHandledVoiceCommand.clear();
    voiceCommandRanInRecognition = false;
  }));
}

void AppViewModel::startStatusPolling() {
  if (statusPollingTask) statusPollingTask->cancel();
  CancelToken token;
  statusPollingTask = token;
  runStatusPolling(token);
}

QCoro::Task<> AppViewModel::refreshAgentStatuses() {
  QPointer<AppViewModel> self(this);
  QHash<QString, AgentRuntimeStatus> statuses =
      co_await statusService_->refresh(agentVM_->localAgents());
  if (self) applyAgentStatuses(std::move(statuses));
}

QCoro::Task<> AppViewModel::runStatusPolling(CancelToken token) {
  // The loop refers to the view model only through this pointer, looked up
  // anew at every step, and ends when the token is cancelled.
  QPointer<AppViewModel> self(this);
  Clock* clock = clock_;
  if (self) co_await self->refreshAgentStatuses();
  while (!token.isCancelled()) {
    if (!self) co_return;  // the clock belongs to the view model's owner
    if (!co_await sleepFor(*clock, statusPollingIntervalMs, token)) co_return;
    if (self) co_await self->refreshAgentStatuses();
    if (self) co_await self->refreshApiAgentStatuses();
  }
}

void AppViewModel::startVoiceIfRequested() {
  if (environmentValue("DRELVANTO_AUTO_START_VOICE") != QByteArray("1")) return;
  QPointer<AppViewModel> self(this);
  QMetaObject::invokeMethod(
      this, [self] { if (self) self->startVoiceTask(); }, Qt::QueuedConnection);
}

QCoro::Task<> AppViewModel::startVoiceTask() { co_await startVoiceListening(); }

}  // namespace korvantis
