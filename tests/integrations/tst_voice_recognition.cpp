// Real speech through the real recognizer, without a microphone: espeak-ng
// speaks a phrase into a WAV file, the file source plays it through the
// converter into PocketSphinx with the US-English model of the system.
#include "integrations/pocketsphinx_backend.h"
#include "integrations/voice_control_service.h"
#include "integrations/wav_file_audio_capture.h"
#include "orchestration/view_model_fixture.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace korvantis;
using namespace korvantis::test;

namespace {

struct Speech {
  std::vector<int16_t> samples;  // mono, as espeak-ng writes it
  int rate = 0;
};

// The phrases in a synthetic voice and at a speed that the English model
// hears reliably, after `leadSeconds` of silence and each followed by a
// second's pause as a speaker would make.
Speech spoken(const TempHome& home, const QStringList& phrases, const QString& voice = QStringLiteral("en-us+m3"),
              int wordsPerMinute = 150, double leadSeconds = 0) {
  Speech speech;
  for (const QString& phrase : phrases) {
    const QString part = home.path() + QStringLiteral("/part.wav");
    const int code = QProcess::execute(QStringLiteral("espeak-ng"),
                                       {QStringLiteral("-v"), voice, QStringLiteral("-s"),
                                        QString::number(wordsPerMinute), QStringLiteral("-w"), part, phrase});
    const std::optional<WavAudio> audio = code == 0 ? readWavFile(part) : std::nullopt;
    if (!audio || audio->format.sampleFormat != AudioSampleFormat::int16 || audio->format.channelCount != 1 ||
        (speech.rate && speech.rate != audio->format.sampleRate))
      return {};
    if (!speech.rate) {
      speech.rate = audio->format.sampleRate;
      speech.samples.resize(size_t(leadSeconds * speech.rate));
    }
    const size_t at = speech.samples.size();
    speech.samples.resize(at + size_t(audio->data.size() / 2));
    std::memcpy(speech.samples.data() + at, audio->data.constData(), size_t(audio->data.size()));
    speech.samples.resize(speech.samples.size() + size_t(speech.rate));
  }
  return speech;
}

QString speak(const TempHome& home, const QString& name, const QStringList& phrases) {
  const Speech speech = spoken(home, phrases);
  return speech.samples.empty() ? QString() : home.writeFile(name, wavFileBytes(speech.samples, speech.rate));
}

// `samples` (full scale 1) taken from `from` to `to` samples a second by a
// long Kaiser-windowed sinc in double precision, as a sound server or a
// sound card would: nothing of what the program does.
std::vector<double> resampled(const std::vector<double>& samples, int from, int to) {
  const double step = double(from) / to;
  const double cutoff = 0.5 * std::min(1.0, 1 / step) * 0.95;  // of the input rate
  const double halfWidth = 32 / (2 * cutoff);
  // The Kaiser window (beta 9) over [0, 1] of the half width, tabulated.
  constexpr int points = 8192;
  static const std::vector<double> window = [] {
    auto i0 = [](double x) {
      double sum = 1, term = 1;
      for (int k = 1; k < 60; ++k) sum += term *= (x / (2 * k)) * (x / (2 * k));
      return sum;
    };
    std::vector<double> w(points + 2);
    for (int i = 0; i <= points; ++i) {
      const double r = double(i) / points;
      w[size_t(i)] = i0(9 * std::sqrt(1 - r * r)) / i0(9);
    }
    return w;
  }();
  auto kaiser = [](double r) {
    const double at = std::abs(r) * points;
    const size_t i = size_t(at);
    return i >= points ? 0.0 : window[i] + (window[i + 1] - window[i]) * (at - double(i));
  };
  std::vector<double> out(size_t(double(samples.size()) / step));
  for (size_t j = 0; j < out.size(); ++j) {
    const double centre = double(j) * step;
    double sum = 0, weights = 0;
    for (qint64 i = qint64(std::ceil(centre - halfWidth)); i <= qint64(std::floor(centre + halfWidth)); ++i) {
      const double d = double(i) - centre, x = 2 * cutoff * d;
      const double w = (x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x)) * kaiser(d / halfWidth);
      weights += w;
      if (i >= 0 && i < qint64(samples.size())) sum += w * samples[size_t(i)];
    }
    out[j] = sum / weights;
  }
  return out;
}

