// The streaming operations of the live output: chunks in, typewriter drain
// into the chat message, the bounded live copy, live patches, the live
// preview and the live and final artifacts.
#include "artifacts/artifact_extraction.h"
#include "base/background_pool.h"
#include "base/after_future.h"
#include "artifacts/auto_diff_service.h"
#include "artifacts/html_patch.h"
#include "artifacts/streaming_manager.h"
#include "artifacts/text_lines.h"
#include "base/frame_step.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "preview/preview_window_controller.h"

#include <QtConcurrent>
#include <algorithm>

namespace korvantis {

namespace {
const QLatin1String kEndMarker("<!--END-->");

// Whether the marker starts in `before` and ends in `after`.
bool markerAcrossJoin(QStringView before, QStringView after, QLatin1String marker) {
  for (qsizetype inBefore = 1; inBefore < marker.size(); ++inBefore)
    if (before.endsWith(marker.left(inBefore)) && after.startsWith(marker.mid(inBefore)))
      return true;
  return false;
}

bool endsWithFence(QStringView text) {
  return text.endsWith(QLatin1String("```")) || text.endsWith(QLatin1String("```\n"));
}
}  // namespace

void StreamingManager::beginLiveOutput(const QUuid& taskID, const QUuid& messageID) {
  // The output and artifacts of the run before go first, so that the views
  // that follow the live run never take them for this run's.
  setLiveOutput(QString());
  setLiveArtifacts({});
  if (viewModel) {
    viewModel->setLiveTaskID(taskID);
    viewModel->setLiveMessageID(messageID);
  }
  liveLines_.reset();
  cancelLiveTasks();
  appendedCharacters_ = 0;
  lastPreviewParseLength_ = 0;
  liveRunMessageID_ = messageID;
  // A run that begins again starts with an empty stream of its own; the
  // streams of other runs go on.
  auto it = streams_.find(messageID);
  if (it != streams_.end()) {
    if (it->drain) it->drain->cancel();
    streams_.erase(it);
  }
  patchRecords_.remove(messageID);
  patchRecordOrder_.removeAll(messageID);
}

StreamingManager::Stream& StreamingManager::streamFor(const QUuid& messageID) {
  auto it = streams_.find(messageID);
  if (it == streams_.end()) {
    it = streams_.insert(messageID, Stream());
    it->generation = ++streamGenerations_;
  }
  return *it;
}

void StreamingManager::appendStreamChunk(const QUuid& messageID, const QString& chunk) {
  if (chunk.isEmpty()) return;
  Stream& stream = streamFor(messageID);
  if (stream.cleaningOut() || chunk.size() > kInlineCleaningLimit) {
    // Cleaned on the worker, after the chunks before it; the result joins
    // the buffer in order when it comes back.
    const quint64 sequence = stream.cleaningSent++;
    cleaningWorker_->run(
        this,
        [cleaning = stream.cleaning, chunk] {
          CleanedChunk cleaned{cleaning->feed(chunk)};
          cleaned.clusters = clusterCount(cleaned.text);
          return cleaned;
        },
        [this, messageID, generation = stream.generation, sequence](CleanedChunk cleaned) {
          cleanedArrived(messageID, generation, sequence, std::move(cleaned));
        });
    return;
  }
  const QString cleaned = stream.cleaning->feed(chunk);
  if (cleaned.isEmpty()) {
    if (!stream.drain && stream.cleaning->atRest()) streams_.remove(messageID);
    return;
  }
  stream.buffer.append(cleaned);
  if (!stream.drain) scheduleDrain(messageID);
}

void StreamingManager::cleanedArrived(const QUuid& messageID, quint64 generation, quint64 sequence,
                                      CleanedChunk cleaned) {
  auto it = streams_.find(messageID);
  // A result of a stream that has ended, or begun again since.
  if (it == streams_.end() || it->generation != generation) return;
  if (sequence != it->cleaningTaken) {
    it->cleanedEarly.emplace(sequence, std::move(cleaned));
    return;
  }
  takeCleaned(*it, cleaned);
  while (!it->cleanedEarly.empty() && it->cleanedEarly.begin()->first == it->cleaningTaken) {
    takeCleaned(*it, it->cleanedEarly.begin()->second);
    it->cleanedEarly.erase(it->cleanedEarly.begin());
  }
  if (!it->buffer.isEmpty() && !it->drain) scheduleDrain(messageID);
}

// Takes a cleaned chunk in its place: kept as it is, shared, its clusters
// having been counted on the worker.
void StreamingManager::takeCleaned(Stream& stream, const CleanedChunk& cleaned) {
  ++stream.cleaningTaken;
  stream.buffer.append(cleaned.text, cleaned.clusters);
}

void StreamingManager::scheduleDrain(const QUuid& messageID, qint64 ms) {
  // The first round runs on the next turn of the event loop.
  streams_[messageID].drain =
      clock_.schedule(ms, this, [this, messageID] { drainRound(messageID); });
}

void StreamingManager::drainRound(const QUuid& messageID) {
  auto it = streams_.find(messageID);
  if (it == streams_.end()) return;
  if (it->buffer.isEmpty()) {
    // The loop ends; a cleaning that bears on what comes next (a line
    // still undecided, an open fence) or chunks still being cleaned stay
    // with the stream.
    if (it->cleaningOut() || !it->cleaning->atRest()) {
      it->drain.reset();
      it->pace = 0;
      it->owed = 0;
    } else {
      streams_.erase(it);
    }
    return;
  }
  const int backlog = it->buffer.graphemeCount();
  int take = drainPieceSize(backlog);
  const qint64 started = clock_.monotonicMs();
  // Past the typewriter, rounds come at the frame steps while they come on
  // time, each taking the rounds it stands for, up to the next one: text
  // goes out no later than in rounds every 10 ms, and the main thread is
  // woken for it no more than for the views that move meanwhile, in the
  // same turns. A late round (the window was busy) takes the rounds it
  // missed as well, and the next follows as soon as a typewriter's.
  qint64 gap = kDrainRoundMs;
  bool onStep = false;
  // The next frame step at least a typewriter's round away.
  const auto stepGap = [started] { return FrameStep::stepAtOrAfter(started + kDrainRoundMs) - started; };
  if (it->pace > 0) {
    // A backlog keeps its pace down to the last character, so that the reply
    // is whole about half a second after it all arrived.
    const qint64 elapsed = std::clamp(started - it->lastRoundMs, kDrainRoundMs, 10 * kDrainRoundMs);
    if (elapsed <= it->gapMs + kDrainRoundMs / 2) {
      gap = stepGap();
      onStep = true;
    }
    it->pace = std::max(it->pace, take);
    const qint64 missed = std::max<qint64>(elapsed - it->gapMs, 0);
    take = std::max(take, int(it->pace * (missed + gap) / kDrainRoundMs));
  } else if (backlog > kDrainTypewriterLimit) {
    it->pace = take;
    gap = stepGap();
    onStep = true;
    take = int(it->pace * gap / kDrainRoundMs);
  }
  take = std::max(take, it->owed);
  it->lastRoundMs = started;
  it->gapMs = gap;
  // The next round is booked before the first piece goes out, so the loop
  // counts as running for whatever the pieces set off.
  const auto next = [this, messageID] { drainRound(messageID); };
  it->drain = onStep ? FrameStep::of(clock_).at(started + gap, this, next) : clock_.schedule(gap, this, next);
  // The text goes out in slices until the round has had its share of the
  // main thread; the rest is owed by the next round, one turn later.
  int left = take;
  while (left > 0) {
    it = streams_.find(messageID);
    if (it == streams_.end()) return;
    if (it->buffer.isEmpty()) break;
    const int slice = std::min(left, kDrainSliceCharacters);
    const QString piece = it->buffer.takeFront(slice);
    left -= slice;
    deliverPiece(messageID, piece);
    if (clock_.monotonicMs() - started >= kDrainStepBudgetMs) break;
  }
  it = streams_.find(messageID);
  if (it == streams_.end()) return;
  it->owed = it->buffer.isEmpty() ? 0 : left;
  if (it->owed > 0 && it->drain) {
    it->drain->cancel();
    scheduleDrain(messageID, 0);
  } else if (it->buffer.isEmpty() && it->gapMs > kDrainRoundMs && it->drain) {
    // All of it out ahead of time: the round that ends the loop, or takes
    // what came meanwhile, comes as a typewriter's would.
    it->drain->cancel();
    scheduleDrain(messageID, kDrainRoundMs);
    it->gapMs = kDrainRoundMs;
  }
}

void StreamingManager::deliverPiece(const QUuid& messageID, const QString& piece) {
  if (viewModel) viewModel->appendToMessage(messageID, piece);
  if (feedsLiveOutput(messageID)) processLiveChunk(piece);
}

bool StreamingManager::feedsLiveOutput(const QUuid& messageID) const {
  return viewModel && viewModel->liveMessageID() == messageID;
}

void StreamingManager::processLiveChunk(const QString& rawPiece, bool runEnds) {
  QString piece = liveLines_.feed(rawPiece);
  if (runEnds) piece += liveLines_.finish();
  if (piece.isEmpty()) return;

  // A patch section can only have been finished by an END marker that
  // arrives with this piece (possibly split across the join).
  const bool endArrives =
      piece.contains(kEndMarker) || markerAcrossJoin(liveTail(), piece, kEndMarker);
  appendToLiveOutput(piece);

  scheduleLiveArtifacts();
  if (endArrives) applyLivePatch();
  followMessagePage();
  scheduleLivePreview();
}

// The two debounced tasks keep one timer each: a new piece only moves the
// due time, and a timer that fires early waits again for the rest.
void StreamingManager::scheduleLiveArtifacts() {
  liveArtifactsDue_ = clock_.monotonicMs() + kLiveArtifactsQuietMs;
  if (!liveArtifactsDebounce_) armLiveArtifacts(kLiveArtifactsQuietMs);
}

void StreamingManager::armLiveArtifacts(qint64 ms) {
  liveArtifactsDebounce_ = clock_.schedule(ms, this, [this] {
    if (const qint64 left = liveArtifactsDue_ - clock_.monotonicMs(); left > 0) {
      armLiveArtifacts(left);
      return;
    }
    liveArtifactsDebounce_.reset();
    if (!viewModel) return;
    // Read as in the whole output: from inside the block it begins in.
    setLiveArtifacts(
        extractArtifacts(withOpenFence(liveOutput(), liveOutputOpenFence()), std::nullopt, viewModel->appLanguage()));
  });
}

void StreamingManager::applyLivePatch() {
  if (!viewModel) return;
  const std::optional<QUuid> runID = viewModel->liveMessageID();
  if (!runID) return;
  // The run's own message holds its whole reply as streamed, unlike the
  // capped live output, whose text the patches themselves also rewrite; so
  // the sections keep their places from the first piece to the last.
  const std::optional<QString> message = viewModel->messageText(*runID);
  const std::optional<QString> patch = livePatchText(message ? *message : liveOutput());
  if (!patch) return;
  viewModel->applyHTMLPatchText(*patch, &patchRecord(*runID), /*endedSectionsOnly=*/true);
}

void StreamingManager::scheduleLivePreview() {
  // A fence line whose backticks came with what was just added, wherever in
  // it they stand.
  const bool fenceWritten = liveFences_.takeFenceWritten();
  // A fence just written at the end of the output refreshes at once.
  if (endsWithFence(liveTail())) {
    if (previewDebounce_) previewDebounce_->cancel();
    previewDebounce_.reset();
    lastPreviewParseLength_ = appendedCharacters_;
    refreshLivePreview();
    return;
  }
  // Counted in characters appended, so the refresh goes on once the live
  // output stays at its cap. A fence written inside a piece brings the
  // refresh as many new characters do: where the pieces fall has no bearing
  // on what the preview shows once a block has opened or closed.
  if (!fenceWritten && appendedCharacters_ - lastPreviewParseLength_ < kLivePreviewMinNewCharacters) return;
  previewDue_ = clock_.monotonicMs() + kLivePreviewDelayMs;
  if (!previewDebounce_) armLivePreview(kLivePreviewDelayMs);
}

void StreamingManager::armLivePreview(qint64 ms) {
  previewDebounce_ = clock_.schedule(ms, this, [this] {
    if (const qint64 left = previewDue_ - clock_.monotonicMs(); left > 0) {
      armLivePreview(left);
      return;
    }
    previewDebounce_.reset();
    lastPreviewParseLength_ = appendedCharacters_;
    refreshLivePreview();
  });
}

void StreamingManager::refreshLivePreview() {
  if (!viewModel || viewModel->agentVM().debateJudgePhase()) return;
  // Past its cap the live output has lost the front of the reply, and with
  // it the start of a long page: the run's own message holds the whole reply
  // (also after the run, when a refresh still due comes).
  if (appendedCharacters_ > kLiveOutputCharacterLimit && viewModel->messageText(liveRunMessageID_)) {
    scanMessagePage(true);
    return;
  }
  showLivePreview(AppViewModel::extractPreviewHTML(liveOutput()));
}

// The run's message only grows while the run streams: its scan for a page
// follows it a piece at a time, so that a refresh has little left to scan.
void StreamingManager::followMessagePage() {
  if (!viewModel || appendedCharacters_ <= kLiveOutputCharacterLimit) return;
  scanMessagePage(false);
}

void StreamingManager::scanMessagePage(bool show) {
  if (pageScanAhead_) {
    refreshAfterScan_ = refreshAfterScan_ || show;
    return;
  }
  std::optional<QString> reply = viewModel->messageText(liveRunMessageID_);
  if (!reply) return;
  // The mark is taken while the text is held here, not by a worker: the
  // next piece appended to a text held elsewhere would copy it whole.
  const quint64 stamp = viewModel->chat().textStamp(liveRunMessageID_);
  const bool goesOn = pageScanMessage_ == liveRunMessageID_ && pageScanStamp_ == stamp;
  pageScanMessage_ = liveRunMessageID_;
  pageScanStamp_ = stamp;
  constexpr qsizetype kScanAheadCharacters = 256 * 1024;
  if (goesOn || reply->size() < kScanAheadCharacters) {
    if (show) showLivePreview(pageScan_.pageOf(*reply, goesOn));
    else pageScan_.follow(*reply, goesOn);
    return;
  }
  // A long text seen for the first time (the run's final reply, cleaned):
  // scanned on a worker. One still streaming is given to it as a copy of
  // its own (it is followed from its first piece past the cap, so this is
  // for a piece that long alone).
  pageScanAhead_ = true;
  refreshAfterScan_ = show;
  const QString text = streams_.contains(liveRunMessageID_) ? QString(reply->constData(), reply->size()) : *reply;
  reply.reset();
  QFuture<PreviewPageScan> scanning = QtConcurrent::run(&backgroundPool(), [text] {
    PreviewPageScan scan;
    scan.follow(text, false);
    return scan;
  });
  afterFuture(scanning, this, [this](const PreviewPageScan& scanned) {
    pageScanAhead_ = false;
    pageScan_ = scanned;
    if (std::exchange(refreshAfterScan_, false)) refreshLivePreview();
  });
}

void StreamingManager::showLivePreview(const std::optional<QString>& html) {
  if (!html || !viewModel) return;
  viewModel->setPreviewHTML(*html);
  // The streaming code card hands a finished page to the live preview
  // window it opened, but misses it when the page's end reaches the live
  // output only as the run ends, or the page's start is past the cap: a
  // window still showing the live preview takes the page from here too
  // (an unchanged page is not pushed again).
  PreviewWindowController& window = PreviewWindowController::shared();
  if (window.hasWebView() && window.isWindowVisible() &&
      (html->contains(QLatin1String("</body>"), Qt::CaseInsensitive) ||
       html->contains(QLatin1String("</html>"), Qt::CaseInsensitive)))
    window.scheduleUpdate(*html);
}

void StreamingManager::finishStream(const QUuid& messageID) {
  QString rest;
  auto it = streams_.find(messageID);
  if (it != streams_.end() && it->cleaningOut()) {
    // The chunks still on the worker come first.
    cleaningWorker_->flush(this);
    it = streams_.find(messageID);
  }
  if (it != streams_.end()) {
    if (!it->cleaningOut()) it->buffer.append(it->cleaning->finish());
    rest = it->buffer.takeAll();
    if (it->drain) it->drain->cancel();
    streams_.erase(it);
  }
  const bool live = feedsLiveOutput(messageID);
  if (!rest.isEmpty() || (live && liveLines_.holdsText())) {
    if (viewModel && !rest.isEmpty()) viewModel->appendToMessage(messageID, rest);
    if (live) processLiveChunk(rest, /*runEnds=*/true);
    if (previewDebounce_) previewDebounce_->cancel();
    previewDebounce_.reset();
    refreshLivePreview();
  }
  Q_EMIT streamFinished(messageID);
}

void StreamingManager::flushIntoMessage(const QUuid& messageID) {
  auto it = streams_.find(messageID);
  if (it == streams_.end()) return;
  if (it->cleaningOut()) {
    cleaningWorker_->flush(this);
    it = streams_.find(messageID);
    if (it == streams_.end()) return;
  }
  if (!it->cleaningOut()) it->buffer.append(it->cleaning->finish());
  const QString rest = it->buffer.takeAll();
  if (it->drain) it->drain->cancel();
  streams_.erase(it);
  if (viewModel && !rest.isEmpty()) viewModel->appendToMessage(messageID, rest);
  Q_EMIT streamFinished(messageID);
}

void StreamingManager::discardStream(const QUuid& messageID) {
  auto it = streams_.find(messageID);
  if (it == streams_.end()) return;
  // Results of chunks still on the worker find no stream of their
  // generation and are dropped.
  if (it->drain) it->drain->cancel();
  streams_.erase(it);
  Q_EMIT streamFinished(messageID);
}

QCoro::Task<> StreamingManager::finishStreamWhenDrained(QUuid messageID) {
  QPointer<StreamingManager> self(this);
  while (self && self->isDraining(messageID)) co_await sleepFor(self->clock_, kDrainWaitMs);
  if (self) self->finishStream(messageID);
}

void StreamingManager::finalizeArtifacts(const std::optional<QString>& command,
                                         const QString& replyText) {
  cancelLiveArtifacts();
  if (!viewModel) return;
  setFinalArtifacts(finalArtifacts(replyText, command, viewModel->appLanguage(),
                                   viewModel->chat().draftTask(), clock_.now()));
}

QList<TaskArtifact> StreamingManager::finalArtifacts(const QString& replyText,
                                                     const std::optional<QString>& command,
                                                     AppLanguage language, const QString& draft,
                                                     const QDateTime& createdAt) {
  QList<TaskArtifact> artifacts = extractArtifacts(replyText, command, language);
  for (const TaskArtifact& diff : AutoDiffService::diffArtifacts(replyText, draft, createdAt)) {
    const bool known = std::any_of(artifacts.cbegin(), artifacts.cend(), [&](const TaskArtifact& a) {
      return a.content == diff.content;
    });
    if (!known) artifacts.append(diff);
  }
  return artifacts;
}

void StreamingManager::cancelLiveArtifacts() {
  if (liveArtifactsDebounce_) liveArtifactsDebounce_->cancel();
  liveArtifactsDebounce_.reset();
}

void StreamingManager::setFinalArtifacts(QList<TaskArtifact> artifacts) {
  cancelLiveArtifacts();
  if (!viewModel) return;
  setLiveArtifacts(std::move(artifacts));
}

}  // namespace korvantis
