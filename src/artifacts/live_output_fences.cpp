#include "live_output_fences.h"

#include <algorithm>

namespace korvantis {

QString withOpenFence(const QString& text, const QString& openFence) {
  if (openFence.isEmpty()) return text;
  QString continued;
  continued.reserve(openFence.size() + 1 + text.size());
  continued += openFence;
  continued += QLatin1Char('\n');
  continued += text;
  return continued;
}

void LiveOutputFences::reset(const QString& openFence) {
  *this = LiveOutputFences();
  beforeChanges_ = state_ = openFence;
}

void LiveOutputFences::takeLinePart(QStringView part) {
  const bool wasFence = line_.isFence();
  line_.add(part);
  if (!wasFence && line_.isFence()) fenceWritten_ = true;
  if (!line_.mayBecomeFence() && !line_.isFence()) {
    endLine();
    return;
  }
  // Indentation first: kept up to the limit, the rest of it dropped.
  qsizetype at = 0;
  if (!pastIndent_) {
    while (at < part.size() && isFenceIndent(part.at(at))) ++at;
    const qsizetype kept = std::min(at, kFenceLineLimit - indentKept_);
    fenceLine_ += part.left(kept);
    indentKept_ += kept;
    pastIndent_ = at < part.size();
  }
  const qsizetype room = kFenceLineLimit - restKept_;
  if (room <= 0 || at >= part.size()) return;
  QStringView kept = part.mid(at, room);
  // A cut never splits a character.
  if (at + kept.size() < part.size() && kept.back().isHighSurrogate()) kept.chop(1);
  fenceLine_ += kept;
  restKept_ += kept.size();
}

void LiveOutputFences::endLine() {
  fenceLine_.clear();
  indentKept_ = restKept_ = 0;
  pastIndent_ = false;
}

void LiveOutputFences::append(QStringView piece) {
  qsizetype from = 0;
  for (qsizetype feed; (feed = piece.indexOf(u'\n', from)) >= 0; from = feed + 1) {
    takeLinePart(piece.mid(from, feed - from));
    if (line_.isFence()) {
      state_ = state_.isEmpty() ? fenceLine_ : QString();
      changes_.push_back({lineStart_, state_});
    }
    line_.reset();
    endLine();
    lineStart_ = end_ + feed + 1;
  }
  takeLinePart(piece.mid(from));
  end_ += piece.size();
}

void LiveOutputFences::passHead(qsizetype head) {
  // The fence lines that begin before the head are behind it, the one the
  // head cuts included: the whole lines after it stand in the state they
  // leave.
  while (!changes_.empty() && changes_.front().lineStart < head) {
    beforeChanges_ = std::move(changes_.front().openFence);
    changes_.pop_front();
  }
}

QString LiveOutputFences::openFenceAt(qsizetype head, QStringView fromHead, bool midLine) {
  passHead(head);
  if (!midLine) return beforeChanges_;
  // The rest of the line cut is read as a line of its own: when it looks
  // like a fence line, a reader flips there, so it begins in the other
  // state to end up in the right one.
  // (The reader settles before the line's end, which is no indentation.)
  FenceLineReader firstLine;
  firstLine.add(fromHead);
  if (!firstLine.isFence()) return beforeChanges_;
  return beforeChanges_.isEmpty() ? QStringLiteral("```") : QString();
}

}  // namespace korvantis
