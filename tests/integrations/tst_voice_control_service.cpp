// Voice control's start, stop, permissions and result handling over a
// stand-in recognizer and audio input.
#include "integrations/voice_control_service.h"
#include "model/app_support.h"
#include "support/fake_voice.h"
#include "support/temp_home.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace korvantis;
using namespace korvantis::test;

namespace {

// Handling one event can post another, so several passes are made to deliver such chains.
void settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// Stores the language that the service's error texts follow. The tests call it after creating
// `TempHome` and before making the service.
void setLanguage(const char* raw) { openSettings()->setValue(QStringLiteral("appLanguage"), QString::fromLatin1(raw)); }

}  // namespace

// Each test declares the home, then the fake, then the service. Locals are destroyed in reverse,
// so the service goes while the fake it was made from still exists.
class VoiceControlServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Follows one service through start, restart and stop, counting recognitions, taps and samples
  // to show that a restart leaves nothing of the first run active.
  void startListensWithOneRequestTaskAndTap() {
    TempHome home;
    FakeVoice fake;
    auto service = fake.makeService();
    QSignalSpy listening(service.get(), &VoiceControlService::isListeningChanged);
    await(service->startListening());
    QVERIFY(service->isListening());
    QVERIFY(!service->lastError());
    QVERIFY(service->speechAuthorized() && service->microphoneAuthorized());
    // Comparing whole lists checks the order as well: speech is asked for first, then the
    // microphone, once each.
    QCOMPARE(fake.permissions->asked, (QStringList{QStringLiteral("speech"), QStringLiteral("microphone")}));
    QCOMPARE(fake.backend->recognitions.size(), size_t(1));
    QCOMPARE(fake.audio->bufferFrames, VoiceControlService::tapBufferFrames);
    QCOMPARE(fake.audio->prepares, 1);
    QCOMPARE(listening.count(), 1);

    // The tap feeds the request of this recognition.
    const std::vector<int16_t> samples(320, 7);
    fake.capture->feed(samples);
    QCOMPARE(fake.backend->latest()->request->samplesAppended(), qint64(320));

    // A second start tears the first recognition down: one of each remains.
    const auto first = fake.backend->latest();
    await(service->startListening());
    QVERIFY(service->isListening());
    // The fake keeps finished recognitions in this list, so it grows to two while only one task is
    // live.
    QCOMPARE(fake.backend->recognitions.size(), size_t(2));
    QVERIFY(first->cancelled && !first->alive);
    QVERIFY(first->request->isEnded());
    QCOMPARE(fake.backend->liveTasks(), 1);
    QCOMPARE(fake.audio->taps, 1);
    QVERIFY(service->hasRecognitionRequest() && service->hasRecognitionTask() && service->hasInputTap());
    // The same 320 samples again. The old request stays at 320, and the new one has 320 rather
    // than 640, so each buffer goes to the current request alone.
    fake.capture->feed(samples);
    QCOMPARE(first->request->samplesAppended(), qint64(320));
    QCOMPARE(fake.backend->latest()->request->samplesAppended(), qint64(320));

    // Stopping must release the request, the task and the tap, and halt the capture, not merely
    // clear the listening flag.
    service->stopListening();
    QVERIFY(!service->isListening());
    QCOMPARE(fake.backend->liveTasks(), 0);
    QCOMPARE(fake.audio->taps, 0);
    QVERIFY(!fake.capture->isRunning());
    QVERIFY(!service->hasRecognitionRequest() && !service->hasRecognitionTask() && !service->hasInputTap());
  }

  // `asked` lists the locales tried, in order. With both available the search ends at "ru-RU";
  // with English alone it tries "ru-RU" first and then "en-US".
  void recognizerIsRussianElseEnglishAndKept_data() {
    QTest::addColumn<QStringList>("locales");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("both") << QStringList{"ru-RU", "en-US"} << "ru-RU" << QStringList{"ru-RU"};
    QTest::newRow("english only") << QStringList{"en-US"} << "en-US" << QStringList{"ru-RU", "en-US"};
  }
  void recognizerIsRussianElseEnglishAndKept() {
    QFETCH(QStringList, locales);
    QFETCH(QString, chosen);
    QFETCH(QStringList, asked);
    TempHome home;
    FakeVoice fake;
    // A set carries no order, so the preference for Russian has to come from the service.
    fake.backend->locales = QSet<QString>(locales.begin(), locales.end());
    auto service = fake.makeService();
    await(service->startListening());
    QCOMPARE(service->recognizerLocale(), std::optional<QString>(chosen));
    QCOMPARE(fake.backend->latest()->locale, chosen);
    // Kept: a later start asks for no recognizer, even once Russian appears.
    fake.backend->locales.insert(QStringLiteral("ru-RU"));
    await(service->startListening());
    // The list covers both starts, so an unchanged one proves that the second start looked up no
    // locale.
    QCOMPARE(fake.backend->asked, asked);
    // For the "english only" row this is still "en-US", although "ru-RU" was added before the
    // second start.
    QCOMPARE(fake.backend->latest()->locale, chosen);
  }

  // Refusing either permission gives the same message, which names both. That message follows the
  // app language, whereas the one for a missing recognizer stays in English.
  void failedStartsSetTheErrorAndStartNothing_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<bool>("speech");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("recognizer");
    QTest::addColumn<QString>("error");
    const QString unavailable = QStringLiteral("Speech recognizer is unavailable.");
    QTest::newRow("microphone refused, ru") << QByteArray("ru") << true << false << true
                                            << "Для голоса нужны права на микрофон и распознавание речи.";
    QTest::newRow("speech refused, en") << QByteArray("en") << false << true << true
                                        << "Microphone and speech recognition permissions are required.";
    QTest::newRow("no recognizer, ru") << QByteArray("ru") << true << true << false << unavailable;
    QTest::newRow("no recognizer, en") << QByteArray("en") << true << true << false << unavailable;
  }
  // Each cause must end the start early, before a recognition is created, a tap installed or the
  // audio started.
  void failedStartsSetTheErrorAndStartNothing() {
    QFETCH(QByteArray, language);
    QFETCH(bool, speech);
    QFETCH(bool, microphone);
    QFETCH(bool, recognizer);
    QFETCH(QString, error);
    TempHome home;
    setLanguage(language.constData());
    FakeVoice fake;
    fake.permissions->speech = speech;
    fake.permissions->microphone = microphone;
    if (!recognizer) fake.backend->locales.clear();
    auto service = fake.makeService();
    await(service->startListening());
    QCOMPARE(service->lastError(), std::optional<QString>(error));
    // The two flags report the actual answers even when the start fails, so a refused microphone
    // still leaves speech marked as authorized.
    QCOMPARE(service->speechAuthorized(), speech);
    QCOMPARE(service->microphoneAuthorized(), microphone);
    // Both are asked for even when the first is refused.
    QCOMPARE(fake.permissions->asked.size(), 2);
    QVERIFY(!service->isListening());
    QVERIFY(fake.backend->recognitions.empty());
    QCOMPARE(fake.audio->installs, 0);
    QCOMPARE(fake.audio->starts, 0);
  }

  void audioStartFailureTearsDown_data() {
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("error");
    QTest::newRow("en") << QByteArray("en") << "Failed to start audio: no device";
    QTest::newRow("ru") << QByteArray("ru") << "Не удалось запустить аудио: no device";
  }
  // Audio fails later than the causes above, when a recognition already exists, so that
  // recognition has to be cancelled and its tap removed.
  void audioStartFailureTearsDown() {
    QFETCH(QByteArray, language);
    QFETCH(QString, error);
    TempHome home;
    setLanguage(language.constData());
    FakeVoice fake;
    auto service = fake.makeService();
    fake.audio->startFailure = QStringLiteral("no device");
    QSignalSpy listening(service.get(), &VoiceControlService::isListeningChanged);
    await(service->startListening());
    QCOMPARE(service->lastError(), std::optional<QString>(error));
    QVERIFY(!service->isListening());
    // No signal at all: the service must not report listening and then take it back.
    QCOMPARE(listening.count(), 0);
    QCOMPARE(fake.backend->liveTasks(), 0);
    QVERIFY(fake.backend->latest()->cancelled);
    QCOMPARE(fake.audio->taps, 0);
    QVERIFY(!service->hasRecognitionRequest());
    // The next start clears the error.
    fake.audio->startFailure.reset();
    // Also shows that the teardown left the service able to start again, not just that the error
    // goes away.
    await(service->startListening());
    QVERIFY(!service->lastError());
    QVERIFY(service->isListening());
  }

  // Stopping an idle service must be harmless and silent, even twice in a row.
  void stopWhileIdleChangesNothing() {
    TempHome home;
    FakeVoice fake;
    auto service = fake.makeService();
    QSignalSpy listening(service.get(), &VoiceControlService::isListeningChanged);
    QSignalSpy transcript(service.get(), &VoiceControlService::transcriptChanged);
    QSignalSpy error(service.get(), &VoiceControlService::lastErrorChanged);
    service->stopListening();
    service->stopListening();
    // Counts cannot be negative, so a sum of zero means that none of the three signals fired.
    QCOMPARE(listening.count() + transcript.count() + error.count(), 0);
    QCOMPARE(fake.audio->stops + fake.audio->removals, 0);
    QVERIFY(!service->isListening() && service->transcript().isEmpty() && !service->lastError());
  }

  // An error from the recognizer ends listening by itself: the test makes no call to stop, yet the
  // task, the tap and the capture must be gone.
  void recognizerErrorTearsEverythingDown() {
    TempHome home;
    FakeVoice fake;
    auto service = fake.makeService();
    await(service->startListening());
    fake.backend->postError(QStringLiteral("The decoder failed."));
    settle();
    QCOMPARE(service->lastError(), std::optional<QString>(QStringLiteral("The decoder failed.")));
    QVERIFY(!service->isListening());
    QCOMPARE(fake.backend->liveTasks(), 0);
    QCOMPARE(fake.audio->taps, 0);
    QVERIFY(!fake.capture->isRunning());
  }

  // Stopping and replacing differ: a result queued before a stop is still accepted, but one from a
  // recognition that a new start has replaced is dropped.
  void transcriptOutlivesStopAndTheNextRecognitionReplacesIt() {
    TempHome home;
    FakeVoice fake;
    auto service = fake.makeService();
    QSignalSpy changed(service.get(), &VoiceControlService::transcriptChanged);
    await(service->startListening());
    fake.backend->postResult(QStringLiteral("hello"));
    fake.backend->postResult(QStringLiteral("hello world"));
    // A result on its way when listening stops still lands.
    service->stopListening();
    settle();
    QCOMPARE(service->transcript(), QStringLiteral("hello world"));
    QCOMPARE(changed.count(), 2);

    await(service->startListening());
    // Starting does not clear the old transcript. It stays until the new recognition delivers its
    // first result.
    QCOMPARE(service->transcript(), QStringLiteral("hello world"));
    // The first result of the new recognition is announced even when it
    // says the same; an identical repeat after it is not.
    fake.backend->postResult(QStringLiteral("hello world"));
    settle();
    // Two changes came from the first recognition and the third from this one, although the text
    // is equal. Comparing texts alone would have missed it.
    QCOMPARE(changed.count(), 3);
    fake.backend->postResult(QStringLiteral("hello world"));
    settle();
    QCOMPARE(changed.count(), 3);
    fake.backend->postResult(QStringLiteral("good"));
    settle();
    QCOMPARE(service->transcript(), QStringLiteral("good"));

    // Results of a replaced recognition are dropped.
    const auto old = fake.backend->latest();
    await(service->startListening());
    // Posts through the old recognition while the new one is live. "good" must survive, so results
    // are told apart by their recognition, not by whether the service is listening.
    FakeSpeechBackend::post(old, [](const SpeechRecognitionHandler& h) { h.result(QStringLiteral("stale")); });
    settle();
    QCOMPARE(service->transcript(), QStringLiteral("good"));
  }

  // Callbacks can outlive the service, so they must cope with its absence rather than reach into a
  // destroyed object.
  void resultsAfterTheServiceIsGoneAreDropped() {
    TempHome home;
    FakeVoice fake;
    auto service = fake.makeService();
    await(service->startListening());
    const auto recognition = fake.backend->latest();
    // A copy of the callbacks, so they can be called directly once the service has been destroyed.
    SpeechRecognitionHandler handler = recognition->handler;
    service.reset();
    handler.result(QStringLiteral("late"));
    handler.error(QStringLiteral("late"));
    // Getting here without a crash is half of the test. The other half is that destroying the
    // service ended its live task without a call to `stopListening`.
    QCOMPARE(fake.backend->liveTasks(), 0);
  }
};

QTEST_GUILESS_MAIN(VoiceControlServiceTest)
#include "tst_voice_control_service.moc"
