#pragma once
// The live output of agent runs: cleans each chunk of command-line noise,
// feeds the assistant's chat message with a steady typewriter flow, keeps a
// bounded live copy of the output of the run the output tab follows, applies
// finished HTML patch sections while they stream in, refreshes the HTML
// preview, and extracts artifacts after short pauses and once at the end.
//
// Noise is judged on whole lines: a run's chunks are cleaned as one stream,
// a line that may still turn out to be noise waiting for the rest of itself,
// and the live output judges whole lines as well (a line goes in once no
// more of it can change its fate, else at its line feed or the end of the
// run), so that no piece of a line is taken for a line of its own.
//
// Every run (one chat message being streamed) has a stream of its own, so
// concurrent runs never write into each other's messages and one run's start
// never drops another run's buffered text. `liveOutput` follows the run whose
// message is the view model's `liveMessageID`.
//
// The main thread's work is bounded by time, not by the size of the text: a
// chunk too large to clean at once is cleaned on a worker, its result put
// back in order, and a drain round that has a backlog to move hands it over
// in slices, stopping once the round has had its share of the main thread;
// the rest goes in the next turns of the event loop.
//
// Main thread only. Times run on the injected clock.
#include "artifacts/cli_output_cleaning.h"
#include "artifacts/live_output_fences.h"
#include "artifacts/stream_cleaning_worker.h"
#include "artifacts/stream_text_buffer.h"
#include "base/clock.h"
#include "preview/preview_page_scan.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace korvantis {

class AppViewModel;

// What one run has done with the patch sections of its reply, by the
// sections' text (find and replace), since the final reply need not hold the
// same sections in the same places as the streamed text: those applied
// (never applied again), and those that found nothing in the target as it
// then stood (tried again only once the target has changed).
struct PatchRunRecord {
  QSet<QString> applied;
  QHash<QString, QString> unmatchedAgainst;  // section -> target text it was tried on
  static QString sectionKey(const QString& find, const QString& replace) {
    return find + QChar(0) + replace;
  }
};

