#pragma once
// Sound output and audio capture live in a module of their own
// (integrations/audio_module), loaded when a completion tone is first played
// or voice input first starts: Qt Multimedia and its sound-server libraries
// then cost nothing at start, and the program still starts when the module
// is missing (the tones are not heard, and voice input says why it cannot
// start).
#include "integrations/audio_capture.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <memory>

namespace korvantis {

// Plays one tone at a time on the system's default audio output.
class AudioToneOutput {
 public:
  virtual ~AudioToneOutput() = default;
  // Stops the tone that plays, if any, and starts `samples` (signed 16-bit,
  // one channel, `sampleRate` per second). With no output device, or one that
  // cannot take the format, nothing is heard and nothing blocks.
  virtual void play(const QByteArray& samples, int sampleRate) = 0;
};

// The system's default audio input, captured on a thread of its own; what
// AudioCapture promises of its tap holds here too.
class AudioInputStream {
 public:
  enum class Failure { none, noDevice, unsupportedFormat, openError, ioError, failed };

  virtual ~AudioInputStream() = default;
  virtual void installTap(int bufferFrames, AudioCapture::Tap tap) = 0;
  virtual void removeTap() = 0;
  virtual Failure start() = 0;
  virtual void stop() = 0;
};

// What the module hands out through its one exported function.
struct AudioModule {
  int version = 0;
  std::unique_ptr<AudioToneOutput> (*makeToneOutput)() = nullptr;
  std::unique_ptr<AudioInputStream> (*makeInputStream)() = nullptr;
};
inline constexpr int kAudioModuleVersion = 1;
inline constexpr const char* kAudioModuleEntry = "korvantis_audio_module";
inline constexpr const char* kAudioModuleFile = "korvantis_audio.so";

// Where the module is looked for, in order: next to the program, in
// ../lib/korvantis from it (an installed program), in the build folder.
QStringList audioModuleCandidates();
// The first usable module among `candidates`, loaded (and kept loaded);
// null when there is none, with what was found wrong in *failures.
const AudioModule* loadAudioModule(const QStringList& candidates, QStringList* failures);
// The module, loaded from audioModuleCandidates() at the first call (from
// any thread; a call meanwhile waits for that load); null when it cannot
// be, said once on the log.
const AudioModule* audioModule();
// Where the players and the capture take the module from (tests give
// their own).
using AudioModuleSource = std::function<const AudioModule*()>;

}  // namespace korvantis
