#pragma once
// Audio from a WAV file instead of a microphone: the same conversion and the
// same tap as the live input, for tests and measurements. Once started, a
// thread of its own hands the file to the tap buffer after buffer (as fast as
// the tap takes them, or at the pace of the recording), then stays running
// with nothing more to give until it is stopped.
#include "integrations/audio_capture.h"
#include "integrations/audio_converter.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvantis {

struct WavAudio {
  AudioFormat format;
  QByteArray data;  // interleaved frames
};

// Reads a RIFF/WAVE file of integer PCM (8, 16 or 32 bits) or 32-bit float
// samples; none when it is not one (`error`, when given, says why).
std::optional<WavAudio> readWavFile(const QString& path, QString* error = nullptr);
// The bytes of a 16-bit PCM WAV file holding `samples` at `sampleRate`.
QByteArray wavFileBytes(std::span<const int16_t> samples, int sampleRate, int channelCount = 1);

class WavFileAudioCapture final : public AudioCapture {
 public:
  explicit WavFileAudioCapture(QString path, bool realTime = false);
  ~WavFileAudioCapture() override;

  // The file that the next start plays.
  void setFile(const QString& path) { path_ = path; }

  bool isRunning() const override { return running_; }
  void installTap(int bufferFrames, Tap tap) override;
  void removeTap() override;
  std::optional<QString> start() override;
  void stop() override;

  // Blocks until the file has gone through the tap (or the capture stopped).
  void waitUntilPlayed();
  // Counts the buffers handed to the tap since the capture was made.
  int buffersDelivered() const { return buffersDelivered_; }

 private:
  void play(WavAudio audio);

  QString path_;
  bool realTime_;
  bool running_ = false;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<int> buffersDelivered_{0};
  std::mutex mutex_;
  std::condition_variable played_;
  bool playing_ = false;
  Tap tap_;
  int bufferFrames_ = 1024;
};

}  // namespace korvantis
