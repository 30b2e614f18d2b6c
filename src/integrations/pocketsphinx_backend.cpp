#include "pocketsphinx_backend.h"

#include "base/background_pool.h"

#include "model/app_language.h"
#include "model/app_support.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pocketsphinx.h>
#include <signal.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

namespace korvantis {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A model under trial gets this long to load in its separate process.
constexpr auto kTrialTimeLimit = std::chrono::seconds(120);
// Audio handed to the decoder at a time, in samples: one frame step (10 ms).
// Pieces lie at fixed places in the stream, so where an utterance ends is a
// matter of the audio alone, not of how it was split on its way here.
constexpr size_t kPieceSamples = 160;
// Until speech is heard, an utterance keeps this much of the audio before
// it for its final decoding (1 s).
constexpr size_t kLeadSamples = 16000;
// An utterance that runs this long without a pause is ended there (60 s).
constexpr size_t kLongestUtteranceSamples = 16000 * 60;

// PocketSphinx is loaded when a model is first loaded, not with the program:
// it and the numeric libraries it pulls in would cost every start, for a
// feature used now and then.
struct SphinxLibrary {
  decltype(&cmd_ln_init) cmdLnInit = nullptr;
  decltype(&cmd_ln_free_r) cmdLnFree = nullptr;
  decltype(&ps_args) args = nullptr;
  decltype(&ps_init) init = nullptr;
  decltype(&ps_free) free = nullptr;
  decltype(&ps_start_stream) startStream = nullptr;
  decltype(&ps_start_utt) startUtt = nullptr;
  decltype(&ps_end_utt) endUtt = nullptr;
  decltype(&ps_get_hyp) getHyp = nullptr;
  decltype(&ps_process_raw) processRaw = nullptr;
  decltype(&ps_get_in_speech) inSpeech = nullptr;
};

// The library, loaded at the first call (from any thread); null when it
// cannot be, which leaves every model unavailable.
const SphinxLibrary* sphinxLibrary() {
  static const SphinxLibrary* loaded = []() -> const SphinxLibrary* {
    // Kept loaded for the life of the program: decoders live as long.
    auto* library = new QLibrary(QStringLiteral("pocketsphinx"), 3);
    static SphinxLibrary api;
    const auto resolve = [library](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library->resolve(name));
      return function != nullptr;
    };
    const bool complete = resolve(api.cmdLnInit, "cmd_ln_init") && resolve(api.cmdLnFree, "cmd_ln_free_r") &&
                          resolve(api.args, "ps_args") && resolve(api.init, "ps_init") &&
                          resolve(api.free, "ps_free") && resolve(api.startStream, "ps_start_stream") &&
                          resolve(api.startUtt, "ps_start_utt") && resolve(api.endUtt, "ps_end_utt") &&
                          resolve(api.getHyp, "ps_get_hyp") && resolve(api.processRaw, "ps_process_raw") &&
                          resolve(api.inSpeech, "ps_get_in_speech");
    if (complete) return &api;
    qWarning("Speech recognition is not available: %s", qPrintable(library->errorString()));
    return nullptr;
  }();
  return loaded;
}

// The loaded library, where a model or a decoder exists (it was loaded then).
const SphinxLibrary& sphinx() { return *sphinxLibrary(); }

cmd_ln_t* makeConfig(const SpeechModelFiles& files) {
  const QByteArray hmm = QFile::encodeName(files.acousticModel);
  const QByteArray lm = QFile::encodeName(files.languageModel);
  const QByteArray dict = QFile::encodeName(files.dictionary);
  return sphinx().cmdLnInit(nullptr, sphinx().args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                     dict.constData(), "-logfn", "/dev/null", nullptr);
}

// Loads the model in a child process; true when it loaded there. The
// library ends the process on some broken files instead of failing, so a
// model that nobody vouches for is tried here first.
bool loadsInSeparateProcess(const SpeechModelFiles& files) {
  // Loaded here, before the child exists: the child only calls into it.
  if (!sphinxLibrary()) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Whatever way the library leaves, leave without running the parent's
    // clean-up.
    std::atexit([] { _exit(1); });
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    cmd_ln_t* config = makeConfig(files);
    ps_decoder_t* decoder = config ? sphinx().init(config) : nullptr;
    _exit(decoder ? 0 : 1);
  }
  const auto deadline = SteadyClock::now() + kTrialTimeLimit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    if (SteadyClock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    QThread::msleep(20);
  }
}

