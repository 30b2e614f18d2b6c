#include "voice_control_service.h"

namespace korvantis {

QCoro::Task<> VoiceControlService::startListening() {
  setLastError(QStringLiteral("Speech recognizer is unavailable."));
  co_return;
}

void VoiceControlService::stopListening() {
  if (!isListening_) return;
  isListening_ = false;
  Q_EMIT isListeningChanged();
}

void VoiceControlService::setLastError(const QString& text) {
  if (lastError_ == text) return;
  lastError_ = text;
  Q_EMIT lastErrorChanged();
}

}  // namespace korvantis
