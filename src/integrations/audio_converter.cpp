#include "audio_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace korvantis {

namespace {

// The resampling filter: a Kaiser-windowed sinc that keeps everything up to
// 7 kHz (at 16 kHz out; in proportion to a lower input rate), is half way
// down at 7.6 kHz and leaves less than -80 dB from 8.2 kHz on, so that
// nothing above what 16 kHz can hold folds back into the speech band.
constexpr double kCutoff = 0.475;      // of the lower rate
constexpr double kTransition = 0.075;  // of the lower rate
constexpr double kAttenuationDb = 80;
// Table points per input sample.
constexpr int kResolution = 64;

// The zeroth-order modified Bessel function of the first kind.
double besselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64 && term > sum * 1e-12; ++k) {
    const double half = x / (2 * k);
    term *= half * half;
    sum += term;
  }
  return sum;
}

float sampleAt(const char* p, AudioSampleFormat format) {
  switch (format) {
    case AudioSampleFormat::uint8:
      return (float(static_cast<unsigned char>(*p)) - 128.0f) / 128.0f;
    case AudioSampleFormat::int16: {
      int16_t v;
      std::memcpy(&v, p, sizeof v);
      return float(v) / 32768.0f;
    }
    case AudioSampleFormat::int32: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return float(double(v) / 2147483648.0);
    }
    case AudioSampleFormat::float32: {
      // Clipped to full scale, so that sums of channels and of filter taps
      // stay finite; what is not a finite number is silence.
      float v;
      std::memcpy(&v, p, sizeof v);
      return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
  }
  return 0;
}

int16_t toInt16(float v) {
  // Nothing that is not a finite number reaches a 16-bit sample.
  if (!std::isfinite(v)) return 0;
  const float scaled = std::round(v * 32767.0f);
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

int AudioFormat::bytesPerSample() const {
  switch (sampleFormat) {
    case AudioSampleFormat::uint8: return 1;
    case AudioSampleFormat::int16: return 2;
    case AudioSampleFormat::int32: return 4;
    case AudioSampleFormat::float32: return 4;
  }
  return 2;
}

AudioConverter::AudioConverter(AudioFormat input) : input_(input) {
  Q_ASSERT(input.isValid());
  passThrough_ = input_.sampleRate == outputRate;
  if (passThrough_) return;
  step_ = double(input_.sampleRate) / outputRate;
  // Cut-off and transition relative to the input rate.
  const double lower = std::min(input_.sampleRate, outputRate);
  const double cutoff = kCutoff * lower / input_.sampleRate;
  const double transition = kTransition * lower / input_.sampleRate;
  const double beta = 0.1102 * (kAttenuationDb - 8.7);
  halfWidth_ = int(std::ceil((kAttenuationDb - 7.95) / (14.36 * transition) / 2));
  kernelResolution_ = kResolution;
  kernel_.resize(size_t(halfWidth_) * kernelResolution_ + 2);
  const double windowScale = 1 / besselI0(beta);
  for (size_t i = 0; i < kernel_.size(); ++i) {
    const double d = double(i) / kernelResolution_;
    if (d >= halfWidth_) {
      kernel_[i] = 0;
      continue;
    }
    const double x = 2 * cutoff * d;
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = d / halfWidth_;
    const double w = besselI0(beta * std::sqrt(1 - r * r)) * windowScale;
    kernel_[i] = float(2 * cutoff * sinc * w);
  }
  // The first output sample lies on the first input sample: silence before it.
  history_.assign(size_t(halfWidth_), 0.0f);
  base_ = -halfWidth_;
}

float AudioConverter::kernelAt(double offset) const {
  const double at = std::abs(offset) * kernelResolution_;
  const size_t i = size_t(at);
  if (i + 1 >= kernel_.size()) return 0;
  const float frac = float(at - double(i));
  return kernel_[i] + (kernel_[i + 1] - kernel_[i]) * frac;
}

void AudioConverter::convert(QByteArrayView bytes, std::vector<int16_t>& out) {
  const int frameBytes = input_.bytesPerFrame();
  const int sampleBytes = input_.bytesPerSample();
  auto takeFrame = [&](const char* frame) {
    float sum = 0;
    for (int c = 0; c < input_.channelCount; ++c) sum += sampleAt(frame + c * sampleBytes, input_.sampleFormat);
    const float mono = sum / float(input_.channelCount);
    if (passThrough_)
      out.push_back(toInt16(mono));
    else
      history_.push_back(mono);
  };
  const char* p = bytes.data();
  qsizetype left = bytes.size();
  if (!partialFrame_.isEmpty()) {
    const qsizetype need = std::min<qsizetype>(frameBytes - partialFrame_.size(), left);
    partialFrame_.append(p, need);
    p += need;
    left -= need;
    if (partialFrame_.size() < frameBytes) return;
    takeFrame(partialFrame_.constData());
    partialFrame_.clear();
  }
  if (!passThrough_) history_.reserve(history_.size() + size_t(left / frameBytes));
  for (; left >= frameBytes; p += frameBytes, left -= frameBytes) takeFrame(p);
  if (left > 0) partialFrame_ = QByteArray(p, left);
  if (!passThrough_) resample(out, false);
}

void AudioConverter::flush(std::vector<int16_t>& out) {
  partialFrame_.clear();
  if (passThrough_) return;
  resample(out, true);
}

void AudioConverter::resample(std::vector<int16_t>& out, bool draining) {
  // Positions are absolute input sample numbers, worked out from whole
  // numbers each time, so that the output does not depend on how the input
  // was split into buffers. While draining, the samples past the end count
  // as silence, and output goes on up to the last real input sample.
  const qint64 end = base_ + qint64(history_.size());  // one past the last sample held
  auto at = [&](qint64 i) -> float { return i >= base_ && i < end ? history_[size_t(i - base_)] : 0.0f; };
  auto position = [&] { return double(outputIndex_ * input_.sampleRate) / outputRate; };
  for (;;) {
    const double centre = position();
    const qint64 first = qint64(std::ceil(centre - halfWidth_));
    const qint64 last = qint64(std::floor(centre + halfWidth_));
    if (draining ? centre > double(end - 1) : last >= end) break;
    float sum = 0, weights = 0;
    for (qint64 i = first; i <= last; ++i) {
      const float w = kernelAt(double(i) - centre);
      sum += w * at(i);
      weights += w;
    }
    out.push_back(toInt16(weights != 0 ? sum / weights : 0));
    ++outputIndex_;
  }
  // Drop what no later output sample reaches.
  const qint64 keepFrom = qint64(std::ceil(position() - halfWidth_));
  const qint64 drop = std::clamp<qint64>(keepFrom - base_, 0, qint64(history_.size()));
  if (drop > 0) {
    history_.erase(history_.begin(), history_.begin() + drop);
    base_ += drop;
  }
  if (draining) {
    // Ready for a new stream.
    history_.assign(size_t(halfWidth_), 0.0f);
    base_ = -halfWidth_;
    outputIndex_ = 0;
  }
}

}  // namespace korvantis
