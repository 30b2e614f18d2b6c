// Real speech through the real recognizer, without a microphone: espeak-ng
// speaks a phrase into a WAV file, the file source plays it through the
// converter into PocketSphinx with the US-English model of the system.
#include "integrations/pocketsphinx_backend.h"
#include "integrations/voice_control_service.h"
#include "integrations/wav_file_audio_capture.h"
#include "orchestration/view_model_fixture.h"

#include <QDir>
#include <QProcess>
#include <cstring>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// The phrases in a synthetic voice and at a speed that the English model
// hears reliably, each followed by a second's pause as a speaker would make.
QString speak(const TempHome& home, const QString& name, const QStringList& phrases) {
  std::vector<int16_t> samples;
  int rate = 0;
  for (const QString& phrase : phrases) {
    const QString part = home.path() + QStringLiteral("/part.wav");
    const int code = QProcess::execute(QStringLiteral("espeak-ng"),
                                       {QStringLiteral("-v"), QStringLiteral("en-us+m3"), QStringLiteral("-s"),
                                        QStringLiteral("150"), QStringLiteral("-w"), part, phrase});
    const std::optional<WavAudio> audio = code == 0 ? readWavFile(part) : std::nullopt;
    if (!audio || audio->format.sampleFormat != AudioSampleFormat::int16 || audio->format.channelCount != 1 ||
        (rate && rate != audio->format.sampleRate))
      return {};
    rate = audio->format.sampleRate;
    const size_t at = samples.size();
    samples.resize(at + size_t(audio->data.size() / 2));
    std::memcpy(samples.data() + at, audio->data.constData(), size_t(audio->data.size()));
    samples.resize(samples.size() + size_t(rate));
  }
  return home.writeFile(name, wavFileBytes(samples, rate));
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
    // one recognition, their words joined by a blank. (A fresh decoder still
    // learns the voice's level in its first utterance, so the first phrase
    // is a short one that it hears right away.)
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
    // The decoder hears the end of the phrase and the transcript settles on it.
    QVERIFY2(spinUntil([&] { return vm.voiceService().transcript() == phrase; }, 4000),
             qPrintable(vm.voiceService().transcript()));
    QCOMPARE(vm.chat().draftTask(), phrase);
    QVERIFY(vm.voiceService().isListening());
    await(vm.toggleVoiceControl());
    QVERIFY(!vm.voiceService().isListening());
    QCOMPARE(vm.voiceService().transcript(), phrase);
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
    QVERIFY(spinUntil([&] { return ended; }));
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
