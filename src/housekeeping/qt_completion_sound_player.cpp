#include "qt_completion_sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>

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

QtCompletionSoundPlayer::QtCompletionSoundPlayer(Clock& clock, QObject* parent)
    : QObject(parent), clock_(&clock) {}

QtCompletionSoundPlayer::~QtCompletionSoundPlayer() {
  if (sink_) sink_->stop();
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
  if (sink_) sink_->stop();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  QAudioFormat format;
  format.setSampleRate(kRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return;
  auto samples = std::make_unique<QBuffer>();
  samples->setData(toneSamples(success ? kSuccessSource : kFailureSource));
  samples->open(QIODevice::ReadOnly);
  auto sink = std::make_unique<QAudioSink>(device, format);
  sink->start(samples.get());
  sink_ = std::move(sink);
  samples_ = std::move(samples);
}

}  // namespace korvantis
