// State, text functions and bookkeeping of the live output. The streaming
// operations that reach the view model are in streaming_manager_stream.cpp.
#include "streaming_manager.h"

#include "artifacts/cli_output_cleaning.h"
#include "artifacts/text_lines.h"
#include "base/regex.h"
#include "base/text.h"
#include "orchestration/app_view_model.h"

#include <QStringList>

namespace korvantis {

StreamingManager::StreamingManager(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {}

StreamingManager::~StreamingManager() {
  stopAllStreams();
  if (liveArtifactsDebounce_) liveArtifactsDebounce_->cancel();
  if (previewDebounce_) previewDebounce_->cancel();
}

const QString& StreamingManager::liveOutput() const {
  if (!liveOutputCopyValid_) {
    liveOutputCopy_ = liveView().toString();
    liveOutputCopyValid_ = true;
  }
  return liveOutputCopy_;
}

void StreamingManager::setLiveOutput(const QString& text) {
  const int count = graphemeCount(text);
  const QString kept = count > kLiveOutputCharacterLimit
                           ? lastGraphemes(text, kLiveOutputCharacterLimit)
                           : text;
  if (liveView() == kept) {
    if (text.isEmpty()) liveFences_.reset();
    return;
  }
  // The new text is read from the state the one it replaces began in; its
  // own front, cut here, is followed on the way to its kept part.
  liveFences_.reset(text.isEmpty() ? QString() : liveOutputOpenFence());
  liveFences_.append(text);
  const qsizetype cut = text.size() - kept.size();
  liveBase_ = cut;
  liveHeadMidLine_ = cut > 0 && text.at(cut - 1) != QLatin1Char('\n');
  liveBuffer_ = kept;
  liveHead_ = 0;
  liveOutputGraphemes_ = std::min(count, kLiveOutputCharacterLimit);
  livePieces_.clear();
  if (!kept.isEmpty()) livePieces_.push_back({kept.size(), liveOutputGraphemes_});
  liveOutputCopy_ = kept;
  liveOutputCopyValid_ = true;
  Q_EMIT liveOutputChanged();
  Q_EMIT changed();
}

QString StreamingManager::liveOutputOpenFence() const {
  const QStringView live = liveView();
  return liveFences_.openFenceAt(liveBase_ + liveHead_, live, liveHeadMidLine_);
}

void StreamingManager::appendToLiveOutput(const QString& piece) {
  // Counted as it grows (a cluster split across the join counts once).
  const int delta = joinClusterDelta(liveTail(), piece);
  const int added = clusterCount(piece) + delta;
  appendedCharacters_ += added;
  liveBuffer_ += piece;
  liveFences_.append(piece);
  liveOutputGraphemes_ += added;
  // A piece whose front joins the text before it makes one piece with it,
  // so that every recorded piece ends at a cluster boundary.
  if (delta != 0 && !livePieces_.empty()) {
    livePieces_.back().length += piece.size();
    livePieces_.back().clusters += added;
  } else {
    livePieces_.push_back({piece.size(), added});
  }
  if (liveOutputGraphemes_ > 2 * kLiveOutputCharacterLimit) cutLiveFront();
  liveOutputCopyValid_ = false;
  Q_EMIT liveOutputChanged();
  Q_EMIT changed();
}

void StreamingManager::cutLiveFront() const {
  if (liveOutputGraphemes_ <= kLiveOutputCharacterLimit) return;
  int drop = liveOutputGraphemes_ - kLiveOutputCharacterLimit;
  while (!livePieces_.empty() && livePieces_.front().clusters <= drop) {
    drop -= livePieces_.front().clusters;
    liveHead_ += livePieces_.front().length;
    livePieces_.pop_front();
  }
  if (drop > 0 && !livePieces_.empty()) {
    const qsizetype end = graphemeSpanEnd(liveBuffer_, liveHead_, drop);
    LivePiece& front = livePieces_.front();
    if (end - liveHead_ < front.length && drop < front.clusters) {
      front.length -= end - liveHead_;
      front.clusters -= drop;
    } else {
      livePieces_.assign(1, LivePiece{liveBuffer_.size() - end, kLiveOutputCharacterLimit});
    }
    liveHead_ = end;
  }
  liveOutputGraphemes_ = kLiveOutputCharacterLimit;
  liveHeadMidLine_ = liveHead_ > 0 && liveBuffer_.at(liveHead_ - 1) != QLatin1Char('\n');
  liveFences_.passHead(liveBase_ + liveHead_);
  if (liveHead_ > liveBuffer_.size() / 2) {
    liveBuffer_.remove(0, liveHead_);
    liveBase_ += liveHead_;
    liveHead_ = 0;
  }
}

void StreamingManager::setLiveArtifacts(QList<TaskArtifact> artifacts) {
  if (liveArtifacts_ == artifacts) return;
  liveArtifacts_ = std::move(artifacts);
  Q_EMIT liveArtifactsChanged();
  Q_EMIT changed();
}

void StreamingManager::setCachedLiveOutputForDisplay(const QString& text) {
  if (cachedLiveOutputForDisplay_ == text) return;
  cachedLiveOutputForDisplay_ = text;
  Q_EMIT cachedLiveOutputForDisplayChanged();
  Q_EMIT changed();
}

void StreamingManager::setSuppressArtifactsInOutput(bool on) {
  if (suppressArtifactsInOutput_ == on) return;
  suppressArtifactsInOutput_ = on;
  Q_EMIT suppressArtifactsInOutputChanged();
  Q_EMIT changed();
}

QString StreamingManager::streamBuffer(const QUuid& messageID) const {
  const auto it = streams_.constFind(messageID);
  return it == streams_.cend() ? QString() : it->buffer.text();
}

bool StreamingManager::isDraining(const QUuid& messageID) const {
  const auto it = streams_.constFind(messageID);
  return it != streams_.cend() && (static_cast<bool>(it->drain) || it->cleaningOut());
}

PatchRunRecord& StreamingManager::patchRecord(const QUuid& messageID) {
  auto it = patchRecords_.find(messageID);
  if (it != patchRecords_.end()) return *it;
  // Old runs' records are of no further use; keep the newest few.
  constexpr int kKeptRecords = 32;
  while (patchRecordOrder_.size() >= kKeptRecords)
    patchRecords_.remove(patchRecordOrder_.takeFirst());
  patchRecordOrder_.append(messageID);
  return patchRecords_[messageID];
}

const PatchRunRecord* StreamingManager::findPatchRecord(const QUuid& messageID) const {
  const auto it = patchRecords_.constFind(messageID);
  return it == patchRecords_.cend() ? nullptr : &*it;
}

void StreamingManager::updateCachedLiveOutput() {
  const QString& live = liveOutput();
  QString openFence = liveOutputOpenFence();
  const QString display = suppressArtifactsInOutput_ ? stripArtifactNoise(live, openFence) : live;
  if (openFence == cachedLiveOutputOpenFence_) {
    setCachedLiveOutputForDisplay(display);
    return;
  }
  // The two change together: the fence is in place when the copy's change
  // is told.
  cachedLiveOutputOpenFence_ = std::move(openFence);
  if (cachedLiveOutputForDisplay_ == display) {
    Q_EMIT cachedLiveOutputForDisplayChanged();
    Q_EMIT changed();
  } else {
    setCachedLiveOutputForDisplay(display);
  }
}

void StreamingManager::stopAllStreams() {
  for (auto& stream : streams_)
    if (stream.drain) stream.drain->cancel();
  streams_.clear();
}

void StreamingManager::cancelLiveTasks() {
  if (liveArtifactsDebounce_) liveArtifactsDebounce_->cancel();
  liveArtifactsDebounce_.reset();
  if (previewDebounce_) previewDebounce_->cancel();
  previewDebounce_.reset();
}

int StreamingManager::drainPieceSize(int backlog) {
  if (backlog < 8) return 2;
  if (backlog <= 200) return std::min(backlog / 4, 6);
  if (backlog <= kDrainTypewriterLimit) return std::min(backlog / 20, 16);
  return std::max(80, (backlog + kDrainBacklogRounds - 1) / kDrainBacklogRounds);
}

QString StreamingManager::sanitizeCLIOutput(const QString& chunk) { return cleanCliOutput(chunk); }

QString StreamingManager::stripArtifactNoise(const QString& text, const QString& openFence) {
  if (text.isEmpty()) return text;
  static const QLatin1String echoedCommands[] = {QLatin1String("codex exec"), QLatin1String("claude -p"),
                                                 QLatin1String("gemini -p"), QLatin1String("qwen -p"),
                                                 QLatin1String("glm5 -p")};
  // The kept lines joined by line feeds. Lines end at line feeds, where every
  // reader of the output ends them (another line break inside a line stays
  // as it is, so that no fence line appears here that the feed and the
  // cards would not see). Outside fenced code the echoed command and
  // artifact lines go, and runs of line feeds are kept to two; a block's
  // code stays as it is.
  QString out;
  out.reserve(text.size());
  bool afterHeader = false;
  bool inFence = !openFence.isEmpty();
  bool first = true;
  int lineFeeds = 0;  // at the end of `out`
  const auto keep = [&](QStringView line) {
    if (!first) {
      // The break after a fence's opening line or a line of its code is code.
      if (inFence || lineFeeds < 2) {
        out += QLatin1Char('\n');
        ++lineFeeds;
      }
    }
    first = false;
    if (!line.isEmpty()) lineFeeds = 0;
    out += line;
    if (isFenceLine(line)) inFence = !inFence;
  };
  const QStringView all(text);
  qsizetype start = 0;
  for (qsizetype i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all.at(i) != QLatin1Char('\n')) continue;
    const QStringView line = all.mid(start, i - start);
    start = i + 1;
    if (inFence) {
      keep(line);
      continue;
    }
    const QString k = trimmedWhitespace(line.toString()).toLower();
    if (k == QStringLiteral("запущенная команда") || k == QLatin1String("started command")) {
      afterHeader = true;
      continue;
    }
    if (afterHeader && std::any_of(std::begin(echoedCommands), std::end(echoedCommands),
                                   [&](QLatin1String c) { return k.contains(c); })) {
      afterHeader = false;
      continue;
    }
    if (k.startsWith(QStringLiteral("артефакты (")) || k.startsWith(QLatin1String("artifacts ("))) {
      afterHeader = false;
      continue;
    }
    afterHeader = false;
    keep(line);
  }
  // Line breaks go at both ends; but breaks of another kind that begin the
  // first line stay when the rest of that line is a fence line: without
  // them it would open a block there that no other reader sees.
  qsizetype lead = 0;
  while (lead < out.size() && isLineBreak(out.at(lead))) ++lead;
  if (lead > 0 && out.at(lead - 1) != QLatin1Char('\n')) {
    const qsizetype lineStart = out.lastIndexOf(QLatin1Char('\n'), lead - 1) + 1;
    const qsizetype lineEnd = out.indexOf(QLatin1Char('\n'), lead);
    if (isFenceLine(QStringView(out).mid(lead, lineEnd < 0 ? -1 : lineEnd - lead)))
      return out.mid(lineStart, lead - lineStart) + trimLineBreaks(out.mid(lead));
  }
  return trimLineBreaks(out);
}

}  // namespace korvantis
