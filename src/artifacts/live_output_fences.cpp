#include "live_output_fences.h"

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

void LiveOutputFences::append(QStringView piece) {
  const auto takeLinePart = [this](QStringView part) {
    line_.add(part);
    if (!line_.mayBecomeFence() && !line_.isFence()) {
      fenceLine_.clear();
      return;
    }
    const qsizetype room = kFenceLineLimit - fenceLine_.size();
    if (room <= 0) return;
    QStringView kept = part.left(room);
    if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
    fenceLine_ += kept;
  };
  qsizetype from = 0;
  for (qsizetype feed; (feed = piece.indexOf(u'\n', from)) >= 0; from = feed + 1) {
    takeLinePart(piece.mid(from, feed - from));
    if (line_.isFence()) {
      state_ = state_.isEmpty() ? fenceLine_ : QString();
      changes_.push_back({lineStart_, state_});
    }
    line_.reset();
    fenceLine_.clear();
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
