#include "web_preview_view.h"

#include "base/paths.h"

#include "model/app_language.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QtGlobal>

namespace korvantis {

namespace {

WebPageFactory& pageFactory() {
  static WebPageFactory factory;
  return factory;
}

// Stands where a web view would when the module could not be loaded: says
// so, and its page takes loads and scripts without showing them.
class MissingWebView : public QLabel, public WebPageSurface {
 public:
  explicit MissingWebView(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("missingWebView"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(16);
    // The window's own colours, whatever page background its host has.
    setPalette(QApplication::palette());
    setAutoFillBackground(true);
    setText(bilingual(appLanguageCurrent(),
                      QStringLiteral("The web preview is not available: its web engine module could not be loaded."),
                      QStringLiteral("Веб-превью недоступно: не удалось загрузить модуль веб-движка.")));
  }
  void loadHTML(const QString&, const QUrl&) override {}
  void runScript(const QString&, std::function<void()>) override {}
};

// The engine and Qt warn, as the module is loaded and sets the engine up,
// that this was not done before the application object was made; the
// module makes up for it (see its prepare()).
QtMessageHandler previousHandler = nullptr;
void quietLateLoad(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg &&
      (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
       message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before"))))
    return;
  if (previousHandler) previousHandler(type, context, message);
}

// The module's table, loaded at the first call; null when it could not be
// (said once on the log, with every place looked at).
const WebEngineModule* loadedModule() {
  static const WebEngineModule* module = [] {
    QStringList failures;
    for (const QString& path : webEngineModuleCandidates()) {
      if (!QFileInfo::exists(path)) continue;
      // The library stays loaded for the life of the program: its views
      // and the engine's threads outlive any one caller.
      auto* library = new QLibrary(path);
      using Entry = const WebEngineModule* (*)();
      previousHandler = qInstallMessageHandler(quietLateLoad);
      const auto entry = reinterpret_cast<Entry>(library->resolve(kWebEngineModuleEntry));
      const WebEngineModule* table = entry ? entry() : nullptr;
      const bool usable = table && table->version == kWebEngineModuleVersion && table->prepare && table->makePage;
      if (usable) table->prepare();
      qInstallMessageHandler(previousHandler);
      if (usable) return table;
      failures << (entry ? QStringLiteral("%1: version %2, expected %3")
                               .arg(path)
                               .arg(table ? table->version : 0)
                               .arg(kWebEngineModuleVersion)
                         : QStringLiteral("%1: %2").arg(path, library->errorString()));
      // Whatever was loaded stays: the engine does not expect to be unloaded.
      delete library;
    }
    if (failures.isEmpty()) failures << QStringLiteral("not found in %1").arg(webEngineModuleCandidates().join(u", "));
    qWarning("The web engine module could not be loaded; the previews show no pages. %s",
             qPrintable(failures.join(u"; ")));
    return static_cast<const WebEngineModule*>(nullptr);
  }();
  return module;
}

}  // namespace

QStringList webEngineModuleCandidates() {
#ifdef KORVANTIS_WEB_ENGINE_BUILD_PATH
  return moduleCandidates(QString::fromLatin1(kWebEngineModuleFile),
                          QStringLiteral(KORVANTIS_WEB_ENGINE_BUILD_PATH));
#else
  return moduleCandidates(QString::fromLatin1(kWebEngineModuleFile));
#endif
}

WebPageParts makeWebPage(QWidget* parent, std::function<void()> onLoaded) {
  if (pageFactory()) return pageFactory()(parent, std::move(onLoaded));
  if (const WebEngineModule* module = loadedModule()) return module->makePage(parent, std::move(onLoaded));
  auto* missing = new MissingWebView(parent);
  return {missing, missing};
}

void setWebPageFactory(WebPageFactory factory) { pageFactory() = std::move(factory); }

}  // namespace korvantis
