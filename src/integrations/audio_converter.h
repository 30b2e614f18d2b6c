#pragma once
// Turns captured audio of any common PCM layout into what the speech
// recognizer takes: 16 kHz, one channel, signed 16-bit samples. Channels are
// averaged, then the rate is changed by a windowed-sinc filter that also cuts
// what the lower rate cannot hold. Stateful: one converter per stream, fed
// buffer after buffer; a frame split between buffers is kept for the next.
// Float input is clipped to full scale and non-finite samples are silence.
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace korvantis {

enum class AudioSampleFormat { uint8, int16, int32, float32 };

struct AudioFormat {
  int sampleRate = 0;
  int channelCount = 0;
  AudioSampleFormat sampleFormat = AudioSampleFormat::int16;

  int bytesPerSample() const;
  int bytesPerFrame() const { return bytesPerSample() * channelCount; }
  bool isValid() const { return sampleRate >= 1000 && sampleRate <= 384000 && channelCount >= 1 && channelCount <= 32; }
  bool operator==(const AudioFormat&) const = default;
};

class AudioConverter {
 public:
  static constexpr int outputRate = 16000;

  // The input format must be valid.
  explicit AudioConverter(AudioFormat input);

  const AudioFormat& inputFormat() const { return input_; }

  // Appends the samples that the whole frames of `bytes` yield to `out`
  // (interleaved input, native byte order).
  void convert(QByteArrayView bytes, std::vector<int16_t>& out);
  // Appends what the filter still holds back, as if silence followed.
  void flush(std::vector<int16_t>& out);

 private:
  void pushMono(float sample);
  void resample(std::vector<int16_t>& out, bool draining);
  float kernelAt(double offset) const;

  AudioFormat input_;
  QByteArray partialFrame_;
  bool passThrough_ = false;
  // Input samples per output sample, the filter's half width in input
  // samples and its cut-off relative to the input rate.
  double step_ = 1;
  int halfWidth_ = 0;
  std::vector<float> kernel_;  // kernelResolution_ points per input sample over [0, halfWidth_]
  int kernelResolution_ = 0;
  std::vector<float> history_;  // mono input not yet consumed
  qint64 base_ = 0;             // the input sample number of history_[0]
  qint64 outputIndex_ = 0;      // the number of the next output sample
};

}  // namespace korvantis