struct Candidate {
  QString folder;
  bool onTrial = false;
};

QString recognitionFailedText() {
  return bilingual(appLanguageCurrent(), QStringLiteral("Speech recognition failed."),
                   QStringLiteral("Не удалось распознать речь."));
}

}  // namespace

std::optional<SpeechModelFiles> findSpeechModel(const QString& folder) {
  const QDir dir(folder);
  if (!dir.exists()) return std::nullopt;
  SpeechModelFiles files;
  for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (QFileInfo(sub.filePath() + QStringLiteral("/mdef")).isFile()) {
      files.acousticModel = sub.filePath();
      break;
    }
  }
  const QFileInfoList plain = dir.entryInfoList(QDir::Files, QDir::Name);
  for (const QFileInfo& file : plain) {
    const QString name = file.fileName().toLower();
    const bool languageModel =
        name.endsWith(QLatin1String(".lm.bin")) || name.endsWith(QLatin1String(".lm")) ||
        name.endsWith(QLatin1String(".lm.dmp"));
    if (languageModel && !name.contains(QLatin1String("phone")) && files.languageModel.isEmpty())
      files.languageModel = file.filePath();
    if ((name.endsWith(QLatin1String(".dict")) || name.endsWith(QLatin1String(".dic"))) &&
        files.dictionary.isEmpty())
      files.dictionary = file.filePath();
  }
  if (files.acousticModel.isEmpty() || files.languageModel.isEmpty() || files.dictionary.isEmpty())
    return std::nullopt;
  return files;
}

// A loaded decoder and the one thread that uses it.
struct PocketSphinxBackend::Model {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;
  QThreadPool worker;

  Model() { worker.setMaxThreadCount(1); }
  ~Model() {
    worker.waitForDone();
    if (decoder) sphinx().free(decoder);
    if (config) sphinx().cmdLnFree(config);
  }

  static std::shared_ptr<Model> load(const SpeechModelFiles& files) {
    if (!sphinxLibrary()) return nullptr;
    auto model = std::make_shared<Model>();
    model->config = makeConfig(files);
    if (!model->config) return nullptr;
    model->decoder = sphinx().init(model->config);
    if (!model->decoder) return nullptr;
    return model;
  }
};

namespace {

// What a recognition shares between its task (main thread) and its job.
struct RecognitionState {
  std::shared_ptr<SpeechAudioRequest> request;
  SpeechRecognitionHandler handler;
  std::atomic<bool> cancelled{false};
  std::mutex contextMutex;
  QObject* context = nullptr;  // none once cancelled

  template <typename Fn>
  void post(Fn fn) {
    std::lock_guard lock(contextMutex);
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
  }
};

class PocketSphinxTask final : public SpeechRecognitionTask {
 public:
  PocketSphinxTask(std::shared_ptr<PocketSphinxBackend::Model> model, std::shared_ptr<RecognitionState> state)
      : model_(std::move(model)), state_(std::move(state)) {}
  ~PocketSphinxTask() override { cancel(); }
  void cancel() override {
    state_->cancelled = true;
    {
      std::lock_guard lock(state_->contextMutex);
      state_->context = nullptr;
    }
    state_->request->interrupt();
  }

