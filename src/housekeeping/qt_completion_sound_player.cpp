#include "qt_completion_sound_player.h"

#include <QSoundEffect>
#include <QUrl>

namespace korvantis {

QtCompletionSoundPlayer::QtCompletionSoundPlayer(Clock& clock, QObject* parent)
    : QObject(parent),
      clock_(&clock),
      success_(std::make_unique<QSoundEffect>()),
      failure_(std::make_unique<QSoundEffect>()) {
  // Loading happens in the background; the first tone may start late.
  success_->setSource(QUrl(QString::fromLatin1(kSuccessSource)));
  failure_->setSource(QUrl(QString::fromLatin1(kFailureSource)));
}

QtCompletionSoundPlayer::~QtCompletionSoundPlayer() = default;

void QtCompletionSoundPlayer::playCompletionSound(bool success) {
  // "Still playing": the effect says so, or its length has not passed since
  // it was started (a tone waiting for its data or its device counts too).
  if (last_ && (last_->isPlaying() || clock_->monotonicMs() - lastStartedMs_ < lastLengthMs_)) return;
  QSoundEffect* effect = success ? success_.get() : failure_.get();
  last_ = effect;
  lastStartedMs_ = clock_->monotonicMs();
  lastLengthMs_ = success ? kSuccessMs : kFailureMs;
  ++started_;
  if (effect->status() == QSoundEffect::Error) return;
  effect->play();
}

}  // namespace korvantis
