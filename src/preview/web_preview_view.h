#pragma once
// The previews' web views. The web engine lives in a module of its own
// (preview/web_engine), loaded at the first web view, so that the program
// starts without it: what the window needs of a web view is its widget and
// its page surface.
#include "preview/web_page_surface.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace korvantis {

// A web view as the preview panels and the window use it: the widget, its
// page surface, and a call for each finished load.
struct WebPageParts {
  QWidget* widget = nullptr;
  WebPageSurface* page = nullptr;
};
using WebPageFactory = std::function<WebPageParts(QWidget* parent, std::function<void()> onLoaded)>;
// Makes a web view from the web engine module unless a factory was set
// (tests set stand-ins). When the module cannot be loaded, the widget says
// so and its page shows nothing.
WebPageParts makeWebPage(QWidget* parent, std::function<void()> onLoaded);
void setWebPageFactory(WebPageFactory factory);

// Where the web engine module is looked for, in order: next to the program,
// in ../lib/korvantis from it (an installed program), in the build folder.
QStringList webEngineModuleCandidates();

// What the module hands out through its one exported function.
struct WebEngineModule {
  int version = 0;
  // Sets the engine up; called once, before the first page.
  void (*prepare)() = nullptr;
  WebPageParts (*makePage)(QWidget* parent, std::function<void()> onLoaded) = nullptr;
};
inline constexpr int kWebEngineModuleVersion = 2;
inline constexpr const char* kWebEngineModuleEntry = "korvantis_web_engine_module";
inline constexpr const char* kWebEngineModuleFile = "korvantis_web_engine.so";

}  // namespace korvantis
