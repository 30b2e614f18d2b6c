#include "web_preview_coordinator.h"

#include "artifacts/text_lines.h"
#include "preview/preview_shell.h"

#include <algorithm>

namespace korvantis {

namespace {

// What a character becomes inside a single-quoted script string; a null
// view when it stays as it is.
QLatin1String escapeOf(char16_t c) {
  switch (c) {
    case u'\\': return QLatin1String("\\\\");
    case u'\'': return QLatin1String("\\'");
    case u'\n': return QLatin1String("\\n");
    case u'\r': return QLatin1String("");
    // Line and paragraph separators end a line in older script engines.
    case 0x2028: return QLatin1String("\\u2028");
    case 0x2029: return QLatin1String("\\u2029");
    default: return QLatin1String();
  }
}

qsizetype escapedSize(QStringView text) {
  qsizetype size = text.size();
  for (const QChar c : text)
    if (const QLatin1String e = escapeOf(c.unicode()); !e.isNull()) size += e.size() - 1;
  return size;
}

// Writes the escaped text at `out`; returns the end of what it wrote.
QChar* escapeInto(QStringView text, QChar* out) {
  for (const QChar c : text) {
    const QLatin1String e = escapeOf(c.unicode());
    if (e.isNull()) {
      *out++ = c;
      continue;
    }
    for (const char ch : e) *out++ = QLatin1Char(ch);
  }
  return out;
}

// The escaped pieces between a prefix and a suffix, written once into a
// string of the exact size (a whole page is a large text).
QString escapedJoin(QStringView prefix, const QList<QStringView>& pieces, QStringView suffix) {
  qsizetype size = prefix.size() + suffix.size();
  for (const QStringView piece : pieces) size += escapedSize(piece);
  QString out(size, Qt::Uninitialized);
  QChar* at = out.data();
  at = std::copy(prefix.begin(), prefix.end(), at);
  for (const QStringView piece : pieces) at = escapeInto(piece, at);
  std::copy(suffix.begin(), suffix.end(), at);
  return out;
}

// Whether the text has the lower-case ASCII word at `at`, its ASCII letters
// in any case (only those fold, as in HTML tag names).
bool hasWordAt(QStringView text, qsizetype at, QLatin1String word) {
  return startsWithLowerAscii(text, word, at);
}

}  // namespace

// Looks at every "<" from state.next up to (not including) `until`. Style
// blocks: from the start, each "<style" to the first "</style>" after it,
// until one has no end. The first "<body" and the first "</body>" of the
// whole text. A "<" looks at most kLookAhead units past itself.
void PageContent::scanTags(QStringView text, qsizetype until, ScanState& state) {
  const qsizetype size = text.size();
  for (qsizetype at = text.indexOf(u'<', state.next); at >= 0 && at < until; at = text.indexOf(u'<', at + 1)) {
    if (at + 1 >= size) break;
    switch (asciiLower(text[at + 1].unicode())) {
      case u's':
        if (hasWordAt(text, at, QLatin1String("<script"))) {
          if (!state.needsFullPage && (hasWordAt(text, at + 7, QLatin1String(" src=")) ||
                                       hasWordAt(text, at + 7, QLatin1String(" type=\"importmap\""))))
            state.needsFullPage = true;
        } else if (state.openStyle < 0 && hasWordAt(text, at, QLatin1String("<style"))) {
          state.openStyle = at;
        }
        break;
      case u'b':
        if (state.body < 0 && hasWordAt(text, at, QLatin1String("<body"))) state.body = at;
        break;
      case u'/':
        // Most tags are closing ones: only "</s" and "</b" may matter.
        if (at + 2 >= size) break;
        if (const char16_t third = asciiLower(text[at + 2].unicode()); third != u's' && third != u'b') break;
        if (state.openStyle >= 0 && hasWordAt(text, at, QLatin1String("</style>"))) {
          state.styles.append({state.openStyle, at + 8 - state.openStyle});
          state.openStyle = -1;
        } else if (state.bodyClose < 0 && hasWordAt(text, at, QLatin1String("</body>"))) {
          state.bodyClose = at;
        }
        break;
      default: break;
    }
  }
  state.next = std::max(state.next, until);
}

// Body: from the end of the first "<body" tag to the first "</body>", when
// that comes after the tag. A text that grew from the one scanned before
// takes up that scan where what followed could not change it.
PageContent::PageContent(const QString& html, const PageContent* before) : html_(html) {
  const QStringView text(html_);
  const qsizetype size = text.size();
  ScanState state;
  if (before && before->html_.size() <= size && text.left(before->html_.size()) == before->html_)
    state = before->resumeFrom_;
  resumeFrom_ = state;
  scanTags(text, std::max<qsizetype>(0, size - kLookAhead), resumeFrom_);
  state = resumeFrom_;
  scanTags(text, size, state);
  needsFullPage_ = state.needsFullPage;
  spans_ = std::move(state.styles);
  if (state.body < 0) {
    spans_.clear();
  } else if (const qsizetype tagEnd = text.indexOf(u'>', state.body + 5); tagEnd >= 0 && state.bodyClose > tagEnd + 1) {
    spans_.append({tagEnd + 1, state.bodyClose - tagEnd - 1});
  }
  if (spans_.isEmpty() && size > 0) spans_.append({0, size});
}

QList<QStringView> PageContent::parts() const {
  QList<QStringView> parts;
  parts.reserve(spans_.size());
  for (const auto& [start, length] : spans_) parts.append(QStringView(html_).mid(start, length));
  return parts;
}

qsizetype PageContent::size() const {
  qsizetype size = 0;
  for (const auto& span : spans_) size += span.second;
  return size;
}

QString PageContent::text() const {
  if (spans_.size() == 1 && spans_.first().second == html_.size()) return html_;
  QString text;
  text.reserve(size());
  for (const QStringView part : parts()) text += part;
  return text;
}

bool PageContent::sameTextAs(const PageContent& other) const {
  if (size() != other.size()) return false;
  const QList<QStringView> mine = parts(), theirs = other.parts();
  qsizetype i = 0, j = 0, atMine = 0, atTheirs = 0;
  while (i < mine.size() && j < theirs.size()) {
    const qsizetype n = std::min(mine[i].size() - atMine, theirs[j].size() - atTheirs);
    if (mine[i].mid(atMine, n) != theirs[j].mid(atTheirs, n)) return false;
    atMine += n;
    atTheirs += n;
    if (atMine == mine[i].size()) ++i, atMine = 0;
    if (atTheirs == theirs[j].size()) ++j, atTheirs = 0;
  }
  return true;
}

void ContentHandOver::begin(PageContent content) {
  content_ = std::move(content);
  next_ = 0;
  done_ = false;
  ++number_;
}

void ContentHandOver::drop() {
  if (!done_) ++number_;
  done_ = true;
  content_ = PageContent();
}

QString ContentHandOver::nextScript() {
  if (done_) return QString();
  const QList<QStringView> parts = content_.parts();
  const qsizetype total = content_.size();
  if (total <= kPieceSize) {
    done_ = true;
    return escapedJoin(u"updateContent('", parts, u"');");
  }
  // The units from next_ on, up to kPieceSize of them, as views into the
  // parts; a piece that would end between the two halves of a surrogate
  // pair ends before it.
  qsizetype end = std::min(total, next_ + kPieceSize);
  QList<QStringView> piece;
  QChar last, after;
  qsizetype partStart = 0;
  for (const QStringView part : parts) {
    const qsizetype partEnd = partStart + part.size();
    if (end > partStart && end <= partEnd) last = part[end - partStart - 1];
    if (end >= partStart && end < partEnd) after = part[end - partStart];
    partStart = partEnd;
  }
  if (last.isHighSurrogate() && after.isLowSurrogate()) --end;
  partStart = 0;
  for (const QStringView part : parts) {
    const qsizetype from = std::max(next_, partStart), to = std::min(end, partStart + part.size());
    if (from < to) piece.append(part.mid(from - partStart, to - from));
    partStart += part.size();
  }
  next_ = end;
  const bool isLast = next_ == total;
  if (isLast) done_ = true;
  const QString prefix = QStringLiteral("updateContentPiece(%1, '").arg(number_);
  return escapedJoin(prefix, piece, isLast ? QStringView(u"', true);") : QStringView(u"', false);"));
}

WebPreviewCoordinator::WebPreviewCoordinator(WebPageSurface& page, Clock& clock) : page_(page), clock_(clock) {
  loadPage(previewShellHTML(), QUrl());
}

WebPreviewCoordinator::~WebPreviewCoordinator() {
  if (waitTimer_) waitTimer_->cancel();
}

// A new page: what was pushed into the old one no longer counts.
void WebPreviewCoordinator::loadPage(const QString& html, const QUrl& baseURL) {
  scriptInFlight_ = false;
  waitingForScript_.reset();
  if (waitTimer_) waitTimer_->cancel();
  waitTimer_.reset();
  lastScriptMs_.reset();
  shownContent_.reset();
  handOver_.drop();
  page_.loadHTML(html, baseURL);
}

void WebPreviewCoordinator::setHTML(const QString& html) {
  if (html == lastHTML_) return;
  lastHTML_ = html;
  if (isLoaded_) loadContent(html);
  else pendingHTML_ = html;
}

void WebPreviewCoordinator::didFinish() {
  isLoaded_ = true;
  if (!pendingHTML_) return;
  const QString html = std::move(*pendingHTML_);
  pendingHTML_.reset();
  loadContent(html);
}

void WebPreviewCoordinator::startOver() {
  const bool hadText = !lastHTML_.isEmpty();
  lastHTML_.clear();
  pendingHTML_.reset();
  waitingForScript_.reset();
  if (waitTimer_) waitTimer_->cancel();
  waitTimer_.reset();
  lastScriptMs_.reset();
  shownContent_.reset();
  lastScan_.reset();
  handOver_.drop();
  // A script still running belongs to the text given up; the page runs
  // scripts in order, so the next text need not wait for it.
  scriptInFlight_ = false;
  ++scriptNumber_;
  // A page of its own, or a shell page still loading, shows no text of
  // the shell's: the next text finds the shell page as loaded.
  if (hadText && isLoaded_ && !isFullPageMode_) page_.runScript(QStringLiteral("startOver();"), {});
}

void WebPreviewCoordinator::loadContent(const QString& html) {
  // While the page takes a text, or took one a moment ago, the newest text
  // waits (unexamined: a streamed page changes many times a second) and
  // follows once both have passed.
  const bool tooSoon = lastScriptMs_ && clock_.monotonicMs() - *lastScriptMs_ < kUpdateIntervalMs;
  if (!isFullPageMode_ && (scriptInFlight_ || waitTimer_ || tooSoon)) {
    waitingForScript_ = html;
    if (!scriptInFlight_ && !waitTimer_) showWaiting();
    return;
  }
  PageContent content(html, lastScan_ ? &*lastScan_ : nullptr);
  lastScan_ = content;
  if (content.needsFullPage()) {
    isLoaded_ = false;
    isFullPageMode_ = true;
    pendingHTML_.reset();
    loadPage(html, fullPageBaseURL());
    return;
  }
  if (isFullPageMode_) {
    // Back to the shell page first; the text follows once it has loaded.
    isFullPageMode_ = false;
    isLoaded_ = false;
    pendingHTML_ = html;
    loadPage(previewShellHTML(), QUrl());
    return;
  }
  // A text whose page content is the one the page shows already (a
  // streamed document before its body has closed) would only fade out and
  // back in.
  if (shownContent_ && shownContent_->sameTextAs(content)) return;
  shownContent_ = content;
  handOver_.begin(std::move(content));
  scriptInFlight_ = true;
  lastScriptMs_ = clock_.monotonicMs();
  sendPiece();
}

void WebPreviewCoordinator::sendPiece() {
  const quint64 number = ++scriptNumber_;
  page_.runScript(handOver_.nextScript(), [this, alive = std::weak_ptr<int>(alive_), script = number] {
    if (alive.lock()) scriptDone(script);
  });
}

// The page has run a script: the next piece follows, unless a newer text
// waits whose turn has come; then the rest is given up for it.
void WebPreviewCoordinator::scriptDone(quint64 script) {
  if (script != scriptNumber_ || !scriptInFlight_) return;
  if (handOver_.hasNext()) {
    if (!waitingTurnHasCome()) {
      sendPiece();
      return;
    }
    handOver_.drop();
    shownContent_.reset();
  }
  scriptInFlight_ = false;
  showWaiting();
}

bool WebPreviewCoordinator::waitingTurnHasCome() const {
  return waitingForScript_ && (!lastScriptMs_ || clock_.monotonicMs() - *lastScriptMs_ >= kUpdateIntervalMs);
}

// The waiting text goes in once the page has taken the one before and the
// interval since it has passed.
void WebPreviewCoordinator::showWaiting() {
  if (!waitingForScript_ || scriptInFlight_ || waitTimer_) return;
  const qint64 left = lastScriptMs_ ? *lastScriptMs_ + kUpdateIntervalMs - clock_.monotonicMs() : 0;
  if (left > 0) {
    waitTimer_ = clock_.schedule(left, &timerContext_, [this] {
      waitTimer_.reset();
      showWaiting();
    });
    return;
  }
  const QString html = std::move(*waitingForScript_);
  waitingForScript_.reset();
  loadContent(html);
}

bool WebPreviewCoordinator::needsFullPage(const QString& html) { return PageContent(html).needsFullPage(); }

QString WebPreviewCoordinator::extractBody(const QString& html) { return PageContent(html).text(); }

QString WebPreviewCoordinator::escapeForScript(const QString& text) {
  return escapedJoin(QStringView(), {QStringView(text)}, QStringView());
}

QString WebPreviewCoordinator::updateContentScript(const QString& html) {
  return escapedJoin(u"updateContent('", PageContent(html).parts(), u"');");
}

QUrl WebPreviewCoordinator::fullPageBaseURL() { return QUrl(QStringLiteral("https://localhost")); }

}  // namespace korvantis
