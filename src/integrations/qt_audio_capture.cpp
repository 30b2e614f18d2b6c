#include "qt_audio_capture.h"

#include "integrations/audio_converter.h"
#include "model/app_language.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <mutex>
#include <vector>

namespace korvantis {

struct QtAudioCapture::TapSlot {
  std::mutex mutex;
  Tap tap;
  int bufferFrames = 1024;
};

namespace {

QString text(const char* english, const char* russian) {
  return bilingual(appLanguageCurrent(), QString::fromUtf8(english), QString::fromUtf8(russian));
}

std::optional<AudioFormat> audioFormatOf(const QAudioFormat& format) {
  AudioFormat out;
  out.sampleRate = format.sampleRate();
  out.channelCount = format.channelCount();
  switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: out.sampleFormat = AudioSampleFormat::uint8; break;
    case QAudioFormat::Int16: out.sampleFormat = AudioSampleFormat::int16; break;
    case QAudioFormat::Int32: out.sampleFormat = AudioSampleFormat::int32; break;
    case QAudioFormat::Float: out.sampleFormat = AudioSampleFormat::float32; break;
    default: return std::nullopt;
  }
  if (!out.isValid()) return std::nullopt;
  return out;
}

QString describe(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError:
      return text("The audio input device cannot be opened.", "Не удалось открыть устройство ввода звука.");
    case QAudio::IOError:
      return text("The audio input device cannot be read.", "Не удалось читать с устройства ввода звука.");
    case QAudio::UnderrunError:
    case QAudio::FatalError:
    default:
      return text("The audio input device failed.", "Устройство ввода звука дало сбой.");
  }
}

}  // namespace

// Lives on the capture thread and owns the audio source there.
class QtAudioCapture::Worker : public QObject {
 public:
  explicit Worker(std::shared_ptr<TapSlot> tap) : tap_(std::move(tap)) {}

  std::optional<QString> start() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
      return text("No audio input device was found.", "Не найдено устройство ввода звука.");
    const QAudioFormat format = device.preferredFormat();
    const std::optional<AudioFormat> ours = audioFormatOf(format);
    if (!ours)
      return text("The audio input's sample format is not supported.",
                  "Формат звука устройства ввода не поддерживается.");
    converter_.emplace(*ours);
    source_ = new QAudioSource(device, format, this);
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
      const QString reason = describe(source_->error());
      finish();
      return reason;
    }
    connect(io_, &QIODevice::readyRead, this, &Worker::read);
    return std::nullopt;
  }

  void finish() {
    if (source_) {
      source_->stop();
      delete source_;
    }
    source_ = nullptr;
    io_ = nullptr;
    pending_.clear();
  }

 private:
  void read() {
    if (!io_) return;
    pending_.append(io_->readAll());
    std::lock_guard lock(tap_->mutex);
    const qsizetype bufferBytes =
        qsizetype(std::max(1, tap_->bufferFrames)) * converter_->inputFormat().bytesPerFrame();
    qsizetype at = 0;
    for (; pending_.size() - at >= bufferBytes; at += bufferBytes) {
      converted_.clear();
      converter_->convert(QByteArrayView(pending_.constData() + at, bufferBytes), converted_);
      if (tap_->tap) tap_->tap(std::span<const int16_t>(converted_.data(), converted_.size()));
    }
    pending_.remove(0, at);
  }

  std::shared_ptr<TapSlot> tap_;
  QAudioSource* source_ = nullptr;
  QIODevice* io_ = nullptr;
  std::optional<AudioConverter> converter_;
  QByteArray pending_;
  std::vector<int16_t> converted_;
};

QtAudioCapture::QtAudioCapture() : tap_(std::make_shared<TapSlot>()) {}

QtAudioCapture::~QtAudioCapture() { stop(); }

void QtAudioCapture::installTap(int bufferFrames, Tap tap) {
  std::lock_guard lock(tap_->mutex);
  tap_->bufferFrames = std::max(1, bufferFrames);
  tap_->tap = std::move(tap);
}

void QtAudioCapture::removeTap() {
  std::lock_guard lock(tap_->mutex);
  tap_->tap = nullptr;
}

std::optional<QString> QtAudioCapture::start() {
  if (running_) return std::nullopt;
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("audio capture"));
  worker_ = new Worker(tap_);
  worker_->moveToThread(thread_.get());
  thread_->start();
  std::optional<QString> failure;
  QMetaObject::invokeMethod(
      worker_, [this, &failure] { failure = worker_->start(); }, Qt::BlockingQueuedConnection);
  if (failure) {
    stop();
    running_ = false;
    return failure;
  }
  running_ = true;
  return std::nullopt;
}

void QtAudioCapture::stop() {
  if (!thread_) return;
  Worker* worker = worker_;
  QMetaObject::invokeMethod(worker, [worker] { worker->finish(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete worker_;
  worker_ = nullptr;
  thread_.reset();
  running_ = false;
}

}  // namespace korvantis
