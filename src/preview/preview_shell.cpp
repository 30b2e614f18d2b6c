/*
 * Builds, once, the HTML page that the web previews load first, and the logo shown in its loader.
 * The native part is a chain: the logo is painted into an image, saved as PNG in memory, turned
 * into a data URL and put into the page text. In the page's script, pieces of a large content are
 * joined and handed to updateContent, which moves styles into the head and then either queues the
 * elements for drip, on the first load, or fades the whole body over. The script's functions share
 * the queue and the first-load flag; startOver resets both and raises the generation number, so
 * that a swap timed earlier does nothing.
 */
#include "preview_shell.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace korvantis {

namespace {

// The page around the loader; %1 is the logo's data URL.
const char kShellPage[] = R"PAGE(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif; margin: 16px; color: #1a1a1a; background: #ffffff; }
.pv-hidden { opacity: 0 !important; transform: translateY(14px) !important; }
.pv-visible { opacity: 1 !important; transform: translateY(0) !important; transition: opacity 0.6s ease, transform 0.6s ease !important; }
</style>
</head>
<body>
<div id="pv-loader" style="display:flex;flex-direction:column;align-items:center;justify-content:center;height:80vh;opacity:1;transition:opacity 0.6s ease;">
<img src="%1" style="width:64px;height:64px;border-radius:16px;animation:pulse 1.8s ease-in-out infinite;box-shadow:0 4px 24px rgba(0,0,0,0.08);">
<div style="margin-top:16px;font-family:-apple-system,sans-serif;font-size:13px;color:#999;letter-spacing:0.5px;">Генерация...</div>
</div>
<style>
@keyframes pulse { 0%, 100% { transform: scale(1); opacity: 0.9; } 50% { transform: scale(1.08); opacity: 1; } }
</style>
</body>
<script>
var _queue = [];
var _busy = false;
var _firstLoad = true;
var _pieces = [];
var _piecesOf = 0;
// What the body holds before any content, for startOver; and the number
// of the content, so that a step still timed for one replaced since does
// nothing.
var _emptyBody = '';
(function () {
  var parts = [document.getElementById('pv-loader'), document.querySelector('body > style')];
  for (var i = 0; i < parts.length; i++) if (parts[i]) _emptyBody += parts[i].outerHTML;
})();
var _generation = 0;

// Back to the page as loaded: the loader, no content, and the next content
// coming in element by element.
function startOver() {
  _generation++;
  _queue.length = 0;
  _pieces = [];
  _piecesOf = 0;
  _firstLoad = true;
  var user = document.getElementById('user-styles');
  if (user) user.parentNode.removeChild(user);
  document.body.style.transition = '';
  document.body.style.opacity = '';
  document.body.innerHTML = _emptyBody;
}

// A large content comes in pieces, in order; the last one shows it. The
// first piece of another hand-over drops what came of an unfinished one.
function updateContentPiece(handOver, piece, last) {
  if (handOver !== _piecesOf) {
    _piecesOf = handOver;
    _pieces = [];
  }
  _pieces.push(piece);
  if (!last) return;
  var html = _pieces.join('');
  _pieces = [];
  _piecesOf = 0;
  updateContent(html);
}

function updateContent(html) {
  var generation = _generation;
  var loader = document.getElementById('pv-loader');
  if (loader) {
    loader.style.opacity = '0';
    setTimeout(function () { if (loader.parentNode) loader.parentNode.removeChild(loader); }, 600);
  }
  var doc = new DOMParser().parseFromString(html, 'text/html');
  var css = '';
  var styles = doc.querySelectorAll('style');
  for (var i = 0; i < styles.length; i++) css += styles[i].textContent;
  var links = doc.querySelectorAll('link');
  for (var j = 0; j < links.length; j++) {
    if (links[j].rel !== 'stylesheet') continue;
    var href = links[j].getAttribute('href');
    var present = document.querySelectorAll('link');
    var known = false;
    for (var k = 0; k < present.length; k++) if (present[k].getAttribute('href') === href) known = true;
    if (!known) document.head.appendChild(document.importNode(links[j], true));
  }
  var user = document.getElementById('user-styles');
  if (!user) {
    user = document.createElement('style');
    user.id = 'user-styles';
    document.head.appendChild(user);
  }
  if (user.textContent !== css) user.textContent = css;
  var body = doc.body ? doc.body.innerHTML : html;
  if (_firstLoad) {
    _firstLoad = false;
    if (doc.body && doc.body.children.length > 0) {
      // Elements come one by one; the text between them comes with them.
      var nodes = doc.body.childNodes;
      for (var n = 0; n < nodes.length; n++) {
        if (nodes[n].nodeType === 1) _queue.push(nodes[n].outerHTML);
        else if (nodes[n].nodeType === 3) _queue.push({ text: nodes[n].textContent });
      }
      if (!_busy) drip();
    } else {
      document.body.innerHTML = body;
    }
    return;
  }
  // What still waits to drip in belongs to the content being replaced.
  _queue.length = 0;
  document.body.style.transition = 'opacity 0.5s ease';
  document.body.style.opacity = '0';
  setTimeout(function () {
    if (generation !== _generation) return;
    document.body.innerHTML = body;
    document.body.style.opacity = '1';
  }, 500);
}

// The element of one queued item: its first element, or the whole text
// in a div of its own.
function elementOf(item) {
  var holder = document.createElement('div');
  holder.innerHTML = item;
  var el = holder.firstElementChild;
  if (!el) {
    el = document.createElement('div');
    el.innerHTML = item;
  }
  return el;
}

// Whether an element just put in, still 20 pixels low, begins below the
// part of the page in view.
function belowView(el) {
  var height = window.innerHeight;
  return height > 0 && el.getBoundingClientRect().top - 20 >= height;
}

// What is still queued goes in at once, as it is.
function putInTheRest() {
  var rest = document.createDocumentFragment();
  while (_queue.length > 0) {
    var item = _queue.shift();
    rest.appendChild(typeof item === 'string' ? elementOf(item) : document.createTextNode(item.text));
  }
  document.body.appendChild(rest);
  _busy = false;
}

function drip() {
  if (_queue.length === 0) {
    _busy = false;
    return;
  }
  _busy = true;
  var item = _queue.shift();
  if (typeof item !== 'string') {
    document.body.appendChild(document.createTextNode(item.text));
    drip();
    return;
  }
  var el = elementOf(item);
  // The element's own style stays under the animation and alone after it.
  var own = el.getAttribute('style');
  var base = own ? own + ';' : '';
  el.setAttribute('style', base + 'opacity:0; transform:translateY(20px); transition:none;');
  document.body.appendChild(el);
  if (belowView(el)) {
    // Nobody sees an element come in below the view: it and the rest go in
    // at once, as they are, and the page is still from then on (each one
    // coming in out of sight would keep the page drawing frames for
    // 0.4 s an element).
    if (own === null) el.removeAttribute('style');
    else el.setAttribute('style', own);
    putInTheRest();
    return;
  }
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      el.setAttribute('style', base + 'opacity:1; transform:translateY(0); transition:opacity 1.1s cubic-bezier(0.22,1,0.36,1), transform 1.1s cubic-bezier(0.22,1,0.36,1);');
      setTimeout(function () {
        if (own === null) el.removeAttribute('style');
        else el.setAttribute('style', own);
      }, 1100);
      setTimeout(drip, 400);
    });
  });
}
</script>
</html>
)PAGE";

