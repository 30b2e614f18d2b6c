// Voice recognition on synthesized speech (espeak-ng, about 30 s).
//
// voice_streaming: the streaming path (the WAV source's 1024-frame buffers,
// conversion to 16 kHz, the recognizer's worker thread, partial results
// handed to the main thread) from the first buffer to the end of the
// recognition, against what PocketSphinx itself takes for the two decodings
// that the path makes of the audio, with a decoder of its own: the audio
// already at 16 kHz decoded as it streams in, and decoded at once as one
// utterance (the path decodes each utterance again as a whole once it ended).
//
// voice_main_thread_step: the longest event-loop step of the main thread
// while the central view model dictates that speech into the draft.
//
// voice_memory: resident memory after ten minutes of speech and silence fed
// into one recognition, against what one minute left.
#include "bench.h"
#include "integrations/audio_converter.h"
#include "integrations/pocketsphinx_backend.h"
#include "integrations/voice_control_service.h"
#include "integrations/wav_file_audio_capture.h"
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <pocketsphinx.h>
#include <unistd.h>

using namespace korvantis;

namespace {

const char* const kText =
    "Voice control turns speech into text. The recognizer listens to the default input, hears the words "
    "and hands each result to the main thread. One recognition lasts from the start to the stop, and the "
    "utterances that the decoder finds between silences are joined by blanks. Partial results arrive at "
    "most ten times a second, so the window stays quick while the decoder works on a thread of its own. "
    "A model for each language lives in a folder of its own, and a broken model means no recognizer.";

struct Speech {
  QString wavPath;              // as espeak-ng wrote it (22050 Hz)
  std::vector<int16_t> samples;  // the same at 16 kHz
};

Speech synthesize(const test::TempHome& home) {
  Speech speech;
  speech.wavPath = home.path() + QStringLiteral("/speech.wav");
  QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us+m3"), QStringLiteral("-s"),
                                                  QStringLiteral("150"), QStringLiteral("-w"), speech.wavPath,
                                                  QString::fromLatin1(kText)});
  const std::optional<WavAudio> audio = readWavFile(speech.wavPath);
  if (!audio) return speech;
  AudioConverter converter(audio->format);
  converter.convert(audio->data, speech.samples);
  converter.flush(speech.samples);
  return speech;
}

std::shared_ptr<PocketSphinxBackend> englishBackend() {
  auto backend = std::make_shared<PocketSphinxBackend>(
      QString(), QHash<QString, QString>{{QStringLiteral("en-US"), PocketSphinxBackend::systemEnglishModelFolder()}});
  bool done = false;
  auto wait = [&]() -> QCoro::Task<> {
    co_await backend->isLocaleAvailable(QStringLiteral("en-US"));
    done = true;
  };
  auto task = wait();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return backend;
}

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

