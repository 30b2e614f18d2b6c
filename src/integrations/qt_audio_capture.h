#pragma once
// The live audio input: the system's default input device, captured by the
// audio module (integrations/audio_module.h) on a thread of its own; its
// buffers are converted there and handed to the tap. The module is loaded
// when capture first starts; without it, start() says so.
#include "integrations/audio_capture.h"
#include "integrations/audio_module.h"

#include <memory>

namespace korvantis {

class QtAudioCapture final : public AudioCapture {
 public:
  explicit QtAudioCapture(AudioModuleSource module = audioModule);
  ~QtAudioCapture() override;

  bool isRunning() const override { return running_; }
  void installTap(int bufferFrames, Tap tap) override;
  void removeTap() override;
  std::optional<QString> start() override;
  void stop() override;

 private:
  AudioModuleSource module_;
  std::unique_ptr<AudioInputStream> stream_;
  // The tap, until there is a stream to hand it to.
  int bufferFrames_ = 1024;
  Tap tap_;
  bool running_ = false;
};

}  // namespace korvantis