class StreamingManager final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString liveOutput READ liveOutput WRITE setLiveOutput NOTIFY liveOutputChanged)
  Q_PROPERTY(QList<TaskArtifact> liveArtifacts READ liveArtifacts WRITE setLiveArtifacts NOTIFY
                 liveArtifactsChanged)
  Q_PROPERTY(QString cachedLiveOutputForDisplay READ cachedLiveOutputForDisplay WRITE
                 setCachedLiveOutputForDisplay NOTIFY cachedLiveOutputForDisplayChanged)
  Q_PROPERTY(bool suppressArtifactsInOutput READ suppressArtifactsInOutput WRITE
                 setSuppressArtifactsInOutput NOTIFY suppressArtifactsInOutputChanged)
 public:
  static constexpr int kLiveOutputCharacterLimit = 18000;
  static constexpr qint64 kDrainRoundMs = 10;
  static constexpr qint64 kDrainWaitMs = 20;
  static constexpr qint64 kLiveArtifactsQuietMs = 350;
  static constexpr qint64 kLivePreviewDelayMs = 500;
  static constexpr int kLivePreviewMinNewCharacters = 101;
  // Above this backlog a round takes at least 1/kDrainBacklogRounds of it.
  static constexpr int kDrainTypewriterLimit = 2000;
  static constexpr int kDrainBacklogRounds = 50;
  // Past the typewriter, rounds on time come at the clock's frame steps
  // (FrameStep), each taking the text of the rounds it stands for ahead: a
  // steady stream wakes the main thread no more often than the views that
  // move while it streams, in the same turns, and no text goes out later.
  // A round moves its text in slices of at most this many characters and
  // stops after the slice that ends its share of the main thread; what it
  // still owes follows in the next turn of the event loop.
  static constexpr int kDrainSliceCharacters = 8192;
  static constexpr qint64 kDrainStepBudgetMs = 4;
  // Chunks longer than this (in code units), and every chunk after one that
  // is still being cleaned, are cleaned on the worker.
  static constexpr qsizetype kInlineCleaningLimit = 16 * 1024;

  explicit StreamingManager(Clock& clock = Clock::system(), QObject* parent = nullptr);
  // The worker that cleans large chunks (by default the program's own).
  void setCleaningWorker(StreamCleaningWorker& worker) { cleaningWorker_ = &worker; }
  ~StreamingManager() override;

  // The owner, held weakly; set once by the view model right after creating
  // the manager. Every use checks that it still exists.
  QPointer<AppViewModel> viewModel;
  Clock& clock() const { return clock_; }

  // Published state.
  const QString& liveOutput() const;
  // Kept to its last 18000 characters. A text set whole stands in the place
  // of the one it replaces (the same output, its patches applied): it begins
  // inside the fenced block that one began inside. An empty one begins
  // afresh.
  void setLiveOutput(const QString& text);
  // The opening line of the fenced code block that the live output begins
  // inside, its front having been cut away within the block; empty when it
  // begins outside code. withOpenFence() of the two reads as it does in the
  // whole output.
  QString liveOutputOpenFence() const;
  const QList<TaskArtifact>& liveArtifacts() const { return liveArtifacts_; }
  void setLiveArtifacts(QList<TaskArtifact> artifacts);
  const QString& cachedLiveOutputForDisplay() const { return cachedLiveOutputForDisplay_; }
  void setCachedLiveOutputForDisplay(const QString& text);
  // The same for the display copy, taken with it (a copy set by hand keeps
  // the one there is).
  const QString& cachedLiveOutputOpenFence() const { return cachedLiveOutputOpenFence_; }
  bool suppressArtifactsInOutput() const { return suppressArtifactsInOutput_; }
  void setSuppressArtifactsInOutput(bool on);

  // Bookkeeping, readable for views and tests.
  int liveOutputCharacterLimit() const { return kLiveOutputCharacterLimit; }
  // The trimmed text of the last line added to the live output.
  const QString& lastLiveChunkFingerprint() const { return liveLines_.lastLine(); }
  // Characters appended to `liveOutput` in this run (the cap does not stop
  // it growing) at the last live preview refresh.
  qint64 lastPreviewParseLength() const { return lastPreviewParseLength_; }
  // Cleaned text of the run not yet handed to its chat message.
  QString streamBuffer(const QUuid& messageID) const;
  // True while the run's drain loop is going, or chunks of the run are
  // still being cleaned.
  bool isDraining(const QUuid& messageID) const;
  bool hasPendingLiveArtifacts() const { return static_cast<bool>(liveArtifactsDebounce_); }
  bool hasPendingPreviewRefresh() const { return static_cast<bool>(previewDebounce_); }
  // Stops every run's drain loop and drops what they still held (session
  // reset).
  void stopAllStreams();

  // --- Streaming operations -------------------------------------------
  // Starts the live output of a run: sets the view model's live task and
  // message ids, empties the live output state, and drops whatever the
  // same message's stream still held. Other runs' streams stay as they are.
  void beginLiveOutput(const QUuid& taskID, const QUuid& messageID);
  // Cleans a raw chunk as part of the message's output and queues what is
  // decided for the message; starts the message's drain loop when none runs.
  void appendStreamChunk(const QUuid& messageID, const QString& chunk);
  // The end of the message's run: flushes what its stream still holds, held
  // back lines included, into the message (and the live output) at once, and
  // refreshes the preview. Nothing when nothing is held.
  void finishStream(const QUuid& messageID);
  // The end of a run that is stopped as its session ends: what its stream
  // still holds (chunks being cleaned, the typewriter's backlog, held back
  // lines) goes into the message at once, and the stream is dropped. The
  // live output, which the session's end leaves behind, is not fed.
  void flushIntoMessage(const QUuid& messageID);
  // The same for a run whose message is about to receive its whole reply
  // from elsewhere: what its stream still holds is dropped, not waited for.
  void discardStream(const QUuid& messageID);
  // Waits (on the clock) until the message's drain loop has ended, then
  // finishStream.
  QCoro::Task<> finishStreamWhenDrained(QUuid messageID);
  // The final artifacts of the run, from its final reply text: the extracted
  // ones, then the automatic diffs whose content is not yet among them.
  void finalizeArtifacts(const std::optional<QString>& command, const QString& replyText);
  // The same in two halves, so that the work on a long reply can run off the
  // main thread: finalArtifacts computes them from values alone (on any
  // thread; the automatic diffs read the files they compare),
  // cancelLiveArtifacts stops the pending live extraction before, and
  // setFinalArtifacts stores them after.
  static QList<TaskArtifact> finalArtifacts(const QString& replyText, const std::optional<QString>& command,
                                            AppLanguage language, const QString& draft,
                                            const QDateTime& createdAt);
  void cancelLiveArtifacts();
  void setFinalArtifacts(QList<TaskArtifact> artifacts);
  // Writes the display copy of the live output when it changed.
  void updateCachedLiveOutput();

  // The patch record of a run (created on first use); reset when the run
  // begins again.
  PatchRunRecord& patchRecord(const QUuid& messageID);
  const PatchRunRecord* findPatchRecord(const QUuid& messageID) const;

  // --- Text functions ----------------------------------------------------
  static QString sanitizeCLIOutput(const QString& chunk);
  // `openFence`: the opening line of the fenced block that the text begins
  // inside, if any.
  static QString stripArtifactNoise(const QString& text, const QString& openFence = QString());
  // Characters a drain round takes from a backlog of n characters: the
  // typewriter's steps up to 2000, then at least a fiftieth of the backlog,
  // so that any backlog drains in about half a second.
  static int drainPieceSize(int backlog);

 Q_SIGNALS:
  void liveOutputChanged();
  void liveArtifactsChanged();
  void cachedLiveOutputForDisplayChanged();
  void suppressArtifactsInOutputChanged();
  // Any of the four published fields changed.
  void changed();
  // A run's stream has ended: its message holds all of the streamed text,
  // and no more comes (a stream only drained waits for more).
  void streamFinished(const QUuid& messageID);

 private:
  struct Stream {
    // Lines not yet decided. While chunks are out on the worker, only the
    // worker touches it.
    std::shared_ptr<CliOutputStream> cleaning = std::make_shared<CliOutputStream>();
    // Chunks handed to the worker and results taken into the buffer so far,
    // and results that came back before those sent ahead of them.
    quint64 cleaningSent = 0;
    quint64 cleaningTaken = 0;
    std::map<quint64, CleanedChunk> cleanedEarly;
    quint64 generation = 0;  // tells the results of an earlier run of the message
    StreamTextBuffer buffer;
    ScheduledCallHandle drain;  // the next drain round, while the loop runs
    // Once the backlog has gone past the typewriter, the characters a round
    // takes until the buffer runs dry (0: typewriter), and when the last
    // round ran (on the clock's monotonic time).
    int pace = 0;
    qint64 lastRoundMs = 0;
    qint64 gapMs = 0;  // until the round the last one booked
    // Characters a round could not move within its share of the main
    // thread, owed by the next.
    int owed = 0;
    bool cleaningOut() const { return cleaningSent != cleaningTaken; }
  };

  Stream& streamFor(const QUuid& messageID);
  void cleanedArrived(const QUuid& messageID, quint64 generation, quint64 sequence, CleanedChunk cleaned);
  void takeCleaned(Stream& stream, const CleanedChunk& cleaned);
  void scheduleDrain(const QUuid& messageID, qint64 ms = 0);
  void drainRound(const QUuid& messageID);
  // Hands a drained piece to the message and the live output.
  void deliverPiece(const QUuid& messageID, const QString& piece);
  bool feedsLiveOutput(const QUuid& messageID) const;
  // Adds a drained piece to the live output under the line rules;
  // `runEnds` judges the unfinished last line as well.
  void processLiveChunk(const QString& piece, bool runEnds = false);
  void appendToLiveOutput(const QString& piece);
  void scheduleLiveArtifacts();
  void armLiveArtifacts(qint64 ms);
  void armLivePreview(qint64 ms);
  void applyLivePatch();
  void scheduleLivePreview();
  void refreshLivePreview();
  void cancelLiveTasks();

  Clock& clock_;
  StreamCleaningWorker* cleaningWorker_ = &StreamCleaningWorker::shared();
  quint64 streamGenerations_ = 0;

  // The live output is the tail of this buffer from liveHead_ on. An append
  // only adds to the end and records the piece; the front is cut to the cap
  // when the text is read (or has grown well past the cap), by whole pieces
  // and then within one, so a piece costs the same however long the output
  // already is. liveOutput() copies the text out when asked after a change.
  struct LivePiece {
    qsizetype length;  // code units
    int clusters;
  };
  mutable QString liveBuffer_;
  mutable qsizetype liveHead_ = 0;
  // The fences of the live output, at positions counted from the start of
  // all it has held since it was set: liveBuffer_ starts at liveBase_. Its
  // head falls inside a line when a cut at the front put it there.
  mutable LiveOutputFences liveFences_;
  mutable qsizetype liveBase_ = 0;
  mutable bool liveHeadMidLine_ = false;
  mutable std::deque<LivePiece> livePieces_;  // the text from liveHead_ on, in order
  mutable int liveOutputGraphemes_ = 0;       // clusters from liveHead_ on
  mutable QString liveOutputCopy_;
  mutable bool liveOutputCopyValid_ = true;
  // The text whose end is the live output's end (its front not yet cut).
  QStringView liveTail() const { return QStringView(liveBuffer_).mid(liveHead_); }
  QStringView liveView() const {
    cutLiveFront();
    return liveTail();
  }
  void cutLiveFront() const;
  QList<TaskArtifact> liveArtifacts_;
  QString cachedLiveOutputForDisplay_;
  QString cachedLiveOutputOpenFence_;
  bool suppressArtifactsInOutput_ = false;

  QHash<QUuid, Stream> streams_;
  QHash<QUuid, PatchRunRecord> patchRecords_;
  QList<QUuid> patchRecordOrder_;
  LiveLineFilter liveLines_;
  ScheduledCallHandle liveArtifactsDebounce_;
  ScheduledCallHandle previewDebounce_;
  qint64 liveArtifactsDue_ = 0;  // on the clock's monotonic time
  qint64 previewDue_ = 0;
  qint64 appendedCharacters_ = 0;
  qint64 lastPreviewParseLength_ = 0;
  // The message of the run the live output belongs to.
  QUuid liveRunMessageID_;
  // The live preview's scan of that message's text (which only grows while
  // the run streams, keeping its mark): each refresh scans what came since.
  PreviewPageScan pageScan_;
  QUuid pageScanMessage_;
  quint64 pageScanStamp_ = 0;
  // A long text scanned afresh goes to a worker; a refresh asked for
  // meanwhile comes once that scan is in.
  bool pageScanAhead_ = false;
  bool refreshAfterScan_ = false;
  void followMessagePage();
  void scanMessagePage(bool show);
  void showLivePreview(const std::optional<QString>& html);
};

}  // namespace korvantis
