#pragma once
// Speech recognition with PocketSphinx. A locale's model is a folder holding
// an acoustic model (a subfolder with a file "mdef"), a language model
// ("*.lm.bin", "*.lm" or "*.lm.dmp", not a phone model) and a pronunciation
// dictionary ("*.dict" or "*.dic"): the layout of the US-English model that
// Debian's pocketsphinx-en-us installs. A locale's folder under the data
// folder ("speech-models/ru-RU") comes first; the system's folders follow.
//
// Each loaded model has one decoder and one worker thread: a recognition
// decodes there from start to end, utterance after utterance as the decoder
// finds them between silences, and its transcript is the utterances joined
// by blanks. While an utterance goes on its words are those heard so far;
// once it ended they are those of its audio decoded as a whole, so that
// the transcript comes out as a decoder given the recording would hear it,
// however the audio was paced. Transcripts go to the context at most ten
// times a second.
#include "integrations/speech_recognizer_backend.h"

#include <QFuture>
#include <QHash>
#include <QString>
#include <optional>

namespace korvantis {

struct SpeechModelFiles {
  QString acousticModel;
  QString languageModel;
  QString dictionary;
};

// The model in `folder`, or none when a part is missing.
std::optional<SpeechModelFiles> findSpeechModel(const QString& folder);

class PocketSphinxBackend final : public SpeechRecognizerBackend,
                                  public std::enable_shared_from_this<PocketSphinxBackend> {
 public:
  struct Model;

  // Made only as a shared pointer. `modelsFolder` holds a folder per locale, which may hold anything (a
  // model there is first tried in a separate process, so that a broken one
  // cannot end the program); `systemFolders` maps a locale to a model that
  // the system's packages installed.
  PocketSphinxBackend(QString modelsFolder, QHash<QString, QString> systemFolders);
  ~PocketSphinxBackend() override;

  // The data folder's "speech-models" and the model of pocketsphinx-en-us
  // for "en-US".
  static std::shared_ptr<PocketSphinxBackend> makeDefault();
  // Where pocketsphinx-en-us puts its model.
  static QString systemEnglishModelFolder();

  QCoro::Task<bool> isLocaleAvailable(QString locale) override;
  bool isAvailable(const QString& locale) const override;
  std::unique_ptr<SpeechRecognitionTask> startRecognition(const QString& locale,
                                                          std::shared_ptr<SpeechAudioRequest> request,
                                                          QObject* context,
                                                          SpeechRecognitionHandler handler) override;

  // Partial transcripts are handed on at most once per this many
  // milliseconds.
  static constexpr int partialIntervalMs = 100;

 private:
  QString modelsFolder_;
  QHash<QString, QString> systemFolders_;
  QHash<QString, std::shared_ptr<Model>> models_;
  QHash<QString, QFuture<std::shared_ptr<Model>>> loading_;
};

}  // namespace korvantis