// A rounded square in the window's accent gradient with a white "K" of two
// strokes; drawn without fonts, so it needs no screen.
QImage logoImage() {
  // The image is 128 pixels wide while the page shows it at 64, so it stays sharp on a screen with
  // two pixels to a point. A new QImage holds undefined pixels, hence the fill: whatever the
  // rounded square does not cover has to be transparent.
  QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The gradient runs from the top left corner to the bottom right one, from about RGB 99, 102,
  // 241 to about 168, 85, 247.
  QLinearGradient fill(0, 0, 128, 128);
  fill.setColorAt(0, QColor::fromRgbF(0.388f, 0.4f, 0.945f));
  fill.setColorAt(1, QColor::fromRgbF(0.659f, 0.333f, 0.969f));
  QPainterPath square;
  // A radius of 28 comes out as 14 at the page's half size. The img style rounds at 16 and so cuts
  // the corners slightly further than the picture does.
  square.addRoundedRect(QRectF(0, 0, 128, 128), 28, 28);
  p.fillPath(square, fill);
  // Round caps reach half the pen's width past the ends of a line: the upright from y 34 to 94
  // covers 27 to 101, and x 37 to 51.
  QPen pen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.drawLine(QPointF(44, 34), QPointF(44, 94));
  QPainterPath arms;
  arms.moveTo(86, 34);
  // The arms meet at x 50, inside the upright, whose right edge is at 51, so no gap shows between
  // the two strokes. One path for both arms lets the round join apply where they meet.
  arms.lineTo(50, 66);
  arms.lineTo(88, 94);
  // The painter has no brush set, so the open path is only stroked; with a brush the space between
  // the arms would be filled too.
  p.drawPath(arms);
  return image;
}

}  // namespace

// The lambda runs at the first call only; later calls return the stored string without painting or
// encoding again.
QString previewLogoDataURL() {
  static const QString url = [] {
    QByteArray png;
    // The buffer writes straight into the byte array, so the PNG never touches the disk. The array
    // is declared first because it has to outlive the buffer that points to it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logoImage().save(&buffer, "PNG");
    // Base64 is plain ASCII, so reading it as Latin-1 loses nothing.
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
  }();
  return url;
}

// Returns a reference to a static string, which stays valid while the program runs, so callers
// need not copy the page. The first call also makes the logo.
const QString& previewShellHTML() {
  // The page is read as UTF-8 because the loader's label is Cyrillic. arg() replaces each %1 in
  // the text, style and script included, so a percent sign added to the page must not be followed
  // directly by a digit. Those there now, as in "50% {", are followed by a space or a comma.
  static const QString page = QString::fromUtf8(kShellPage).arg(previewLogoDataURL());
  return page;
}

}  // namespace korvantis
