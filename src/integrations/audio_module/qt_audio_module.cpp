// The audio module: the completion tones' output and voice input's capture,
// both through Qt Multimedia, which only this module links.
#include "integrations/audio_converter.h"
#include "integrations/audio_module.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <mutex>
#include <optional>
#include <vector>

namespace korvantis {

namespace {

// ------------------------------------------------------------------ tones

// The tones are raw PCM written straight to an audio sink.
class QtToneOutput final : public AudioToneOutput {
 public:
  // Members are destroyed in reverse order, so samples_ goes before sink_. Stopping the sink here
  // ends its reading before its buffer is freed.
  ~QtToneOutput() override {
    if (sink_) sink_->stop();
  }

  void play(const QByteArray& samples, int sampleRate) override {
    if (sink_) sink_->stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return;
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // An earlier tone has already been stopped here, so an early return leaves silence, with the
    // old sink and buffer kept until the next successful play.
    if (!device.isFormatSupported(format)) return;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(samples);
    buffer->open(QIODevice::ReadOnly);
    auto sink = std::make_unique<QAudioSink>(device, format);
    sink->start(buffer.get());
    // The old sink is replaced first, while samples_ still holds the buffer it was started on. In
    // the other order that buffer would be freed under a sink that still points to it.
    sink_ = std::move(sink);
    samples_ = std::move(buffer);
  }

 private:
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<QBuffer> samples_;
};

// ------------------------------------------------------------------ capture

using Failure = AudioInputStream::Failure;

// Shared by QtInputStream, whose callers set the tap, and CaptureWorker, which reads it on the
// capture thread. The mutex guards both the tap and the buffer size.
struct TapSlot {
  std::mutex mutex;
  AudioCapture::Tap tap;
  int bufferFrames = 1024;
};

// Gives nothing for a sample format the converter has no case for, or for a rate or channel count
// outside AudioFormat::isValid(), because AudioConverter requires a valid format.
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

Failure failureOf(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError: return Failure::openError;
    case QAudio::IOError: return Failure::ioError;
    default: return Failure::failed;
  }
}

// Lives on the capture thread and owns the audio source there: QAudioSource
// on the default input device, in that device's preferred format; its
// buffers are converted there and handed to the tap.
class CaptureWorker : public QObject {
 public:
  explicit CaptureWorker(std::shared_ptr<TapSlot> tap) : tap_(std::move(tap)) {}

  // QtInputStream runs this on the capture thread, so the source is created on the thread where
  // read() later runs. Each start builds a new converter, so no filter state carries over from an
  // earlier stream.
  Failure start() {
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return Failure::noDevice;
    const QAudioFormat format = device.preferredFormat();
    const std::optional<AudioFormat> ours = audioFormatOf(format);
    if (!ours) return Failure::unsupportedFormat;
    converter_.emplace(*ours);
    source_ = new QAudioSource(device, format, this);
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
      // The error has to be read before finish(), which deletes the source.
      const Failure failure = failureOf(source_->error());
      finish();
      return failure;
    }
    connect(io_, &QIODevice::readyRead, this, &CaptureWorker::read);
    return Failure::none;
  }

  // May run twice, as after a failed start, when stop() calls it again; the null check makes the
  // second run harmless. The device in io_ belongs to the source, so both pointers are cleared
  // together.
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
  // Cuts the incoming bytes into buffers of exactly bufferFrames frames and keeps the remainder
  // for the next call. With 1024 frames of 16-bit stereo a buffer is 4096 bytes, so 10000 pending
  // bytes give two tap calls and leave 1808 bytes.
  void read() {
    if (!io_) return;
    pending_.append(io_->readAll());
    // Held while the tap runs, so once removeTap() returns no call to the old tap is in progress
    // or can follow. For the same reason the tap must not install or remove a tap itself: the
    // mutex is not recursive.
    std::lock_guard lock(tap_->mutex);
    const qsizetype bufferBytes =
        qsizetype(std::max(1, tap_->bufferFrames)) * converter_->inputFormat().bytesPerFrame();
    qsizetype at = 0;
    for (; pending_.size() - at >= bufferBytes; at += bufferBytes) {
      // convert() appends, so the previous buffer's samples are cleared first; the vector is
      // reused from buffer to buffer.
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

class QtInputStream final : public AudioInputStream {
 public:
  QtInputStream() : tap_(std::make_shared<TapSlot>()) {}
  ~QtInputStream() override { stop(); }

  void installTap(int bufferFrames, AudioCapture::Tap tap) override {
    std::lock_guard lock(tap_->mutex);
    tap_->bufferFrames = std::max(1, bufferFrames);
    tap_->tap = std::move(tap);
  }

  void removeTap() override {
    std::lock_guard lock(tap_->mutex);
    tap_->tap = nullptr;
  }

  // Does nothing when capture already runs. Otherwise it starts the thread, has the worker open
  // the device there and waits for the outcome.
  Failure start() override {
    if (thread_) return Failure::none;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("audio capture"));
    worker_ = new CaptureWorker(tap_);
    worker_->moveToThread(thread_.get());
    thread_->start();
    Failure failure = Failure::none;
    CaptureWorker* worker = worker_;
    // The blocking call is what lets the lambda write to the local variable by reference. It needs
    // the thread's event loop running, and would deadlock if made from the capture thread itself.
    QMetaObject::invokeMethod(worker, [worker, &failure] { failure = worker->start(); }, Qt::BlockingQueuedConnection);
    // Taking the thread down again leaves thread_ empty, so a later start() tries afresh.
    if (failure != Failure::none) stop();
    return failure;
  }

  // The order matters: the source is deleted on its own thread while the event loop still runs,
  // then the loop ends, and only after wait() is the worker deleted from here. It must not be
  // called from the tap, which runs on the thread being waited for.
  void stop() override {
    if (!thread_) return;
    CaptureWorker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->finish(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    worker_ = nullptr;
    thread_.reset();
  }

 private:
  std::shared_ptr<TapSlot> tap_;
  std::unique_ptr<QThread> thread_;
  CaptureWorker* worker_ = nullptr;
};

std::unique_ptr<AudioToneOutput> makeToneOutput() { return std::make_unique<QtToneOutput>(); }
std::unique_ptr<AudioInputStream> makeInputStream() { return std::make_unique<QtInputStream>(); }

}  // namespace

}  // namespace korvantis

// C linkage keeps the exported name unmangled, so it must match kAudioModuleEntry, the text the
// loader looks up.
extern "C" Q_DECL_EXPORT const korvantis::AudioModule* korvantis_audio_module() {
  static const korvantis::AudioModule module{korvantis::kAudioModuleVersion, &korvantis::makeToneOutput,
                                             &korvantis::makeInputStream};
  return &module;
}
