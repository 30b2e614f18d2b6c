// The audio converter over captured audio of any layout. The input's first
// four bytes choose the rate, the channels, the sample format and the size
// of the buffers it is fed in; the rest is the audio. Float samples may be
// anything: huge, infinite, not a number.
// fuzz-sources: integrations/audio_converter.cpp
#include "integrations/audio_converter.h"

#include <cstdint>

using namespace korvantis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr int kRates[] = {1000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 384000};
  AudioFormat format;
  format.sampleRate = kRates[data[0] % (sizeof kRates / sizeof *kRates)];
  format.channelCount = 1 + data[1] % 32;
  format.sampleFormat = AudioSampleFormat(data[2] % 4);
  const qsizetype buffer = 1 + data[3];
  const QByteArrayView audio(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));

  AudioConverter converter(format);
  std::vector<int16_t> out;
  for (qsizetype at = 0; at < audio.size(); at += buffer)
    converter.convert(audio.sliced(at, std::min(buffer, audio.size() - at)), out);
  converter.flush(out);
  return 0;
}
