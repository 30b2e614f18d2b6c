#pragma once
// Stand-ins for the parts under voice control: a recognizer whose results the
// test hands in, an audio input that the test feeds, and permission answers
// that the test chooses. Each records what the service did with it.
#include "integrations/audio_capture.h"
#include "integrations/speech_recognizer_backend.h"
#include "integrations/voice_control_service.h"
#include "integrations/voice_permissions.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <vector>

namespace korvantis::test {

class FakeSpeechBackend final : public SpeechRecognizerBackend {
 public:
  struct Recognition {
    QString locale;
    std::shared_ptr<SpeechAudioRequest> request;
    QPointer<QObject> context;
    SpeechRecognitionHandler handler;
    bool cancelled = false;
    bool alive = true;
  };

  QSet<QString> locales;                  // the locales that have a recognizer
  QStringList asked;                      // every isLocaleAvailable, in order
  bool availableNow = true;               // what isAvailable answers for a known locale
  std::vector<std::shared_ptr<Recognition>> recognitions;

  QCoro::Task<bool> isLocaleAvailable(QString locale) override {
    asked.append(locale);
    co_return locales.contains(locale);
  }
  bool isAvailable(const QString& locale) const override { return availableNow && locales.contains(locale); }
  std::unique_ptr<SpeechRecognitionTask> startRecognition(const QString& locale,
                                                          std::shared_ptr<SpeechAudioRequest> request,
                                                          QObject* context,
                                                          SpeechRecognitionHandler handler) override {
    auto recognition = std::make_shared<Recognition>();
    recognition->locale = locale;
    recognition->request = std::move(request);
    recognition->context = context;
    recognition->handler = std::move(handler);
    recognitions.push_back(recognition);
    return std::make_unique<Task>(recognition);
  }

  // Recognitions whose task still exists.
  int liveTasks() const {
    int n = 0;
    for (const auto& r : recognitions) n += r->alive ? 1 : 0;
    return n;
  }
  const std::shared_ptr<Recognition>& latest() const { return recognitions.back(); }

  // Hands a result (or an error) of the latest recognition to the main
  // thread, as the real one does; the caller lets the event loop run.
  void postResult(const QString& text) { post(latest(), [text](const SpeechRecognitionHandler& h) { h.result(text); }); }
  void postError(const QString& text) { post(latest(), [text](const SpeechRecognitionHandler& h) { h.error(text); }); }
  static void post(const std::shared_ptr<Recognition>& r, std::function<void(const SpeechRecognitionHandler&)> call) {
    if (!r->context) return;
    SpeechRecognitionHandler handler = r->handler;
    QMetaObject::invokeMethod(r->context, [handler, call] { call(handler); }, Qt::QueuedConnection);
  }

 private:
  class Task final : public SpeechRecognitionTask {
   public:
    explicit Task(std::shared_ptr<Recognition> r) : r_(std::move(r)) {}
    ~Task() override { r_->alive = false; }
    void cancel() override { r_->cancelled = true; }

   private:
    std::shared_ptr<Recognition> r_;
  };
};

class FakeAudioCapture final : public AudioCapture {
 public:
  struct Log {
    int taps = 0;           // installed now
    int installs = 0;
    int removals = 0;
    int prepares = 0;
    int starts = 0;
    int stops = 0;
    int bufferFrames = 0;
    std::optional<QString> startFailure;  // what the next starts answer
  };
  // Shared so that a test keeps it after handing the capture to a service.
  std::shared_ptr<Log> log = std::make_shared<Log>();

  bool isRunning() const override { return running_; }
  void installTap(int bufferFrames, Tap tap) override {
    ++log->installs;
    log->taps = 1;
    log->bufferFrames = bufferFrames;
    tap_ = std::move(tap);
  }
  void removeTap() override {
    ++log->removals;
    log->taps = 0;
    tap_ = nullptr;
  }
  void prepare() override { ++log->prepares; }
  std::optional<QString> start() override {
    ++log->starts;
    if (log->startFailure) return log->startFailure;
    running_ = true;
    return std::nullopt;
  }
  void stop() override {
    ++log->stops;
    running_ = false;
  }
  // What the input "hears" while running.
  void feed(std::span<const int16_t> samples) {
    if (running_ && tap_) tap_(samples);
  }

 private:
  bool running_ = false;
  Tap tap_;
};

class FakeVoicePermissions final : public VoicePermissions {
 public:
  bool speech = true;
  bool microphone = true;
  QStringList asked;
  QCoro::Task<bool> requestSpeechRecognition() override {
    asked.append(QStringLiteral("speech"));
    co_return speech;
  }
  QCoro::Task<bool> requestMicrophone() override {
    asked.append(QStringLiteral("microphone"));
    co_return microphone;
  }
};

// A voice control service over the three stand-ins, which stay reachable.
struct FakeVoice {
  std::shared_ptr<FakeSpeechBackend> backend = std::make_shared<FakeSpeechBackend>();
  std::shared_ptr<FakeVoicePermissions> permissions = std::make_shared<FakeVoicePermissions>();
  FakeAudioCapture* capture = nullptr;  // owned by the service
  std::shared_ptr<FakeAudioCapture::Log> audio;

  FakeVoice() { backend->locales = {QStringLiteral("en-US")}; }

  std::unique_ptr<VoiceControlService> makeService() {
    auto input = std::make_unique<FakeAudioCapture>();
    capture = input.get();
    audio = input->log;
    return std::make_unique<VoiceControlService>(backend, std::move(input), permissions);
  }
};

}  // namespace korvantis::test
