#pragma once
// The completion tones played through the system's audio output. A tone
// asked for while the previous one still plays is dropped; with no audio
// device nothing is heard and nothing blocks.
#include "base/clock.h"
#include "housekeeping/completion_sound.h"

#include <QObject>
#include <memory>

class QSoundEffect;

namespace korvantis {

class QtCompletionSoundPlayer final : public QObject, public CompletionSoundPlayer {
  Q_OBJECT
 public:
  // The tones' resource paths and lengths.
  static constexpr const char* kSuccessSource = "qrc:/sounds/task_done.wav";
  static constexpr const char* kFailureSource = "qrc:/sounds/task_failed.wav";
  static constexpr qint64 kSuccessMs = 300;
  static constexpr qint64 kFailureMs = 400;

  explicit QtCompletionSoundPlayer(Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~QtCompletionSoundPlayer() override;

  void playCompletionSound(bool success) override;
  // Number of tones started (for tests).
  int startedCount() const { return started_; }

 private:
  Clock* clock_;
  std::unique_ptr<QSoundEffect> success_;
  std::unique_ptr<QSoundEffect> failure_;
  QSoundEffect* last_ = nullptr;
  qint64 lastStartedMs_ = 0;
  qint64 lastLengthMs_ = 0;
  int started_ = 0;
};

}  // namespace korvantis