 private:
  std::shared_ptr<PocketSphinxBackend::Model> model_;  // keeps the decoder until the job is done
  std::shared_ptr<RecognitionState> state_;
};

// Decodes one recognition on the model's thread, from start to end of audio
// or cancellation. The audio goes through the decoder as it comes, which
// gives the partial results and finds where each utterance ends (the
// decoder hears the silence after it). The text of an ended utterance then
// comes from decoding its audio once more as a whole: the decoder then
// normalizes the utterance by itself, as it does for a recording handed to
// it at once, where while streaming it can only go on what it heard before.
void runRecognition(ps_decoder_t* ps, RecognitionState& s) {
  const auto interval = std::chrono::milliseconds(PocketSphinxBackend::partialIntervalMs);
  auto fail = [&] {
    const QString text = recognitionFailedText();
    auto handler = s.handler;
    s.post([handler, text] {
      if (handler.error) handler.error(text);
    });
  };
  if (sphinx().startStream(ps) < 0 || sphinx().startUtt(ps) < 0) {
    fail();
    return;
  }
  bool uttStarted = true;
  bool inSpeech = false;     // the decoder hears speech now
  bool heardSpeech = false;  // the current utterance has speech in it
  bool dirty = false;
  QStringList utterances;
  QString lastSent;
  SteadyClock::time_point lastDelivery{};
  std::vector<int16_t> audio;
  std::vector<int16_t> carry;      // the start of the next piece
  std::vector<int16_t> utterance;  // the current utterance's audio

  auto hypothesis = [&] {
    int32 score = 0;
    const char* hyp = sphinx().getHyp(ps, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
  };
  auto transcript = [&] {
    QStringList parts = utterances;
    if (inSpeech) {
      const QString current = hypothesis();
      if (!current.isEmpty()) parts.append(current);
    }
    return parts.join(QLatin1Char(' '));
  };
  auto deliver = [&](const QString& text) {
    dirty = false;
    lastDelivery = SteadyClock::now();
    if (text.isEmpty() || text == lastSent) return;
    lastSent = text;
    auto handler = s.handler;
    s.post([handler, text] {
      if (handler.result) handler.result(text);
    });
  };
  // False when the decoder failed.
  auto endUtterance = [&]() -> bool {
    if (!uttStarted) return true;
    sphinx().endUtt(ps);
    uttStarted = false;
    inSpeech = false;
    dirty = true;
    const bool decodeAgain = heardSpeech && !s.cancelled;
    heardSpeech = false;
    std::vector<int16_t> whole;
    whole.swap(utterance);
    if (!decodeAgain) return true;
    if (sphinx().startUtt(ps) < 0) return false;
    const bool decoded = sphinx().processRaw(ps, whole.data(), whole.size(), FALSE, TRUE) >= 0;
    sphinx().endUtt(ps);
    if (!decoded) return false;
    const QString text = hypothesis();
    if (!text.isEmpty()) utterances.append(text);
    return true;
  };
  auto feed = [&](const int16_t* samples, size_t n) -> bool {
    if (!uttStarted) {
      if (sphinx().startUtt(ps) < 0) return false;
      uttStarted = true;
    }
    utterance.insert(utterance.end(), samples, samples + n);
    if (sphinx().processRaw(ps, samples, n, FALSE, FALSE) < 0) return false;
    dirty = true;
    const bool speech = sphinx().inSpeech(ps) != 0;
    if (speech) {
      inSpeech = heardSpeech = true;
      if (utterance.size() >= kLongestUtteranceSamples) return endUtterance();
    } else if (inSpeech) {
      // The decoder heard the silence after an utterance.
      return endUtterance();
    } else if (!heardSpeech && utterance.size() >= 2 * kLeadSamples) {
      utterance.erase(utterance.begin(), utterance.end() - qsizetype(kLeadSamples));
    }
    return true;
  };
  auto failed = [&] {
    if (uttStarted) sphinx().endUtt(ps);
    fail();
  };

  for (;;) {
    const auto deadline = dirty ? lastDelivery + interval : SteadyClock::time_point::max();
    const SpeechAudioRequest::Next next = s.request->take(audio, deadline);
    if (s.cancelled || next == SpeechAudioRequest::Next::interrupted) break;
    if (next == SpeechAudioRequest::Next::timedOut) {
      deliver(transcript());
      continue;
    }
    if (next == SpeechAudioRequest::Next::ended) {
      if ((!carry.empty() && !feed(carry.data(), carry.size())) || !endUtterance()) {
        failed();
        return;
      }
      deliver(utterances.join(QLatin1Char(' ')));
      auto handler = s.handler;
      s.post([handler] {
        if (handler.ended) handler.ended();
      });
      return;
    }
    size_t at = 0;
    if (!carry.empty()) {
      at = std::min(kPieceSamples - carry.size(), audio.size());
      carry.insert(carry.end(), audio.begin(), audio.begin() + qsizetype(at));
      if (carry.size() == kPieceSamples) {
        if (!feed(carry.data(), carry.size())) {
          failed();
          return;
        }
        carry.clear();
      }
    }
    for (; at + kPieceSamples <= audio.size() && !s.cancelled; at += kPieceSamples) {
      if (!feed(audio.data() + at, kPieceSamples)) {
        failed();
        return;
      }
    }
    if (at < audio.size()) carry.insert(carry.end(), audio.begin() + qsizetype(at), audio.end());
    if (dirty && SteadyClock::now() - lastDelivery >= interval) deliver(transcript());
  }
  // Cancelled: leave the decoder ready for the next recognition.
  if (uttStarted) sphinx().endUtt(ps);
}

}  // namespace

PocketSphinxBackend::PocketSphinxBackend(QString modelsFolder, QHash<QString, QString> systemFolders)
    : modelsFolder_(std::move(modelsFolder)), systemFolders_(std::move(systemFolders)) {}

PocketSphinxBackend::~PocketSphinxBackend() = default;

QString PocketSphinxBackend::systemEnglishModelFolder() {
  return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

std::shared_ptr<PocketSphinxBackend> PocketSphinxBackend::makeDefault() {
  return std::make_shared<PocketSphinxBackend>(
      appSupportFileURL(QStringLiteral("speech-models")),
      QHash<QString, QString>{{QStringLiteral("en-US"), systemEnglishModelFolder()}});
}

QCoro::Task<bool> PocketSphinxBackend::isLocaleAvailable(QString locale) {
  // Whoever asked keeps the backend while the model loads.
  const std::shared_ptr<PocketSphinxBackend> self = shared_from_this();
  if (models_.contains(locale)) co_return true;
  if (!loading_.contains(locale)) {
    QList<Candidate> candidates;
    if (!modelsFolder_.isEmpty() && !locale.contains(QLatin1Char('/')) && !locale.startsWith(QLatin1Char('.')))
      candidates.append({modelsFolder_ + QLatin1Char('/') + locale, true});
    if (systemFolders_.contains(locale)) candidates.append({systemFolders_.value(locale), false});
    loading_.insert(locale, QtConcurrent::run(&backgroundPool(), [candidates]() -> std::shared_ptr<Model> {
                      for (const Candidate& candidate : candidates) {
                        const std::optional<SpeechModelFiles> files = findSpeechModel(candidate.folder);
                        if (!files) continue;
                        if (candidate.onTrial && !loadsInSeparateProcess(*files)) continue;
                        if (auto model = Model::load(*files)) return model;
                      }
                      return nullptr;
                    }));
  }
  QFuture<std::shared_ptr<Model>> loading = loading_.value(locale);
  std::shared_ptr<Model> model = co_await loading;
  // A later ask after a failure loads again.
  if (loading_.contains(locale) && loading_.value(locale).isFinished()) loading_.remove(locale);
  if (model && !models_.contains(locale)) models_.insert(locale, model);
  co_return models_.contains(locale);
}

bool PocketSphinxBackend::isAvailable(const QString& locale) const { return models_.contains(locale); }

std::unique_ptr<SpeechRecognitionTask> PocketSphinxBackend::startRecognition(
    const QString& locale, std::shared_ptr<SpeechAudioRequest> request, QObject* context,
    SpeechRecognitionHandler handler) {
  std::shared_ptr<Model> model = models_.value(locale);
  Q_ASSERT(model);
  auto state = std::make_shared<RecognitionState>();
  state->request = std::move(request);
  state->handler = std::move(handler);
  state->context = context;
  if (!model) {
    // Not loaded: the recognition fails at once.
    const QString text = recognitionFailedText();
    auto handlerCopy = state->handler;
    state->post([handlerCopy, text] {
      if (handlerCopy.error) handlerCopy.error(text);
    });
    return std::make_unique<PocketSphinxTask>(nullptr, state);
  }
  ps_decoder_t* decoder = model->decoder;
  model->worker.start([decoder, state] { runRecognition(decoder, *state); });
  return std::make_unique<PocketSphinxTask>(model, state);
}

}  // namespace korvantis