KORVANTIS_BENCH(voice_streaming) {
  test::TempHome home;
  const Speech speech = synthesize(home);
  if (speech.samples.empty()) {
    std::printf("voice_streaming: espeak-ng wrote no speech\n");
    return;
  }
  std::printf("voice_streaming: %.1f s of speech\n", double(speech.samples.size()) / 16000);
  const auto files = findSpeechModel(PocketSphinxBackend::systemEnglishModelFolder());
  const auto backend = englishBackend();

  auto streaming = [&]() -> double {
    QObject context;
    bool ended = false;
    int results = 0;
    SpeechRecognitionHandler handler;
    handler.result = [&](const QString&) { ++results; };
    handler.ended = [&] { ended = true; };
    auto request = std::make_shared<SpeechAudioRequest>();
    WavFileAudioCapture capture(speech.wavPath);
    capture.installTap(VoiceControlService::tapBufferFrames,
                       [request](std::span<const int16_t> samples) { request->append(samples); });
    QElapsedTimer timer;
    timer.start();
    auto task = backend->startRecognition(QStringLiteral("en-US"), request, &context, handler);
    capture.start();
    // The main thread turns its event loop while the file plays and is
    // decoded, and sleeps in it between events as the program's does: a
    // loop that spun here would take a core from the decoder.
    QTimer wake;  // so that the end of the audio is seen within 5 ms
    wake.start(5);
    while (request->samplesAppended() < qint64(speech.samples.size()))
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    request->endAudio();
    while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    capture.stop();
    return ms;
  };
  auto batch = [&]() -> double {
    const QByteArray hmm = QFile::encodeName(files->acousticModel), lm = QFile::encodeName(files->languageModel),
                     dict = QFile::encodeName(files->dictionary);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    ps_decoder_t* decoder = ps_init(config);
    QElapsedTimer timer;
    timer.start();
    int32 score = 0;
    ps_start_utt(decoder);
    for (size_t at = 0; at < speech.samples.size(); at += 160)
      ps_process_raw(decoder, speech.samples.data() + at, std::min<size_t>(160, speech.samples.size() - at), FALSE,
                     FALSE);
    ps_end_utt(decoder);
    ps_get_hyp(decoder, &score);
    ps_start_utt(decoder);
    ps_process_raw(decoder, speech.samples.data(), speech.samples.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    ps_get_hyp(decoder, &score);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ps_free(decoder);
    cmd_ln_free_r(config);
    return ms;
  };
  const bench::Pair pair = bench::measurePairTimed(bench::kMinRounds, streaming, batch);
  bench::report(QStringLiteral("voice_streaming (streaming path vs the library's own decodings)"), pair,
                QStringLiteral("ms"), 1.3,
                QStringLiteral("the library's streaming and batch decoding of the same audio at 16 kHz"));
}

KORVANTIS_BENCH(voice_main_thread_step) {
  test::TempHome home;
  const Speech speech = synthesize(home);
  if (speech.samples.empty()) return;
  ManualClock clock;
  AppViewModelEnvironment environment;
  environment.restoreSession = false;
  environment.clock = &clock;
  environment.isApplicationActive = [] { return true; };
  ServiceProvider services = ServiceProvider::live();
  auto capture = std::make_unique<WavFileAudioCapture>(speech.wavPath, true);  // at the pace of speech
  WavFileAudioCapture* source = capture.get();
  services.voiceService = std::make_unique<VoiceControlService>(englishBackend(), std::move(capture));
  AppViewModel vm(std::move(services), environment);
  QCoreApplication::processEvents();
  bool started = false;
  auto start = [&]() -> QCoro::Task<> {
    co_await vm.toggleVoiceControl();
    started = true;
  };
  auto task = start();
  while (!started) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  std::vector<double> steps;
  int drafts = 0;
  QObject::connect(&vm.chat(), &ChatViewModel::draftTaskChanged, [&] { ++drafts; });
  QElapsedTimer total;
  total.start();
  const qint64 limitMs = qint64(speech.samples.size()) / 16 + 3000;
  while (total.elapsed() < limitMs) {
    QElapsedTimer step;
    step.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    steps.push_back(double(step.nsecsElapsed()) / 1e6);
    QThread::usleep(500);
  }
  source->stop();
  vm.voiceService().stopListening();
  const bench::Figures figures = bench::figuresOf(steps);
  std::printf("voice_main_thread_step: %zu steps, %d draft updates, median %.3f ms\n", steps.size(), drafts,
              figures.median);
  bench::report(QStringLiteral("voice_main_thread_step (longest step vs one frame)"), figures.max, 16.0,
                QStringLiteral("ms"), 1.0);
}

KORVANTIS_BENCH(voice_memory) {
  test::TempHome home;
  const Speech speech = synthesize(home);
  if (speech.samples.empty()) return;
  const auto backend = englishBackend();
  // One minute: the speech and then silence up to the minute.
  std::vector<int16_t> minute(speech.samples.begin(),
                              speech.samples.begin() + std::min<size_t>(speech.samples.size(), 45 * 16000));
  minute.resize(60 * 16000, 0);
  QObject context;
  SpeechRecognitionHandler handler;
  qsizetype transcriptLength = 0;
  handler.result = [&](const QString& text) { transcriptLength = text.size(); };
  auto request = std::make_shared<SpeechAudioRequest>();
  auto task = backend->startRecognition(QStringLiteral("en-US"), request, &context, handler);
  auto feedMinute = [&] {
    for (size_t at = 0; at < minute.size(); at += 1024)
      request->append(std::span<const int16_t>(minute).subspan(at, std::min<size_t>(1024, minute.size() - at)));
    // Wait until the decoder has taken it all.
    while (request->pendingSamples() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(200);
    QCoreApplication::processEvents();
  };
  feedMinute();
  const qint64 afterOne = residentBytes();
  for (int i = 1; i < 10; ++i) feedMinute();
  const qint64 afterTen = residentBytes();
  std::printf("voice_memory: transcript %lld characters after ten minutes\n", qlonglong(transcriptLength));
  bench::report(QStringLiteral("voice_memory (RSS after ten minutes vs after one)"), double(afterTen) / 1048576.0,
                double(afterOne) / 1048576.0, QStringLiteral("MiB"), 1.2);
  task->cancel();
}
