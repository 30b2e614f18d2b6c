#pragma once
// Speech recognition for voice control: captures the default audio input,
// streams it into a speech recognizer and publishes the running
// transcription. It asks for the speech and microphone permissions first and
// publishes every failure as lastError; it does not interpret what was said.
//
// The recognizer is made for "ru-RU" when there is a model for it, else for
// "en-US", on the first start that finds none, and kept. One listening
// period is one recognition: from the start until stopListening, with every
// result (partial or final) the whole transcription so far.
#include "integrations/audio_capture.h"
#include "integrations/speech_recognizer_backend.h"
#include "integrations/voice_permissions.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

class VoiceControlService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
  Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
  Q_PROPERTY(bool speechAuthorized READ speechAuthorized NOTIFY speechAuthorizedChanged)
  Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY microphoneAuthorizedChanged)
  Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
 public:
  // Buffers handed from the audio input to the recognizer, in frames.
  static constexpr int tapBufferFrames = 1024;

  // The real parts: PocketSphinx with the installed models, the default
  // audio input, and the desktop's answer to permissions (always yes).
  explicit VoiceControlService(QObject* parent = nullptr);
  VoiceControlService(std::shared_ptr<SpeechRecognizerBackend> backend, std::unique_ptr<AudioCapture> audioEngine,
                      std::shared_ptr<VoicePermissions> permissions = nullptr, QObject* parent = nullptr);
  ~VoiceControlService() override;

  // Not cleared when listening stops or starts again. Announced on every
  // change, and for the first result of each recognition even when its
  // text equals the last one (a new recognition said it again).
  const QString& transcript() const { return transcript_; }
  bool isListening() const { return isListening_; }
  bool speechAuthorized() const { return speechAuthorized_; }
  bool microphoneAuthorized() const { return microphoneAuthorized_; }
  // Cleared at each start.
  const std::optional<QString>& lastError() const { return lastError_; }

  // The locale of the recognizer, once one was made.
  const std::optional<QString>& recognizerLocale() const { return recognizerLocale_; }
  bool hasRecognitionRequest() const { return recognitionRequest_ != nullptr; }
  bool hasRecognitionTask() const { return recognitionTask_ != nullptr; }
  bool hasInputTap() const { return hasInputTap_; }
  AudioCapture& audioEngine() const { return *audioEngine_; }

  // Never fails towards the caller; the outcome shows in isListening and
  // lastError.
  QCoro::Task<> startListening();
  // Safe at any time and repeatedly.
  void stopListening();
  QCoro::Task<bool> requestSpeechPermission();
  QCoro::Task<bool> requestMicrophonePermission();
  // Asks for both in turn, publishes the answers and is true when both
  // were granted.
  QCoro::Task<bool> requestPermissions();

 Q_SIGNALS:
  void transcriptChanged();
  void isListeningChanged();
  void speechAuthorizedChanged();
  void microphoneAuthorizedChanged();
  void lastErrorChanged();
  // A new recognition began (before its audio starts).
  void recognitionStarted();

 private:
  void handleResult(quint64 recognition, const QString& text);
  void handleError(quint64 recognition, const QString& description);
  void setIsListening(bool on);
  void setLastError(std::optional<QString> text);

  QString transcript_;
  bool isListening_ = false;
  bool speechAuthorized_ = false;
  bool microphoneAuthorized_ = false;
  std::optional<QString> lastError_;
  std::shared_ptr<SpeechRecognizerBackend> backend_;
  std::unique_ptr<AudioCapture> audioEngine_;
  std::shared_ptr<VoicePermissions> permissions_;
  std::shared_ptr<SpeechAudioRequest> recognitionRequest_;
  std::unique_ptr<SpeechRecognitionTask> recognitionTask_;
  std::optional<QString> recognizerLocale_;
  bool hasInputTap_ = false;
  // Numbers the recognitions: only the latest one's reports count.
  quint64 recognition_ = 0;
  bool resultSeen_ = false;
};

}  // namespace korvantis
