#pragma once
// The audio input of voice control: a source that, while running, hands each
// buffer it captures to one tap, already converted to 16 kHz mono signed
// 16-bit samples. The tap runs on the source's own thread and must touch
// nothing but what it captured. Every other call is made on the main thread.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace korvantis {

class AudioCapture {
 public:
  using Tap = std::function<void(std::span<const int16_t> samples)>;

  virtual ~AudioCapture() = default;

  virtual bool isRunning() const = 0;
  // Installs the tap (replacing any other) on buffers of `bufferFrames`
  // frames of the input's own format.
  virtual void installTap(int bufferFrames, Tap tap) = 0;
  virtual void removeTap() = 0;
  // Gets ready to start; nothing is captured yet.
  virtual void prepare() {}
  // Starts capturing; none on success, else the reason in the interface
  // language.
  virtual std::optional<QString> start() = 0;
  // Stops capturing; once it returns the tap is not called again.
  virtual void stop() = 0;
};

}  // namespace korvantis
