#pragma once
// While alive, the previews' web views are plain widgets that record what
// they are asked to load and run (no web engine starts); loads finish when
// the test says so.
#include "fake_preview_surface.h"
#include "preview/web_preview_view.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace korvantis::test {

class StandInWebPages {
 public:
  struct Made {
    QPointer<QWidget> widget;
    std::shared_ptr<FakeWebPage> page;
    std::function<void()> onLoaded;
  };

  StandInWebPages() {
    setWebPageFactory([this](QWidget* parent, std::function<void()> onLoaded) {
      auto* widget = new QWidget(parent);
      widget->setObjectName(QStringLiteral("standInWebPage"));
      auto page = std::make_shared<FakeWebPage>();
      made.append({widget, page, std::move(onLoaded)});
      return WebPageParts{widget, page.get()};
    });
  }
  ~StandInWebPages() { setWebPageFactory(nullptr); }
  StandInWebPages(const StandInWebPages&) = delete;
  StandInWebPages& operator=(const StandInWebPages&) = delete;

  // Finishes the current load of every page whose widget still exists.
  void finishLoads() {
    for (const Made& m : made)
      if (m.widget) m.onLoaded();
  }
  // Pages whose widget still exists.
  int alive() const {
    int n = 0;
    for (const Made& m : made) n += m.widget ? 1 : 0;
    return n;
  }

  QList<Made> made;
};

}  // namespace korvantis::test
