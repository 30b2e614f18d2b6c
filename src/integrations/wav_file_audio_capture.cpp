/*
 * Reads and writes WAVE data and plays a file in place of a live audio input. start() loads the
 * whole file on the caller's thread, then a worker thread runs play(), which converts the data
 * piece by piece and hands it to the tap. The mutex guards what both threads share: the tap, the
 * buffer size and the playing state. A capture whose file has played out still counts as running
 * until stop() joins the worker.
 */
#include "wav_file_audio_capture.h"

#include "model/app_language.h"

#include <QFile>
#include <QtEndian>
#include <chrono>
#include <cstring>

namespace korvantis {

namespace {

quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }

bool fail(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

std::optional<WavAudio> readWavFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail(error, file.errorString());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  // The length field in bytes 4 to 7 is not compared with the real size.
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
    fail(error, QStringLiteral("not a WAVE file"));
    return std::nullopt;
  }
  std::optional<AudioFormat> format;
  // Walks the chunks, each with a four-byte id and a four-byte size before its body. Unknown
  // chunks are skipped, and the first data chunk after a format ends the walk.
  for (qsizetype at = 12; at + 8 <= bytes.size();) {
    const QByteArray id = bytes.mid(at, 4);
    const qsizetype size = u32(bytes.constData() + at + 4);
    const qsizetype body = at + 8;
    // A data size past the end (a recording cut short) means what is there.
    const qsizetype available = std::min(size, bytes.size() - body);
    if (id == "fmt ") {
      if (available < 16) break;
      const char* f = bytes.constData() + body;
      quint16 tag = u16(f);
      const int channels = u16(f + 2);
      const int rate = int(u32(f + 4));
      const int bits = u16(f + 14);
      if (tag == 0xFFFE && available >= 26) tag = u16(f + 24);  // the sub-format's leading bytes
      AudioFormat candidate{rate, channels, AudioSampleFormat::int16};
      // Only these four pairs of tag and width are accepted; 24-bit integer samples, for example,
      // end in the error below.
      if (tag == 1 && bits == 8) candidate.sampleFormat = AudioSampleFormat::uint8;
      else if (tag == 1 && bits == 16) candidate.sampleFormat = AudioSampleFormat::int16;
      else if (tag == 1 && bits == 32) candidate.sampleFormat = AudioSampleFormat::int32;
      else if (tag == 3 && bits == 32) candidate.sampleFormat = AudioSampleFormat::float32;
      else {
        fail(error, QStringLiteral("unsupported sample format %1 with %2 bits").arg(tag).arg(bits));
        return std::nullopt;
      }
      if (!candidate.isValid()) {
        fail(error, QStringLiteral("unsupported rate or channel count"));
        return std::nullopt;
      }
      format = candidate;
    } else if (id == "data") {
      // Without a format the frame size is unknown, so a data chunk that comes first cannot be
      // read.
      if (!format) break;
      // Cuts off an incomplete last frame: with 4-byte frames, 1003 available bytes become 1000.
      const qsizetype whole = available - available % format->bytesPerFrame();
      return WavAudio{*format, bytes.mid(body, whole)};
    }
    // Chunk bodies are padded to an even length that the size field leaves out: after a size of 5,
    // the next chunk starts 6 bytes on.
    at = body + size + (size & 1);
  }
  fail(error, format ? QStringLiteral("no data chunk") : QStringLiteral("no format chunk"));
  return std::nullopt;
}

// Samples of several channels are expected interleaved, and the span counts all of them. Two mono
// samples give 4 data bytes, a RIFF size of 36 + 4 = 40 and a file of 48 bytes.
QByteArray wavFileBytes(std::span<const int16_t> samples, int sampleRate, int channelCount) {
  const quint32 dataSize = quint32(samples.size() * sizeof(int16_t));
  QByteArray out(44, '\0');
  char* h = out.data();
  auto put16 = [](char* p, quint16 v) { qToLittleEndian(v, p); };
  auto put32 = [](char* p, quint32 v) { qToLittleEndian(v, p); };
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + dataSize);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, quint16(channelCount));
  put32(h + 24, quint32(sampleRate));
  put32(h + 28, quint32(sampleRate * channelCount * 2));
  put16(h + 32, quint16(channelCount * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataSize);
  for (int16_t s : samples) {
    char le[2];
    qToLittleEndian(s, le);
    out.append(le, 2);
  }
  return out;
}

