#pragma once
// The speech layer under voice control. A backend recognizes speech for a
// locale ("ru-RU", "en-US"); one recognition reads the 16 kHz mono 16-bit
// audio of a request, which the audio tap fills on the capture thread, and
// reports the best transcription so far, an error, or its end. Reports are
// delivered on the thread of the context object handed in (the main thread)
// and dropped once that object is gone.
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace korvantis {

// The audio of one recognition, fed buffer after buffer. Thread-safe.
class SpeechAudioRequest {
 public:
  enum class Next { audio, ended, interrupted, timedOut };

  // Feeding side (the audio tap).
  void append(std::span<const int16_t> samples);
  // No more audio follows; what was appended is still recognized.
  void endAudio();
  bool isEnded() const;
  qint64 samplesAppended() const;
  // Appended samples that the recognizer has not taken yet.
  qint64 pendingSamples() const;

  // Reading side (the recognizer). Waits until audio is there, the audio
  // ended or the reader was interrupted, at most until `deadline`; moves
  // every pending sample into `out` (replacing its content).
  Next take(std::vector<int16_t>& out,
            std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // Wakes the reader for good: every later take() answers `interrupted`.
  void interrupt();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int16_t> pending_;
  qint64 appended_ = 0;
  bool ended_ = false;
  bool interrupted_ = false;
};

// What a recognition reports; each call comes on the context's thread.
struct SpeechRecognitionHandler {
  // The best transcription of the whole recognition so far (partial and
  // final alike).
  std::function<void(const QString& text)> result;
  // The recognition failed; nothing follows.
  std::function<void(const QString& description)> error;
  // The audio ended and everything it held was reported.
  std::function<void()> ended;
};

// A running recognition.
class SpeechRecognitionTask {
 public:
  virtual ~SpeechRecognitionTask() = default;
  // Ends the recognition at once; nothing is reported after it returns
  // except what was already on its way. Destroying the task cancels it.
  virtual void cancel() = 0;
};

class SpeechRecognizerBackend {
 public:
  virtual ~SpeechRecognizerBackend() = default;
  // Whether a recognizer for the locale can be had: loads what it needs on
  // the first ask (off the main thread) and keeps it. A locale that failed
  // is tried again at the next ask.
  virtual QCoro::Task<bool> isLocaleAvailable(QString locale) = 0;
  // Whether the recognizer of a locale that was available can recognize now.
  virtual bool isAvailable(const QString& locale) const = 0;
  // Starts recognizing the request's audio with the locale's recognizer
  // (which must be available).
  virtual std::unique_ptr<SpeechRecognitionTask> startRecognition(
      const QString& locale, std::shared_ptr<SpeechAudioRequest> request, QObject* context,
      SpeechRecognitionHandler handler) = 0;
};

}  // namespace korvantis
