#include "web_engine_view.h"

#include "preview/web_preview_view.h"

#include <QBuffer>
#include <QChildEvent>
#include <QCoreApplication>
#include <QHash>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <malloc.h>
#include <unistd.h>

// The engine's own set-up of the OpenGL context that its pages share with
// the window. Linked into a program, the engine runs it as the application
// object starts; loaded later, as this module is, it must be asked for.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

namespace korvantis {

namespace {

const QByteArray kPageScheme = QByteArrayLiteral("korvantis-page");
// A string load travels as a base64 data URL, and the engine refuses URLs
// past 2 MB: larger pages are served from memory instead.
constexpr qsizetype kStringLoadLimit = 1400 * 1000;

// Serves the pages too large for a string load, by the number in their host
// name ("page-7"), for as long as the view that loaded them keeps them.
class PageServer : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  quint64 add(QByteArray bytes) {
    pages_.insert(++next_, std::move(bytes));
    return next_;
  }
  void remove(quint64 id) { pages_.remove(id); }
  static QUrl urlOf(quint64 id) {
    return QUrl(QString::fromLatin1(kPageScheme) + QStringLiteral("://page-%1/").arg(id));
  }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString host = job->requestUrl().host();
    bool ok = false;
    const quint64 id = host.startsWith(QLatin1String("page-")) ? host.mid(5).toULongLong(&ok) : 0;
    const auto it = ok ? pages_.constFind(id) : pages_.cend();
    if (job->requestMethod() != "GET" || it == pages_.cend() || job->requestUrl().path() != QLatin1String("/")) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(*it);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
  }

 private:
  QHash<quint64, QByteArray> pages_;
  quint64 next_ = 0;
};

// Whether OpenGL is drawn by the processor (no graphics card, or a virtual
// screen): Mesa's llvmpipe, softpipe or swrast, or SwiftShader.
bool openGLIsSoftware() {
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  const QByteArray renderer =
      QByteArray(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER))).toLower();
  context.doneCurrent();
  for (const char* name : {"llvmpipe", "softpipe", "software rasterizer", "swiftshader"})
    if (renderer.contains(name)) return true;
  return false;
}

// Before the first web engine object: the shared OpenGL context, the way
// the web views draw, the program's page scheme, and the sandbox switched
// off when the program runs as root (the engine will not start otherwise).
// The module is loaded after the application object exists, which the
// engine allows as long as none of its objects was made.
void prepareWebEngine() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // With OpenGL drawn by the processor, the engine's own list of drivers
  // keeps WebGL off for it already: a page shows the same without it. Drawn
  // through that OpenGL all the same, a web view would have its whole window
  // composed through it at every frame of a page, on the main thread, which
  // waits for the driver's threads each time (some 10 to 20 ms a frame for a
  // window of 1100 by 800 on two busy cores). Its scene is drawn by Qt
  // Quick's software renderer instead, into the window's own image, which
  // goes to the screen as any other widget does. An explicit choice in
  // QT_QUICK_BACKEND stays.
  if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && openGLIsSoftware())
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (!QOpenGLContext::globalShareContext()) QtWebEngineCore::initialize();
  // With a web view in it, a window draws through the graphics stack, and
  // each time it does, its whole image (some 4 MB for a window of 1100 by
  // 800) is copied for the upload. Left to the allocator's defaults, such a
  // block comes from fresh pages every time, and faulting them in costs more
  // than the copy: freed blocks of up to 32 MB stay with the process for the
  // next one.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  QWebEngineUrlScheme scheme(kPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

struct PreviewProfile {
  QPointer<QWebEngineProfile> profile;
  QPointer<PageServer> server;
};

// One profile for every preview: kept in memory only (no cookies, cache or
// storage on disk).
PreviewProfile& previewProfile() {
  static PreviewProfile shared;
  if (!shared.profile) {
    prepareWebEngine();
    shared.profile = new QWebEngineProfile(QCoreApplication::instance());
    shared.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    shared.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    shared.server = new PageServer(shared.profile);
    shared.profile->installUrlSchemeHandler(kPageScheme, shared.server);
  }
  return shared;
}

// A page that takes only the loads the preview makes: the page itself may
// move to an anchor of its own but not away, and opens no windows.
class GuardedPage : public QWebEnginePage {
 public:
  GuardedPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // The engine's own white background stays: a transparent one is drawn
    // only after the view's next resize.
  }

  void expectOwnLoad() { ++ownLoads_; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (!isMainFrame) return true;  // frames inside the page belong to it
    if (type == NavigationTypeTyped && ownLoads_ > 0) {
      --ownLoads_;
      return true;
    }
    return url.hasFragment() &&
           url.adjusted(QUrl::RemoveFragment) == this->url().adjusted(QUrl::RemoveFragment);
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  int ownLoads_ = 0;
};

}  // namespace

WebPreviewView::WebPreviewView(QWidget* parent) : QWebEngineView(parent) {
  setPage(new GuardedPage(previewProfile().profile, this));
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) Q_EMIT pageLoaded();
  });
}

WebPreviewView::~WebPreviewView() {
  if (PageServer* server = previewProfile().server) server->remove(servedPage_);
}

void WebPreviewView::loadHTML(const QString& html, const QUrl& baseURL) {
  PageServer* server = previewProfile().server;
  if (server) server->remove(servedPage_);
  servedPage_ = 0;
  auto* guarded = static_cast<GuardedPage*>(page());
  guarded->expectOwnLoad();
  QByteArray bytes = html.toUtf8();
  if (bytes.size() <= kStringLoadLimit || !server) {
    guarded->setContent(bytes, QByteArrayLiteral("text/html;charset=UTF-8"), baseURL);
    return;
  }
  servedPage_ = server->add(std::move(bytes));
  guarded->load(PageServer::urlOf(servedPage_));
}

// The engine draws the page through a scene of its own in a child widget.
// Hidden, that widget would throw its scene away (its shaders and
// textures) and build it anew at the next show, with OpenGL drawn by the
// processor as costly as the very first picture: a preview shown again (the
// tab shown, a view made ready unseen) keeps it instead.
void WebPreviewView::childEvent(QChildEvent* event) {
  QWebEngineView::childEvent(event);
  if (event->type() != QEvent::ChildPolished) return;
  if (auto* scene = qobject_cast<QQuickWidget*>(event->child())) {
    scene->quickWindow()->setPersistentGraphics(true);
    scene->quickWindow()->setPersistentSceneGraph(true);
  }
}

void WebPreviewView::runScript(const QString& script, std::function<void()> done) {
  if (!done) {
    page()->runJavaScript(script);
    return;
  }
  page()->runJavaScript(script, [done = std::move(done)](const QVariant&) { done(); });
}

}  // namespace korvantis

namespace {

korvantis::WebPageParts makePage(QWidget* parent, std::function<void()> onLoaded) {
  auto* view = new korvantis::WebPreviewView(parent);
  QObject::connect(view, &korvantis::WebPreviewView::pageLoaded, view, std::move(onLoaded));
  return {view, view};
}

}  // namespace

extern "C" Q_DECL_EXPORT const korvantis::WebEngineModule* korvantis_web_engine_module() {
  static const korvantis::WebEngineModule module{korvantis::kWebEngineModuleVersion, &korvantis::prepareWebEngine,
                                                 &makePage};
  return &module;
}
