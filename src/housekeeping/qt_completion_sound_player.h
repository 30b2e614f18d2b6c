#pragma once
// The completion tones played through the system's audio output. A tone
// asked for while the previous one still plays is dropped; with no audio
// device nothing is heard and nothing blocks. The tones are raw PCM behind a
// WAV header (our own files), played by the audio module
// (integrations/audio_module.h), which is loaded on a worker thread when the
// first task starts (else with the first tone); without it no tone is heard.
#include "base/clock.h"
#include "housekeeping/completion_sound.h"
#include "integrations/audio_module.h"

#include <QObject>
#include <memory>

namespace korvantis {

class QtCompletionSoundPlayer final : public QObject, public CompletionSoundPlayer {
  Q_OBJECT
 public:
  // The tones' resource paths and lengths.
  static constexpr const char* kSuccessSource = "qrc:/sounds/task_done.wav";
  static constexpr const char* kFailureSource = "qrc:/sounds/task_failed.wav";
  static constexpr qint64 kSuccessMs = 300;
  static constexpr qint64 kFailureMs = 400;

  explicit QtCompletionSoundPlayer(Clock& clock = Clock::system(), QObject* parent = nullptr,
                                   AudioModuleSource module = audioModule);
  ~QtCompletionSoundPlayer() override;

  void playCompletionSound(bool success) override;
  // Loads the audio module on a worker thread, once: loading it takes the
  // sound libraries in, far longer than a frame.
  void prepare() override;
  // Number of tones started (for tests).
  int startedCount() const { return started_; }

 private:
  Clock* clock_;
  AudioModuleSource module_;
  std::unique_ptr<AudioToneOutput> output_;
  bool preparing_ = false;
  bool started_once_ = false;
  qint64 lastStartedMs_ = 0;
  qint64 lastLengthMs_ = 0;
  int started_ = 0;
};

}  // namespace korvantis
