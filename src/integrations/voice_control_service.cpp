/*
 * Runs speech recognition as numbered listening periods. startListening picks a locale, asks for
 * permissions, ends the previous period, then starts the recognition, the tap and the audio input
 * in that order. Audio flows from the tap into a shared request, and the backend reports back
 * through handlers that carry the recognition's number, by which outdated reports are dropped.
 * stopListening takes down whatever parts exist, so failures and the destructor use it too.
 */
#include "voice_control_service.h"

#include "integrations/pocketsphinx_backend.h"
#include "integrations/qt_audio_capture.h"
#include "model/app_language.h"

#include <QPointer>

namespace korvantis {

VoiceControlService::VoiceControlService(QObject* parent)
    : VoiceControlService(PocketSphinxBackend::makeDefault(), std::make_unique<QtAudioCapture>(),
                          std::make_shared<GrantedVoicePermissions>(), parent) {}

// The backend and the audio input must not be null; null permissions are replaced by ones that
// grant everything.
VoiceControlService::VoiceControlService(std::shared_ptr<SpeechRecognizerBackend> backend,
                                         std::unique_ptr<AudioCapture> audioEngine,
                                         std::shared_ptr<VoicePermissions> permissions, QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      audioEngine_(std::move(audioEngine)),
      permissions_(permissions ? std::move(permissions) : std::make_shared<GrantedVoicePermissions>()) {
  Q_ASSERT(backend_ && audioEngine_);
}

// Ends the capture and cancels the task while the members they work with still exist.
VoiceControlService::~VoiceControlService() { stopListening(); }

QCoro::Task<> VoiceControlService::startListening() {
  // The service may be destroyed while this coroutine is suspended, so members may be touched
  // after a co_await only once this pointer has been checked.
  QPointer<VoiceControlService> self(this);
  // 1.
  setLastError(std::nullopt);
  // 2. The recognizer: Russian when there is a model for it, else English;
  // once made, kept.
  if (!recognizerLocale_) {
    // This copy keeps the backend alive through the waits below, even if the service goes away
    // meanwhile.
    const std::shared_ptr<SpeechRecognizerBackend> backend = backend_;
    std::optional<QString> locale;
    if (co_await backend->isLocaleAvailable(QStringLiteral("ru-RU")))
      locale = QStringLiteral("ru-RU");
    else if (co_await backend->isLocaleAvailable(QStringLiteral("en-US")))
      locale = QStringLiteral("en-US");
    if (!self) co_return;
    // Another start may have set the locale during the wait; the first choice stays. With no model
    // for either language it remains empty, and the next start asks again.
    if (!recognizerLocale_) recognizerLocale_ = locale;
  }
  // 3.
  const bool granted = co_await requestPermissions();
  // A refusal needs no message here, since requestPermissions has already published one.
  if (!self || !granted) co_return;
  // 4.
  if (!recognizerLocale_ || !backend_->isAvailable(*recognizerLocale_)) {
    setLastError(QStringLiteral("Speech recognizer is unavailable."));
    co_return;
  }
  // 5.
  stopListening();
  // 6.–7. One request, one task.
  auto request = std::make_shared<SpeechAudioRequest>();
  recognitionRequest_ = request;
  // Advanced before the backend starts, so that late reports of the previous recognition no longer
  // match and this one's match from the first.
  const quint64 recognition = ++recognition_;
  resultSeen_ = false;
  SpeechRecognitionHandler handler;
  handler.result = [self, recognition](const QString& text) {
    if (self) self->handleResult(recognition, text);
  };
  handler.error = [self, recognition](const QString& description) {
    if (self) self->handleError(recognition, description);
  };
  recognitionTask_ = backend_->startRecognition(*recognizerLocale_, request, this, std::move(handler));
  Q_EMIT recognitionStarted();
  // 8.–9. One tap, feeding the request.
  if (hasInputTap_) {
    audioEngine_->removeTap();
    hasInputTap_ = false;
  }
  // The tap holds the request and not the service, because a capture may call it on a thread of
  // its own.
  audioEngine_->installTap(tapBufferFrames, [request](std::span<const int16_t> samples) { request->append(samples); });
  hasInputTap_ = true;
  // 10.
  audioEngine_->prepare();
  // The recognition and the tap already exist at this point, so a failed start has to take them
  // down again.
  if (const std::optional<QString> failure = audioEngine_->start()) {
    setLastError(bilingual(appLanguageCurrent(), QStringLiteral("Failed to start audio: ") + *failure,
                           QStringLiteral("Не удалось запустить аудио: ") + *failure));
    stopListening();
    co_return;
  }
  setIsListening(true);
}

// The input stops and the tap goes before endAudio, so that no samples are appended after the end
// of the audio. Each step checks its own part, which makes repeated calls and half-finished starts
// harmless.
void VoiceControlService::stopListening() {
  if (audioEngine_->isRunning()) audioEngine_->stop();
  if (hasInputTap_) {
    audioEngine_->removeTap();
    hasInputTap_ = false;
  }
  if (recognitionRequest_) recognitionRequest_->endAudio();
  if (recognitionTask_) {
    recognitionTask_->cancel();
    recognitionTask_.reset();
  }
  recognitionRequest_.reset();
  setIsListening(false);
}

// Only passes the answer on; unlike requestPermissions, it changes neither speechAuthorized nor
// lastError.
QCoro::Task<bool> VoiceControlService::requestSpeechPermission() {
  const std::shared_ptr<VoicePermissions> permissions = permissions_;
  co_return co_await permissions->requestSpeechRecognition();
}

QCoro::Task<bool> VoiceControlService::requestMicrophonePermission() {
  const std::shared_ptr<VoicePermissions> permissions = permissions_;
  co_return co_await permissions->requestMicrophone();
}

QCoro::Task<bool> VoiceControlService::requestPermissions() {
  QPointer<VoiceControlService> self(this);
  const std::shared_ptr<VoicePermissions> permissions = permissions_;
  // The microphone is asked for even after a refusal here, so that both properties show a current
  // answer.
  const bool speech = co_await permissions->requestSpeechRecognition();
  const bool microphone = co_await permissions->requestMicrophone();
  if (!self) co_return false;
  if (speechAuthorized_ != speech) {
    speechAuthorized_ = speech;
    Q_EMIT speechAuthorizedChanged();
  }
  if (microphoneAuthorized_ != microphone) {
    microphoneAuthorized_ = microphone;
    Q_EMIT microphoneAuthorizedChanged();
  }
  if (!speech || !microphone)
    setLastError(bilingual(appLanguageCurrent(),
                           QStringLiteral("Microphone and speech recognition permissions are required."),
                           QStringLiteral("Для голоса нужны права на микрофон и распознавание речи.")));
  co_return speech && microphone;
}

void VoiceControlService::handleResult(quint64 recognition, const QString& text) {
  // A result of a recognition that a newer one replaced is dropped; the
  // latest one's results count even after stopListening.
  if (recognition != recognition_) return;
  const bool first = !resultSeen_;
  resultSeen_ = true;
  if (!first && text == transcript_) return;
  transcript_ = text;
  Q_EMIT transcriptChanged();
}

void VoiceControlService::handleError(quint64 recognition, const QString& description) {
  if (recognition != recognition_) return;
  // Published before listening ends, so a listener to isListeningChanged already finds the reason
  // in lastError.
  setLastError(description);
  stopListening();
}

void VoiceControlService::setIsListening(bool on) {
  if (isListening_ == on) return;
  isListening_ = on;
  Q_EMIT isListeningChanged();
}

void VoiceControlService::setLastError(std::optional<QString> text) {
  if (lastError_ == text) return;
  lastError_ = std::move(text);
  Q_EMIT lastErrorChanged();
}

}  // namespace korvantis
