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
  scriptInFlight_ = true;
  lastScriptMs_ = clock_.monotonicMs();
  const quint64 script = ++scriptNumber_;
  page_.runScript(updateContentScript(html), [this, alive = std::weak_ptr<int>(alive_), script] {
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

QString WebPreviewCoordinator::extractBody(const QString& html) {
  const QLatin1String styleOpen("<style"), styleClose("</style>");
  const QLatin1String bodyOpen("<body"), bodyClose("</body>");
  if (indexOfTag(html, bodyOpen, 0) < 0) return html;
  QString result;
  for (qsizetype from = 0;;) {
    const qsizetype open = indexOfTag(html, styleOpen, from);
    if (open < 0) break;
    const qsizetype close = indexOfTag(html, styleClose, open + styleOpen.size());
    if (close < 0) break;
    from = close + styleClose.size();
    result += QStringView(html).mid(open, from - open);
  }
  const qsizetype body = indexOfTag(html, bodyOpen, 0);
  const qsizetype tagEnd = html.indexOf(QLatin1Char('>'), body + bodyOpen.size());
  if (tagEnd >= 0) {
    const qsizetype close = indexOfTag(html, bodyClose, 0);
    if (close > tagEnd) result += QStringView(html).mid(tagEnd + 1, close - tagEnd - 1);
  }
  return result.isEmpty() ? html : result;
}

QString WebPreviewCoordinator::escapeForScript(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16 + 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\'': out += QLatin1String("\\'"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': break;
      // Line and paragraph separators end a line in older script engines.
      case 0x2028: out += QLatin1String("\\u2028"); break;
      case 0x2029: out += QLatin1String("\\u2029"); break;
      default: out += c;
    }
  }
  return out;
}

QString WebPreviewCoordinator::updateContentScript(const QString& html) {
  return QStringLiteral("updateContent('") + escapeForScript(extractBody(html)) + QStringLiteral("');");
}

QUrl WebPreviewCoordinator::fullPageBaseURL() { return QUrl(QStringLiteral("https://localhost")); }

}  // namespace korvantis
