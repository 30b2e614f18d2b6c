#pragma once
// Stand-ins for the preview's web views and its separate window: they record
// what the preview logic asks of them, and loads finish only when a test says
// so.
#include "preview/preview_window_controller.h"
#include "preview/preview_window_surface.h"
#include "preview/web_page_surface.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

namespace korvantis::test {

class FakeWebPage : public WebPageSurface {
 public:
  struct Load {
    QString html;
    QUrl baseURL;
  };
  void loadHTML(const QString& html, const QUrl& baseURL) override { loads.append({html, baseURL}); }
  void runScript(const QString& script, std::function<void()> done) override {
    scripts.append(script);
    if (!done) return;
    if (scriptsRunAtOnce) done();
    else running.append(std::move(done));
  }
  // The page finishes the scripts it was running.
  void finishScripts() {
    const QList<std::function<void()>> finished = std::move(running);
    running.clear();
    for (const auto& done : finished) done();
  }

  QList<Load> loads;
  QStringList scripts;
  bool scriptsRunAtOnce = true;
  QList<std::function<void()>> running;
};

// The window layer of a PreviewWindowController: installs itself on the
// controller and removes itself at the end.
class FakePreviewWindow : public PreviewWindowSurface {
 public:
  explicit FakePreviewWindow(PreviewWindowController& controller) : controller_(controller) {
    controller_.setSurface(this);
  }
  ~FakePreviewWindow() override {
    if (controller_.surface() == this) controller_.setSurface(nullptr);
  }

  WebPageSurface* openWebWindow(const PreviewWindowLook& look) override {
    made.append(look);
    pages.push_back(std::make_unique<FakeWebPage>());
    showsArena = false;
    visible = true;
    return pages.back().get();
  }
  void showArena(const DebateArenaContent& content, const PreviewWindowLook& look, bool inVisibleWindow) override {
    arenas.append(content);
    if (inVisibleWindow) retitled.append(look.title);
    else made.append(look);
    showsArena = true;
    visible = true;
  }
  bool isWindowVisible() const override { return visible; }
  void bringToFront() override { ++broughtToFront; }
  void closeWindow() override {
    visible = false;
    ++closed;
  }

  // The web view of the window last made (none before the first).
  FakeWebPage* page() const { return pages.empty() ? nullptr : pages.back().get(); }
  // The current page's load finishes.
  void finishLoad() { controller_.pageFinished(page()); }

  QList<PreviewWindowLook> made;  // every window made, in order
  std::vector<std::unique_ptr<FakeWebPage>> pages;
  QList<DebateArenaContent> arenas;
  QStringList retitled;
  bool visible = false;  // the user closing the window sets it false
  bool showsArena = false;
  int broughtToFront = 0;
  int closed = 0;

 private:
  PreviewWindowController& controller_;
};

}  // namespace korvantis::test
