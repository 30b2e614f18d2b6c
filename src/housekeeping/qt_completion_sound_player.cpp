#include "qt_completion_sound_player.h"

#include "base/background_pool.h"

#include <QFile>
#include <QThreadPool>

namespace korvantis {

namespace {

constexpr int kRate = 22050;
constexpr qsizetype kWavHeaderSize = 44;  // the canonical header our tones have

QByteArray toneSamples(const char* source) {
  QFile file(QString::fromLatin1(source).mid(3));  // "qrc:/…" → ":/…"
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll().mid(kWavHeaderSize);
}

}  // namespace

QtCompletionSoundPlayer::QtCompletionSoundPlayer(Clock& clock, QObject* parent, AudioModuleSource module)
    : QObject(parent), clock_(&clock), module_(std::move(module)) {}

QtCompletionSoundPlayer::~QtCompletionSoundPlayer() = default;

void QtCompletionSoundPlayer::prepare() {
  if (preparing_ || output_ || !module_) return;
  preparing_ = true;
  // The module source loads once (a tone asked for meanwhile waits for that
  // load to end); the output itself is made on this thread, with the tone.
  backgroundPool().start([module = module_] { module(); });
}

void QtCompletionSoundPlayer::playCompletionSound(bool success) {
  // "Still playing": the tone's own length has not passed since it was
  // started. Timed on the clock rather than asked of the device, which
  // without a sound output may never report the end.
  if (started_once_ && clock_->monotonicMs() - lastStartedMs_ < lastLengthMs_) return;
  started_once_ = true;
  lastStartedMs_ = clock_->monotonicMs();
  lastLengthMs_ = success ? kSuccessMs : kFailureMs;
  ++started_;
  if (!output_) {
    const AudioModule* module = module_ ? module_() : nullptr;
    if (!module) return;
    output_ = module->makeToneOutput();
  }
  output_->play(toneSamples(success ? kSuccessSource : kFailureSource), kRate);
}

}  // namespace korvantis