WavFileAudioCapture::WavFileAudioCapture(QString path, bool realTime)
    : path_(std::move(path)), realTime_(realTime) {}

// A std::thread destroyed while still joinable ends the program, so the worker is joined first.
WavFileAudioCapture::~WavFileAudioCapture() { stop(); }

void WavFileAudioCapture::installTap(int bufferFrames, Tap tap) {
  std::lock_guard lock(mutex_);
  // A size of 0 would keep play() from ever advancing through the data.
  bufferFrames_ = std::max(1, bufferFrames);
  tap_ = std::move(tap);
}

// play() calls the tap under the same mutex, so once this returns the old tap is neither running
// nor called again.
void WavFileAudioCapture::removeTap() {
  std::lock_guard lock(mutex_);
  tap_ = nullptr;
}

std::optional<QString> WavFileAudioCapture::start() {
  // Also true after the file has played out: playing it again takes a stop() first.
  if (running_) return std::nullopt;
  QString error;
  std::optional<WavAudio> audio = readWavFile(path_, &error);
  if (!audio)
    return bilingual(appLanguageCurrent(), QStringLiteral("The audio file cannot be read (%1).").arg(error),
                     QStringLiteral("Не удалось прочитать аудиофайл (%1).").arg(error));
  stopRequested_ = false;
  {
    // Set before the thread exists, so that a waitUntilPlayed() right after start() really waits.
    std::lock_guard lock(mutex_);
    playing_ = true;
  }
  running_ = true;
  thread_ = std::thread([this, audio = std::move(*audio)]() mutable { play(std::move(audio)); });
  return std::nullopt;
}

void WavFileAudioCapture::play(WavAudio audio) {
  AudioConverter converter(audio.format);
  std::vector<int16_t> converted;
  const qsizetype frameBytes = audio.format.bytesPerFrame();
  const auto began = std::chrono::steady_clock::now();
  qsizetype framesDone = 0;
  for (qsizetype at = 0; at < audio.data.size() && !stopRequested_;) {
    int frames;
    {
      // Read anew for every buffer, so a tap installed during playback gets its own size from the
      // next one on.
      std::lock_guard lock(mutex_);
      frames = bufferFrames_;
    }
    const qsizetype size = std::min<qsizetype>(frames * frameBytes, audio.data.size() - at);
    if (realTime_) {
      // Due times count from the beginning of playback and not from the previous buffer, so small
      // delays do not add up. At 16000 Hz, the buffer after the first 1024 frames is due at 64 ms.
      const auto due = began + std::chrono::microseconds(framesDone * 1000000 / audio.format.sampleRate);
      std::this_thread::sleep_until(due);
    }
    converted.clear();
    converter.convert(QByteArrayView(audio.data.constData() + at, size), converted);
    at += size;
    framesDone += size / frameBytes;
    // What the converter still holds goes out with the last buffer, not in a call of its own.
    if (at >= audio.data.size()) converter.flush(converted);
    std::lock_guard lock(mutex_);
    // A stop may have been requested during the sleep or the conversion. Without a tap the buffer
    // is dropped and playback goes on.
    if (tap_ && !stopRequested_) {
      tap_(std::span<const int16_t>(converted.data(), converted.size()));
      ++buffersDelivered_;
    }
  }
  std::lock_guard lock(mutex_);
  // Reached after an early stop as well, so waiters are released in either case.
  playing_ = false;
  played_.notify_all();
}

void WavFileAudioCapture::waitUntilPlayed() {
  std::unique_lock lock(mutex_);
  played_.wait(lock, [this] { return !playing_; });
}

// The worker looks at the flag only between its steps, so the join can last until a pending sleep
// is over. The tap must not call this, as the worker would be joining itself.
void WavFileAudioCapture::stop() {
  if (!running_) return;
  stopRequested_ = true;
  if (thread_.joinable()) thread_.join();
  running_ = false;
}

}  // namespace korvantis