// A WAV file of `samples` in `format`; with two channels the left is louder
// than the right and they average to the signal.
QByteArray wavBytes(const std::vector<double>& samples, const AudioFormat& format) {
  const bool isFloat = format.sampleFormat == AudioSampleFormat::float32;
  const quint32 dataSize = quint32(samples.size()) * quint32(format.bytesPerFrame());
  QByteArray out(44, '\0');
  char* h = out.data();
  std::memcpy(h, "RIFF", 4);
  qToLittleEndian<quint32>(36 + dataSize, h + 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  qToLittleEndian<quint32>(16, h + 16);
  qToLittleEndian<quint16>(isFloat ? 3 : 1, h + 20);
  qToLittleEndian<quint16>(quint16(format.channelCount), h + 22);
  qToLittleEndian<quint32>(quint32(format.sampleRate), h + 24);
  qToLittleEndian<quint32>(quint32(format.sampleRate * format.bytesPerFrame()), h + 28);
  qToLittleEndian<quint16>(quint16(format.bytesPerFrame()), h + 32);
  qToLittleEndian<quint16>(quint16(format.bytesPerSample() * 8), h + 34);
  std::memcpy(h + 36, "data", 4);
  qToLittleEndian<quint32>(dataSize, h + 40);
  for (const double v : samples) {
    for (int c = 0; c < format.channelCount; ++c) {
      const double x = format.channelCount == 2 ? (c == 0 ? 1.2 * v : 0.8 * v) : v;
      char bytes[4];
      switch (format.sampleFormat) {
        case AudioSampleFormat::float32: qToLittleEndian<float>(float(x), bytes); break;
        case AudioSampleFormat::int32:
          qToLittleEndian<qint32>(qint32(std::clamp(std::round(x * 2147483647.0), -2147483648.0, 2147483647.0)), bytes);
          break;
        case AudioSampleFormat::int16:
          qToLittleEndian<qint16>(qint16(std::clamp(std::round(x * 32767), -32768.0, 32767.0)), bytes);
          break;
        case AudioSampleFormat::uint8: bytes[0] = char(std::clamp(std::lround(x * 127 + 128), 0L, 255L)); break;
      }
      out.append(bytes, format.bytesPerSample());
    }
  }
  return out;
}

// What PocketSphinx itself makes of 16 kHz audio handed to it at once, as
// one utterance, with a decoder of its own on the same model.
QString decodeDirectly(const SpeechModelFiles& files, const std::vector<int16_t>& samples) {
  QLibrary library(QStringLiteral("pocketsphinx"), 3);
  using CmdLnInit = void* (*)(void*, const void*, int, ...);
  using Args = const void* (*)();
  using Init = void* (*)(void*);
  using Free = int (*)(void*);
  using StartUtt = int (*)(void*);
  using ProcessRaw = int (*)(void*, const int16_t*, size_t, int, int);
  using GetHyp = const char* (*)(void*, int32_t*);
  const auto cmdLnInit = reinterpret_cast<CmdLnInit>(library.resolve("cmd_ln_init"));
  const auto cmdLnFree = reinterpret_cast<Free>(library.resolve("cmd_ln_free_r"));
  const auto args = reinterpret_cast<Args>(library.resolve("ps_args"));
  const auto init = reinterpret_cast<Init>(library.resolve("ps_init"));
  const auto free = reinterpret_cast<Free>(library.resolve("ps_free"));
  const auto startUtt = reinterpret_cast<StartUtt>(library.resolve("ps_start_utt"));
  const auto endUtt = reinterpret_cast<StartUtt>(library.resolve("ps_end_utt"));
  const auto processRaw = reinterpret_cast<ProcessRaw>(library.resolve("ps_process_raw"));
  const auto getHyp = reinterpret_cast<GetHyp>(library.resolve("ps_get_hyp"));
  if (!cmdLnInit || !cmdLnFree || !args || !init || !free || !startUtt || !endUtt || !processRaw || !getHyp)
    return QStringLiteral("(no PocketSphinx: %1)").arg(library.errorString());
  const QByteArray hmm = QFile::encodeName(files.acousticModel), lm = QFile::encodeName(files.languageModel),
                   dict = QFile::encodeName(files.dictionary);
  void* config = cmdLnInit(nullptr, args(), 1, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                           dict.constData(), "-logfn", "/dev/null", nullptr);
  void* decoder = config ? init(config) : nullptr;
  QString text;
  if (decoder) {
    startUtt(decoder);
    processRaw(decoder, samples.data(), samples.size(), 0, 1);
    endUtt(decoder);
    int32_t score = 0;
    const char* hyp = getHyp(decoder, &score);
    text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
    free(decoder);
  }
  if (config) cmdLnFree(config);
  return text;
}

// Words to add, drop or change to turn `heard` into `said`.
int wordErrors(const QString& said, const QString& heard) {
  const QStringList a = said.split(u' ', Qt::SkipEmptyParts), b = heard.split(u' ', Qt::SkipEmptyParts);
  std::vector<int> row(size_t(b.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j) row[j] = int(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = int(i);
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const int up = row[size_t(j)];
      row[size_t(j)] = std::min({up + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return row.back();
}

std::shared_ptr<PocketSphinxBackend> makeBackend(const TempHome& home, bool withSystemModel = true) {
  QHash<QString, QString> system;
  if (withSystemModel) system.insert(QStringLiteral("en-US"), PocketSphinxBackend::systemEnglishModelFolder());
  return std::make_shared<PocketSphinxBackend>(home.dataFolder() + QStringLiteral("/speech-models"), system);
}

}  // namespace

class VoiceRecognitionTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (!findSpeechModel(PocketSphinxBackend::systemEnglishModelFolder()))
      QFAIL("the US-English model of pocketsphinx-en-us is missing (run scripts/setup)");
  }

  void spokenPhrasesBecomeTheDraft() {
    // Two utterances, which the decoder parts at the pause between them:
    // one recognition, their words joined by a blank.
    const QString phrase = QStringLiteral("hello world one two three four five");
    ViewModelFixture f;
    const QString wav = speak(f.home, QStringLiteral("phrase.wav"),
                              {QStringLiteral("hello world"), QStringLiteral("one two three four five")});
    QVERIFY2(!wav.isEmpty(), "espeak-ng could not write the phrase");
    auto capture = std::make_unique<WavFileAudioCapture>(wav);
    WavFileAudioCapture* source = capture.get();
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) {
      services.voiceService = std::make_unique<VoiceControlService>(makeBackend(f.home), std::move(capture));
    });
    f.settle();
    await(vm.toggleVoiceControl());
    QVERIFY2(vm.voiceService().isListening(), qPrintable(vm.voiceService().lastError().value_or(QString())));
    QCOMPARE(vm.voiceService().recognizerLocale(), std::optional<QString>(QStringLiteral("en-US")));
    source->waitUntilPlayed();
    // The decoder hears the end of the phrase and the transcript settles on it
    // (on a busy machine the decoder thread may lag the played audio by many
    // seconds; a partial result read before that can still be wrong, the
    // settled words are the same however busy the machine is).
    QVERIFY2(spinUntil([&] { return vm.voiceService().transcript() == phrase; }, 60000),
             qPrintable(vm.voiceService().transcript()));
    QCOMPARE(vm.chat().draftTask(), phrase);
    QVERIFY(vm.voiceService().isListening());
    await(vm.toggleVoiceControl());
    QVERIFY(!vm.voiceService().isListening());
    QCOMPARE(vm.voiceService().transcript(), phrase);
  }

  // Dictation hears what PocketSphinx hears when it is handed the recording
  // at once: speech captured in a sound server's format goes through the
  // file source (the live input's converter and tap) into the recognizer and
  // comes out with no more word errors than a direct decoding of the same
  // audio at 16 kHz.
  void dictationHearsWhatADirectDecodeHears_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<int>("wordsPerMinute");
    QTest::addColumn<QStringList>("phrases");
    // Digits, which a decoder handed the recording hears without a fault,
    // in each format; and a sentence spoken slowly, the kind whose first
    // words a decoder that only streams gets wrong, in the desktop's usual
    // format.
    const QStringList digits{QStringLiteral("one two three four five")};
    const QStringList sentence{QStringLiteral("please write that code where all people like to read it")};
    const QString voice = QStringLiteral("en-us+m3");
    const int f32 = int(AudioSampleFormat::float32), i16 = int(AudioSampleFormat::int16);
    QTest::newRow("digits, 48 kHz stereo float") << 48000 << 2 << f32 << voice << 130 << digits;
    QTest::newRow("digits, 44.1 kHz stereo int16") << 44100 << 2 << i16 << voice << 130 << digits;
    QTest::newRow("digits, 22.05 kHz mono int16") << 22050 << 1 << i16 << voice << 130 << digits;
    QTest::newRow("digits, 16 kHz mono int16") << 16000 << 1 << i16 << voice << 130 << digits;
    QTest::newRow("sentence, 48 kHz stereo float") << 48000 << 2 << f32 << voice << 120 << sentence;
  }
  void dictationHearsWhatADirectDecodeHears() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, format);
    QFETCH(QString, voice);
    QFETCH(int, wordsPerMinute);
    QFETCH(QStringList, phrases);
    TempHome home;
    const Speech speech = spoken(home, phrases, voice, wordsPerMinute, 0.5);
    QVERIFY2(!speech.samples.empty(), "espeak-ng could not speak the phrases");
    std::vector<double> original(speech.samples.size());
    for (size_t i = 0; i < original.size(); ++i) original[i] = speech.samples[i] / 32768.0;
    const std::vector<double> reference = resampled(original, speech.rate, AudioConverter::outputRate);
    std::vector<int16_t> reference16(reference.size());
    for (size_t i = 0; i < reference.size(); ++i)
      reference16[i] = int16_t(std::clamp(std::round(reference[i] * 32767), -32768.0, 32767.0));
    const std::optional<SpeechModelFiles> files = findSpeechModel(PocketSphinxBackend::systemEnglishModelFolder());
    QVERIFY(files);
    const QString direct = decodeDirectly(*files, reference16);

    const AudioFormat captured{rate, channels, AudioSampleFormat(format)};
    const QString wav = home.writeFile(
        QStringLiteral("captured.wav"),
        wavBytes(rate == AudioConverter::outputRate ? reference : resampled(reference, AudioConverter::outputRate, rate),
                 captured));
    auto backend = makeBackend(home);
    QVERIFY(await(backend->isLocaleAvailable(QStringLiteral("en-US"))));
    QObject context;
    QString heard, error;
    bool ended = false;
    SpeechRecognitionHandler handler;
    handler.result = [&](const QString& text) { heard = text; };
    handler.error = [&](const QString& text) { error = text; };
    handler.ended = [&] { ended = true; };
    auto request = std::make_shared<SpeechAudioRequest>();
    auto task = backend->startRecognition(QStringLiteral("en-US"), request, &context, handler);
    WavFileAudioCapture source(wav);
    source.installTap(VoiceControlService::tapBufferFrames,
                      [request](std::span<const int16_t> samples) { request->append(samples); });
    QCOMPARE(source.start(), std::nullopt);
    source.waitUntilPlayed();
    request->endAudio();
    QVERIFY2(spinUntil([&] { return ended || !error.isEmpty(); }, 120000), "the recognition did not end");
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QString said = phrases.join(u' ');
    const int errors = wordErrors(said, heard), directErrors = wordErrors(said, direct);
    QVERIFY2(errors <= directErrors, qPrintable(QStringLiteral("dictation heard \"%1\" (%2 word errors), a direct "
                                                               "decoding \"%3\" (%4)")
                                                    .arg(heard)
                                                    .arg(errors)
                                                    .arg(direct)
                                                    .arg(directErrors)));
  }

  // The words do not depend on how the audio reached the recognizer: the
  // same speech handed over in one piece or in buffers of other sizes, each
  // taken by the decoder before the next comes (as on a busy machine, where
  // the decoder lags and takes whatever piled up), ends in the same
  // transcript.
  void theWordsDoNotDependOnHowTheAudioArrives_data() {
    QTest::addColumn<int>("bufferSamples");
    QTest::newRow("buffers of 743 samples") << 743;  // 1024 frames at 22.05 kHz
    QTest::newRow("buffers of 1024 samples") << 1024;
    QTest::newRow("buffers of 4001 samples") << 4001;
  }
  void theWordsDoNotDependOnHowTheAudioArrives() {
    QFETCH(int, bufferSamples);
    TempHome home;
    const Speech speech =
        spoken(home, {QStringLiteral("hello world"), QStringLiteral("one two three four five")});
    QVERIFY2(!speech.samples.empty(), "espeak-ng could not speak the phrases");
    AudioConverter converter({speech.rate, 1, AudioSampleFormat::int16});
    std::vector<int16_t> samples;
    converter.convert(QByteArrayView(reinterpret_cast<const char*>(speech.samples.data()),
                                     qsizetype(speech.samples.size() * sizeof(int16_t))),
                      samples);
    converter.flush(samples);
    // A fresh model each time: a decoder learns from what it heard before.
    auto recognize = [&](size_t buffer) -> QString {
      auto backend = makeBackend(home);
      if (!await(backend->isLocaleAvailable(QStringLiteral("en-US")))) return QStringLiteral("(no model)");
      QObject context;
      QString heard;
      bool ended = false;
      SpeechRecognitionHandler handler;
      handler.result = [&](const QString& text) { heard = text; };
      handler.error = [&](const QString& text) { heard = QStringLiteral("error: ") + text; };
      handler.ended = [&] { ended = true; };
      auto request = std::make_shared<SpeechAudioRequest>();
      auto task = backend->startRecognition(QStringLiteral("en-US"), request, &context, handler);
      for (size_t at = 0; at < samples.size(); at += buffer) {
        request->append(std::span(samples).subspan(at, std::min(buffer, samples.size() - at)));
        if (!spinUntil([&] { return request->pendingSamples() == 0; }, 60000)) return QStringLiteral("(stuck)");
      }
      request->endAudio();
      if (!spinUntil([&] { return ended || heard.startsWith(QLatin1String("error: ")); }, 60000))
        return QStringLiteral("(no end)");
      return heard;
    };
    static const QString whole = recognize(samples.size());
    QVERIFY(!whole.isEmpty());
    QCOMPARE(recognize(size_t(bufferSamples)), whole);
  }

  void aSecondOfSilenceSaysNothing() {
    TempHome home;
    auto backend = makeBackend(home);
    QVERIFY(await(backend->isLocaleAvailable(QStringLiteral("en-US"))));
    QObject context;
    QStringList results;
    bool ended = false;
    SpeechRecognitionHandler handler;
    handler.result = [&](const QString& text) { results.append(text); };
    handler.error = [&](const QString& text) { results.append(QStringLiteral("error: ") + text); };
    handler.ended = [&] { ended = true; };
    auto request = std::make_shared<SpeechAudioRequest>();
    auto task = backend->startRecognition(QStringLiteral("en-US"), request, &context, handler);
    const std::vector<int16_t> silence(16000, 0);
    for (size_t at = 0; at < silence.size(); at += 1024)
      request->append(std::span(silence).subspan(at, std::min<size_t>(1024, silence.size() - at)));
    request->endAudio();
    QVERIFY(spinUntil([&] { return ended; }, 30000));
    QCOMPARE(results, QStringList());
  }

  void withoutAnyModelTheStartSaysSo() {
    ViewModelFixture f;
    const QString wav = f.home.writeFile(QStringLiteral("silence.wav"), wavFileBytes(std::vector<int16_t>(1600), 16000));
    AppViewModel& vm = f.make(false, [&](ServiceProvider& services) {
      services.voiceService = std::make_unique<VoiceControlService>(makeBackend(f.home, false),
                                                                    std::make_unique<WavFileAudioCapture>(wav));
    });
    f.settle();
    await(vm.toggleVoiceControl());
    QVERIFY(!vm.voiceService().isListening());
    QVERIFY(!vm.voiceService().recognizerLocale());
    QVERIFY(!vm.chat().messages().isEmpty());
    QCOMPARE(vm.chat().messages().last().author, QStringLiteral("Голос"));
    QCOMPARE(vm.chat().messages().last().text, QStringLiteral("Speech recognizer is unavailable."));
  }

  void aBrokenRussianModelFallsBackToEnglish_data() {
    QTest::addColumn<bool>("complete");
    QTest::newRow("broken files") << true;
    QTest::newRow("files missing") << false;
  }
  void aBrokenRussianModelFallsBackToEnglish() {
    QFETCH(bool, complete);
    TempHome home;
    const QString ru = QStringLiteral(".local/share/Korvantis/speech-models/ru-RU/");
    home.writeFile(ru + QStringLiteral("ru/mdef"), "not a model definition");
    home.writeFile(ru + QStringLiteral("ru/means"), "\x01\x02\x03");
    if (complete) {
      home.writeFile(ru + QStringLiteral("ru.lm.bin"), "garbage");
      home.writeFile(ru + QStringLiteral("ru.dic"), "привет p r i v e t\n");
    }
    QCOMPARE(findSpeechModel(home.dataFolder() + QStringLiteral("/speech-models/ru-RU")).has_value(), complete);
    auto backend = makeBackend(home);
    VoiceControlService service(backend, std::make_unique<WavFileAudioCapture>(home.path() + QStringLiteral("/none.wav")));
    await(service.startListening());
    QCOMPARE(service.recognizerLocale(), std::optional<QString>(QStringLiteral("en-US")));
    QVERIFY(!backend->isAvailable(QStringLiteral("ru-RU")));
    // The file source finds no file: the engine start fails after the
    // recognizer was made.
    QVERIFY(service.lastError().value_or(QString()).startsWith(QStringLiteral("Не удалось запустить аудио: ")));
  }
};

QTEST_GUILESS_MAIN(VoiceRecognitionTest)
#include "tst_voice_recognition.moc"
