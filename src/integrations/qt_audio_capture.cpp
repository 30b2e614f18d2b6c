/*
 * Captures live audio from the input stream that the audio module makes, and turns its failures
 * into text in the app's language. A tap installed before the first successful module lookup waits
 * in tap_ and bufferFrames_; start() makes the stream once and passes both on, and from then on
 * installTap and removeTap reach the stream directly. running_ changes only in start() and stop().
 */
#include "qt_audio_capture.h"

#include "model/app_language.h"

namespace korvantis {

namespace {

QString text(const char* english, const char* russian) {
  return bilingual(appLanguageCurrent(), QString::fromUtf8(english), QString::fromUtf8(russian));
}

// start() handles none before it calls this, so that case only completes the switch.
QString describe(AudioInputStream::Failure failure) {
  using Failure = AudioInputStream::Failure;
  switch (failure) {
    case Failure::noDevice:
      return text("No audio input device was found.", "Не найдено устройство ввода звука.");
    case Failure::unsupportedFormat:
      return text("The audio input's sample format is not supported.",
                  "Формат звука устройства ввода не поддерживается.");
    case Failure::openError:
      return text("The audio input device cannot be opened.", "Не удалось открыть устройство ввода звука.");
    case Failure::ioError:
      return text("The audio input device cannot be read.", "Не удалось читать с устройства ввода звука.");
    case Failure::none:
    case Failure::failed:
    default:
      return text("The audio input device failed.", "Устройство ввода звука дало сбой.");
  }
}

}  // namespace

QtAudioCapture::QtAudioCapture(AudioModuleSource module) : module_(std::move(module)) {}

QtAudioCapture::~QtAudioCapture() { stop(); }

void QtAudioCapture::installTap(int bufferFrames, Tap tap) {
  if (stream_) {
    stream_->installTap(bufferFrames, std::move(tap));
    return;
  }
  // A request for 0 or fewer frames is kept as 1.
  bufferFrames_ = std::max(1, bufferFrames);
  tap_ = std::move(tap);
}

void QtAudioCapture::removeTap() {
  if (stream_) stream_->removeTap();
  tap_ = nullptr;
}

std::optional<QString> QtAudioCapture::start() {
  if (running_) return std::nullopt;
  if (!stream_) {
    const AudioModule* module = module_ ? module_() : nullptr;
    if (!module)
      return text("The audio module could not be loaded, so there is no audio input.",
                  "Не удалось загрузить звуковой модуль, поэтому ввода звука нет.");
    stream_ = module->makeInputStream();
    stream_->installTap(bufferFrames_, std::move(tap_));
    // The stream holds the tap now; a leftover here would be a second, stale copy.
    tap_ = nullptr;
  }
  // After a failure the stream stays with its tap, so the next start() tries the same stream
  // again.
  if (const AudioInputStream::Failure failure = stream_->start(); failure != AudioInputStream::Failure::none)
    return describe(failure);
  running_ = true;
  return std::nullopt;
}

void QtAudioCapture::stop() {
  if (stream_) stream_->stop();
  running_ = false;
}

}  // namespace korvantis
