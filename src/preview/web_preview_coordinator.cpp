#include "web_preview_coordinator.h"

#include "artifacts/text_lines.h"
#include "preview/preview_shell.h"

namespace korvantis {

namespace {

// The first "<" at or after `from` that starts the lower-case ASCII word in
// any letter case (only ASCII letters fold, as in HTML tag names), or -1.
qsizetype indexOfTag(const QString& text, QLatin1String word, qsizetype from) {
  const QStringView view(text);
  for (qsizetype at = view.indexOf(u'<', from); at >= 0; at = view.indexOf(u'<', at + 1))
    if (startsWithLowerAscii(view, word, at)) return at;
  return -1;
}

}  // namespace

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
  shownScript_.clear();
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
  if (needsFullPage(html)) {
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
  QString script = updateContentScript(html);
  if (script == shownScript_) return;
  shownScript_ = std::move(script);
  scriptInFlight_ = true;
  lastScriptMs_ = clock_.monotonicMs();
  const quint64 number = ++scriptNumber_;
  page_.runScript(shownScript_, [this, alive = std::weak_ptr<int>(alive_), script = number] {
    if (alive.lock()) scriptDone(script);
  });
}

void WebPreviewCoordinator::scriptDone(quint64 script) {
  if (script != scriptNumber_ || !scriptInFlight_) return;
  scriptInFlight_ = false;
  showWaiting();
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

// One pass over the script tags.
bool WebPreviewCoordinator::needsFullPage(const QString& html) {
  const QLatin1String script("<script");
  for (qsizetype at = indexOfTag(html, script, 0); at >= 0; at = indexOfTag(html, script, at + script.size())) {
    const qsizetype after = at + script.size();
    if (startsWithLowerAscii(QStringView(html), QLatin1String(" src="), after) ||
        startsWithLowerAscii(QStringView(html), QLatin1String(" type=\"importmap\""), after))
      return true;
  }
  return false;
}

namespace {

// The pieces of html that make up its extracted body, in order: its style
// blocks, then its body's inner HTML; none when the whole text is taken.
QList<QStringView> bodyPieces(const QString& html) {
  const QLatin1String styleOpen("<style"), styleClose("</style>");
  const QLatin1String bodyOpen("<body"), bodyClose("</body>");
  const qsizetype body = indexOfTag(html, bodyOpen, 0);
  if (body < 0) return {};
  QList<QStringView> pieces;
  for (qsizetype from = 0;;) {
    const qsizetype open = indexOfTag(html, styleOpen, from);
    if (open < 0) break;
    const qsizetype close = indexOfTag(html, styleClose, open + styleOpen.size());
    if (close < 0) break;
    from = close + styleClose.size();
    pieces.append(QStringView(html).mid(open, from - open));
  }
  const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), body + bodyOpen.size());
  if (tagEnd >= 0) {
    const qsizetype close = indexOfTag(html, bodyClose, 0);
    if (close > tagEnd + 1) pieces.append(QStringView(html).mid(tagEnd + 1, close - tagEnd - 1));
  }
  return pieces;
}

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
QString escapedJoin(QLatin1String prefix, const QList<QStringView>& pieces, QLatin1String suffix) {
  qsizetype size = prefix.size() + suffix.size();
  for (const QStringView piece : pieces) size += escapedSize(piece);
  QString out(size, Qt::Uninitialized);
  QChar* at = out.data();
  for (const char ch : prefix) *at++ = QLatin1Char(ch);
  for (const QStringView piece : pieces) at = escapeInto(piece, at);
  for (const char ch : suffix) *at++ = QLatin1Char(ch);
  return out;
}

}  // namespace

QString WebPreviewCoordinator::extractBody(const QString& html) {
  const QList<QStringView> pieces = bodyPieces(html);
  if (pieces.isEmpty()) return html;
  QString result;
  qsizetype size = 0;
  for (const QStringView piece : pieces) size += piece.size();
  result.reserve(size);
  for (const QStringView piece : pieces) result += piece;
  return result;
}

QString WebPreviewCoordinator::escapeForScript(const QString& text) {
  return escapedJoin(QLatin1String(""), {QStringView(text)}, QLatin1String(""));
}

QString WebPreviewCoordinator::updateContentScript(const QString& html) {
  QList<QStringView> pieces = bodyPieces(html);
  if (pieces.isEmpty()) pieces.append(QStringView(html));
  return escapedJoin(QLatin1String("updateContent('"), pieces, QLatin1String("');"));
}

QUrl WebPreviewCoordinator::fullPageBaseURL() { return QUrl(QStringLiteral("https://localhost")); }

}  // namespace korvantis
