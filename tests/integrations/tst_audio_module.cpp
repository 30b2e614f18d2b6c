// The audio module, loaded at first use: the capture and the tones go through
// the module they are given, say why voice input cannot start without one,
// and the built module loads and does its work without a sound device.
#include "base/background_pool.h"
#include "housekeeping/qt_completion_sound_player.h"
#include "integrations/audio_module.h"
#include "integrations/qt_audio_capture.h"
#include "model/app_support.h"
#include "support/temp_home.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <vector>

using namespace korvantis;
using namespace korvantis::test;

namespace {

struct FakeModule {
  struct Stream final : public AudioInputStream {
    FakeModule* module;
    explicit Stream(FakeModule* m) : module(m) {}
    void installTap(int bufferFrames, AudioCapture::Tap tap) override {
      module->bufferFrames = bufferFrames;
      module->tap = std::move(tap);
    }
    void removeTap() override { module->tap = nullptr; }
    Failure start() override {
      ++module->starts;
      return module->failure;
    }
    void stop() override { ++module->stops; }
  };
  struct Tones final : public AudioToneOutput {
    FakeModule* module;
    explicit Tones(FakeModule* m) : module(m) {}
    void play(const QByteArray& samples, int rate) override { module->tones.push_back({samples.size(), rate}); }
  };

  AudioInputStream::Failure failure = AudioInputStream::Failure::none;
  int bufferFrames = 0;
  AudioCapture::Tap tap;
  int starts = 0, stops = 0, loads = 0;
  std::vector<std::pair<qsizetype, int>> tones;
  AudioModule table;

  FakeModule() {
    static FakeModule* current = nullptr;
    current = this;
    table.version = kAudioModuleVersion;
    table.makeInputStream = [] { return std::unique_ptr<AudioInputStream>(new Stream(current)); };
    table.makeToneOutput = [] { return std::unique_ptr<AudioToneOutput>(new Tones(current)); };
  }
  AudioModuleSource source() {
    return [this] {
      ++loads;
      return &table;
    };
  }
};

void setLanguage(const char* raw) { openSettings()->setValue(QStringLiteral("appLanguage"), QString::fromLatin1(raw)); }

}  // namespace

class AudioModuleTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Without the module the program goes on: voice input says why it cannot
  // start, in the interface language, and the tones are silently skipped.
  void withoutTheModule_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << "en" << "The audio module could not be loaded, so there is no audio input.";
    QTest::newRow("ru") << "ru" << "Не удалось загрузить звуковой модуль, поэтому ввода звука нет.";
  }
  void withoutTheModule() {
    QFETCH(QString, language);
    QFETCH(QString, text);
    TempHome home;
    setLanguage(qPrintable(language));
    int asked = 0;
    const AudioModuleSource missing = [&asked] {
      ++asked;
      return static_cast<const AudioModule*>(nullptr);
    };
    QtAudioCapture capture(missing);
    capture.installTap(512, [](std::span<const int16_t>) {});
    QCOMPARE(capture.start().value_or(QString()), text);
    QVERIFY(!capture.isRunning());
    capture.removeTap();
    capture.stop();
    ManualClock clock;
    QtCompletionSoundPlayer player(clock, nullptr, missing);
    player.playCompletionSound(true);
    QCOMPARE(player.startedCount(), 1);
    QCOMPARE(asked, 2);
  }

  // The module is asked for at the first start, not before; the tap set
  // before it reaches the stream, and each failure is told in words.
  void captureGoesThroughTheModule_data() {
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    using F = AudioInputStream::Failure;
    QTest::newRow("started") << int(F::none) << QString();
    QTest::newRow("no device") << int(F::noDevice) << "No audio input device was found.";
    QTest::newRow("format") << int(F::unsupportedFormat) << "The audio input's sample format is not supported.";
    QTest::newRow("open") << int(F::openError) << "The audio input device cannot be opened.";
    QTest::newRow("read") << int(F::ioError) << "The audio input device cannot be read.";
    QTest::newRow("other") << int(F::failed) << "The audio input device failed.";
  }
  void captureGoesThroughTheModule() {
    QFETCH(int, failure);
    QFETCH(QString, text);
    TempHome home;
    setLanguage("en");
    FakeModule module;
    module.failure = AudioInputStream::Failure(failure);
    QtAudioCapture capture(module.source());
    int heard = 0;
    capture.installTap(800, [&heard](std::span<const int16_t> samples) { heard += int(samples.size()); });
    capture.prepare();
    QCOMPARE(module.loads, 0);
    const std::optional<QString> result = capture.start();
    QCOMPARE(module.loads, 1);
    QCOMPARE(module.bufferFrames, 800);
    QVERIFY(module.tap);
    const int16_t samples[3] = {1, 2, 3};
    module.tap(std::span<const int16_t>(samples, 3));
    QCOMPARE(heard, 3);
    QCOMPARE(result.value_or(QString()), text);
    QCOMPARE(capture.isRunning(), text.isEmpty());
    capture.stop();
    QVERIFY(!capture.isRunning());
    // A second start takes the stream it has.
    capture.removeTap();
    QVERIFY(!module.tap);
    capture.start();
    QCOMPARE(module.loads, 1);
    QCOMPARE(module.starts, 2);
  }

  // The tones: one output, made at the first tone, each tone's samples (the
  // WAV file less its header) at 22,050 per second.
  void tonesGoThroughTheModule() {
    ManualClock clock;
    FakeModule module;
    QtCompletionSoundPlayer player(clock, nullptr, module.source());
    QCOMPARE(module.loads, 0);
    player.playCompletionSound(true);
    clock.advance(QtCompletionSoundPlayer::kSuccessMs);
    player.playCompletionSound(false);
    QCOMPARE(module.loads, 1);
    QCOMPARE(module.tones.size(), size_t(2));
    for (const auto& [source, index] : {std::pair{QtCompletionSoundPlayer::kSuccessSource, 0},
                                        std::pair{QtCompletionSoundPlayer::kFailureSource, 1}}) {
      QFile file(QString::fromLatin1(source).mid(3));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(module.tones.at(index).first, file.size() - 44);
      QCOMPARE(module.tones.at(index).second, 22050);
    }
  }

  // A task that starts has the module loaded on a worker thread, once for
  // any number of starts; the tone at its end then plays through it.
  void preparingLoadsTheModuleOffTheMainThread() {
    ManualClock clock;
    FakeModule module;
    std::atomic<int> loads = 0;
    std::atomic<bool> onMainThread = false;
    const AudioModuleSource source = [&] {
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMainThread = true;
      ++loads;
      return static_cast<const AudioModule*>(&module.table);
    };
    QtCompletionSoundPlayer player(clock, nullptr, source);
    player.prepare();
    player.prepare();
    backgroundPool().waitForDone();
    QCOMPARE(loads.load(), 1);
    QVERIFY(!onMainThread);
    player.playCompletionSound(true);
    QCOMPARE(module.tones.size(), size_t(1));
  }

  // Loading: files that are missing or not the module are passed over with
  // the reason; the built module loads, and without a sound device plays
  // nothing and does not capture, without blocking.
  void loading() {
    QTemporaryDir scratch;
    const QString notALibrary = scratch.filePath(QStringLiteral("korvantis_audio.so"));
    QFile f(notALibrary);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    f.close();
    QStringList failures;
    QVERIFY(!loadAudioModule({scratch.filePath(QStringLiteral("missing.so")), notALibrary}, &failures));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(notALibrary), qPrintable(failures.first()));
    failures.clear();
    QVERIFY(!loadAudioModule({scratch.filePath(QStringLiteral("missing.so"))}, &failures));
    QVERIFY2(failures.first().startsWith(QLatin1String("not found")), qPrintable(failures.first()));

    const AudioModule* built = audioModule();
    QVERIFY2(built, "the built module is found");
    QCOMPARE(built->version, kAudioModuleVersion);
    QCOMPARE(loadAudioModule(audioModuleCandidates(), nullptr), built);
    built->makeToneOutput()->play(QByteArray(4410, '\0'), 22050);
    const std::unique_ptr<AudioInputStream> stream = built->makeInputStream();
    stream->installTap(1024, [](std::span<const int16_t>) {});
    const AudioInputStream::Failure failure = stream->start();
    stream->stop();
    stream->removeTap();
    qInfo("capture without a configured sound server: failure %d", int(failure));
  }
};

QTEST_GUILESS_MAIN(AudioModuleTest)
#include "tst_audio_module.moc"
