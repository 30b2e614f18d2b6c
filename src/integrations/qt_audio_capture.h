#pragma once
// The live audio input: QtMultimedia's QAudioSource on the system's default
// input device, in that device's preferred format, running on a thread of
// its own; its buffers are converted there and handed to the tap.
#include "integrations/audio_capture.h"

#include <memory>

class QThread;

namespace korvantis {

class QtAudioCapture final : public AudioCapture {
 public:
  QtAudioCapture();
  ~QtAudioCapture() override;

  bool isRunning() const override { return running_; }
  void installTap(int bufferFrames, Tap tap) override;
  void removeTap() override;
  std::optional<QString> start() override;
  void stop() override;

  class Worker;
  struct TapSlot;

 private:
  std::shared_ptr<TapSlot> tap_;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;
  bool running_ = false;
};

}  // namespace korvantis
