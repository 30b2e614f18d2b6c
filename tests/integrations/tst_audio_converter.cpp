// The audio converter (any common PCM layout to 16 kHz mono 16-bit) and the
// WAV reader of the file source.
#include "integrations/audio_converter.h"
#include "integrations/wav_file_audio_capture.h"
#include "support/temp_home.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// `seconds` of a sine at `frequency` whose channels average to amplitude 0.5
// (two channels differ, so that a wrong downmix shows).
QByteArray sine(const AudioFormat& format, double frequency, double seconds) {
  const int frames = int(format.sampleRate * seconds);
  QByteArray out;
  out.reserve(frames * format.bytesPerFrame());
  for (int i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * frequency * i / format.sampleRate);
    for (int c = 0; c < format.channelCount; ++c) {
      const double x = format.channelCount == 2 ? (c == 0 ? 1.6 * v : 0.4 * v) : v;
      char bytes[4];
      switch (format.sampleFormat) {
        case AudioSampleFormat::uint8: bytes[0] = char(std::lround(x * 127 + 128)); break;
        case AudioSampleFormat::int16: {
          const int16_t s = int16_t(std::lround(x * 32767));
          std::memcpy(bytes, &s, 2);
          break;
        }
        case AudioSampleFormat::int32: {
          const int32_t s = int32_t(std::lround(x * 2147483647.0));
          std::memcpy(bytes, &s, 4);
          break;
        }
        case AudioSampleFormat::float32: {
          const float s = float(x);
          std::memcpy(bytes, &s, 4);
          break;
        }
      }
      out.append(bytes, format.bytesPerSample());
    }
  }
  return out;
}

// The frequency of a 16 kHz signal from its zero crossings, its peak and
// its root mean square, all over the middle (away from the filter's edges).
struct Measure {
  double frequency = 0;
  double peak = 0;
  double rms = 0;
};
Measure measure(const std::vector<int16_t>& samples) {
  const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  int crossings = 0;
  double peak = 0, squares = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(samples[i]) / 32768.0);
    squares += std::pow(samples[i] / 32768.0, 2);
  }
  return {crossings / 2.0 / (double(to - from) / AudioConverter::outputRate), peak,
          std::sqrt(squares / double(to - from - 1))};
}

}  // namespace

class AudioConverterTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void convertsToSixteenKilohertzMono_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::newRow("48 kHz stereo float") << 48000 << 2 << int(AudioSampleFormat::float32);
    QTest::newRow("44.1 kHz stereo int16") << 44100 << 2 << int(AudioSampleFormat::int16);
    QTest::newRow("22.05 kHz mono int16") << 22050 << 1 << int(AudioSampleFormat::int16);
    QTest::newRow("16 kHz mono int32") << 16000 << 1 << int(AudioSampleFormat::int32);
    QTest::newRow("8 kHz mono uint8") << 8000 << 1 << int(AudioSampleFormat::uint8);
  }
  void convertsToSixteenKilohertzMono() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, format);
    const AudioFormat input{rate, channels, AudioSampleFormat(format)};
    const QByteArray bytes = sine(input, 440, 1.0);

    AudioConverter whole(input);
    std::vector<int16_t> out;
    whole.convert(bytes, out);
    whole.flush(out);
    // One second in, one second out (give or take the filter's tail).
    QVERIFY2(std::abs(int(out.size()) - AudioConverter::outputRate) <= 64, QByteArray::number(qulonglong(out.size())));
    const Measure m = measure(out);
    QVERIFY2(std::abs(m.frequency - 440) < 5, QByteArray::number(m.frequency));
    QVERIFY2(std::abs(m.peak - 0.5) < 0.03, QByteArray::number(m.peak));

    // Fed in odd pieces that split frames, it gives the same samples.
    AudioConverter pieces(input);
    std::vector<int16_t> again;
    for (qsizetype at = 0; at < bytes.size(); at += 1001)
      pieces.convert(QByteArrayView(bytes.constData() + at, std::min<qsizetype>(1001, bytes.size() - at)), again);
    pieces.flush(again);
    QCOMPARE(again.size(), out.size());
    QVERIFY(again == out);
  }

  // What 16 kHz can hold passes unchanged up to the top of the speech band;
  // what it cannot hold is gone instead of folding back into that band.
  void removesWhatSixteenKilohertzCannotHold_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<bool>("kept");
    const int f32 = int(AudioSampleFormat::float32), i16 = int(AudioSampleFormat::int16);
    QTest::newRow("48 kHz, 3 kHz") << 48000 << f32 << 3000.0 << true;
    QTest::newRow("48 kHz, 6.8 kHz") << 48000 << f32 << 6800.0 << true;
    QTest::newRow("44.1 kHz, 6.8 kHz") << 44100 << i16 << 6800.0 << true;
    QTest::newRow("22.05 kHz, 6.8 kHz") << 22050 << i16 << 6800.0 << true;
    QTest::newRow("48 kHz, 8.4 kHz") << 48000 << f32 << 8400.0 << false;
    QTest::newRow("44.1 kHz, 9.2 kHz") << 44100 << i16 << 9200.0 << false;
    QTest::newRow("22.05 kHz, 9.2 kHz") << 22050 << i16 << 9200.0 << false;
    QTest::newRow("48 kHz, 12 kHz") << 48000 << f32 << 12000.0 << false;
  }
  void removesWhatSixteenKilohertzCannotHold() {
    QFETCH(int, rate);
    QFETCH(int, format);
    QFETCH(double, frequency);
    QFETCH(bool, kept);
    const AudioFormat input{rate, 1, AudioSampleFormat(format)};
    AudioConverter converter(input);
    std::vector<int16_t> out;
    converter.convert(sine(input, frequency, 0.5), out);
    // The level against the tone's own, in dB.
    const double level = 20 * std::log10(std::max(measure(out).rms / (0.5 / std::numbers::sqrt2), 1e-9));
    QVERIFY2(kept ? std::abs(level) < 0.5 : level < -60, QByteArray::number(level, 'f', 1) + " dB");
  }

  // Float samples are clipped to full scale and those that are not a
  // number or infinite count as silence, at every step: two channels of
  // the largest floats neither sum to infinity nor make the filter give
  // something that is not a number.
  void keepsFloatExtremesInRange_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<float>("left");
    QTest::addColumn<float>("right");
    QTest::addColumn<int>("expected");  // every sample away from the edges
    const float top = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("largest floats, resampled") << 48000 << top << top << 32767;
    QTest::newRow("largest negative floats, resampled") << 48000 << -top << -top << -32767;
    QTest::newRow("largest floats, same rate") << 16000 << top << top << 32767;
    QTest::newRow("huge against half scale") << 44100 << 1e30f << 0.0f << 16384;
    QTest::newRow("opposite extremes") << 48000 << top << -top << 0;
    QTest::newRow("infinity") << 48000 << inf << -inf << 0;
    QTest::newRow("not a number") << 48000 << nan << nan << 0;
    QTest::newRow("not a number beside a tone") << 48000 << nan << 0.5f << 8192;
  }
  void keepsFloatExtremesInRange() {
    QFETCH(int, rate);
    QFETCH(float, left);
    QFETCH(float, right);
    QFETCH(int, expected);
    const AudioFormat input{rate, 2, AudioSampleFormat::float32};
    QByteArray bytes;
    for (int i = 0; i < rate / 10; ++i) {
      bytes.append(reinterpret_cast<const char*>(&left), sizeof left);
      bytes.append(reinterpret_cast<const char*>(&right), sizeof right);
    }
    AudioConverter converter(input);
    std::vector<int16_t> out;
    converter.convert(bytes, out);
    converter.flush(out);
    QVERIFY(out.size() > 1000);
    for (size_t i = out.size() / 4; i < out.size() * 3 / 4; ++i)
      QVERIFY2(std::abs(out[i] - expected) <= 1, qPrintable(QStringLiteral("sample %1 is %2").arg(i).arg(out[i])));
  }

  void readsWavFilesAndRefusesOthers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const std::vector<int16_t> samples{1, -2, 3, -4};
    const QByteArray good = wavFileBytes(samples, 22050, 2);
    QTest::newRow("16-bit stereo") << good << true;
    QTest::newRow("cut short") << good.left(good.size() - 3) << true;
    QTest::newRow("not RIFF") << QByteArray("hello world, not a wave file at all") << false;
    QTest::newRow("no data") << good.left(36) << false;
    QByteArray adpcm = good;
    adpcm[20] = 2;  // format tag 2
    QTest::newRow("compressed") << adpcm << false;
    QByteArray zeroChannels = good;
    zeroChannels[22] = 0;
    QTest::newRow("no channels") << zeroChannels << false;
  }
  void readsWavFilesAndRefusesOthers() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    TempHome home;
    const QString path = home.writeFile(QStringLiteral("a.wav"), bytes);
    QString error;
    const std::optional<WavAudio> audio = readWavFile(path, &error);
    QCOMPARE(audio.has_value(), ok);
    if (!ok) {
      QVERIFY(!error.isEmpty());
      return;
    }
    QCOMPARE(audio->format, (AudioFormat{22050, 2, AudioSampleFormat::int16}));
    // Whole frames only: a frame cut in half is dropped.
    QCOMPARE(audio->data.size() % 4, 0);
    QCOMPARE(audio->data.left(4), QByteArray("\x01\x00\xfe\xff", 4));
  }
};

QTEST_GUILESS_MAIN(AudioConverterTest)
#include "tst_audio_converter.moc"
