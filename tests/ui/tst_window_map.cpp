// test-labels: xvfb screen
// The application's window reaches the screen under a window manager that
// loses map requests, as one still starting does; a window hidden before it
// was mapped stays hidden. The window manager here takes the X server's map
// requests for itself, so the test has an X server of its own.
#include "orchestration/app_view_model.h"
#include "support/temp_home.h"
#include "ui/window/korvantis_app.h"
#include "ui/window/skeleton_window.h"
#include "ui/window/window_map_watch.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

using namespace korvantis;

namespace {

// A window manager on a connection of its own: it loses the first
// `losing` map requests of top-level windows, then maps the windows asked
// for and marks them managed; it grants every configure request.
class LosingWindowManager {
 public:
  explicit LosingWindowManager(int losing) : losing_(losing) {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
    started_ = !error;
    std::free(error);
    constexpr char kName[] = "WM_STATE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(kName), kName), nullptr);
    wmState_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { handleEvents(); });
  }
  ~LosingWindowManager() {
    notifier_.reset();
    xcb_disconnect(c_);
  }
  bool started() const { return started_; }
  int requests() const { return requests_; }
  // Takes in the requests of whatever the application has sent so far: once
  // the server has answered the application, the events its requests made
  // come before the answer to this connection.
  void settle() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                        nullptr));
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    handleEvents();
  }

 private:
  void handleEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      switch (event->response_type & ~0x80) {
        case XCB_MAP_REQUEST: {
          const auto* request = reinterpret_cast<xcb_map_request_event_t*>(event);
          ++requests_;
          if (losing_ > 0) {
            --losing_;
            break;
          }
          const quint32 normal[] = {1, XCB_WINDOW_NONE};
          xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->window, wmState_, wmState_, 32, 2,
                              normal);
          xcb_map_window(c_, request->window);
          break;
        }
        case XCB_CONFIGURE_REQUEST: {
          const auto* request = reinterpret_cast<xcb_configure_request_event_t*>(event);
          quint32 values[7];
          int n = 0;
          const quint16 mask = request->value_mask;
          if (mask & XCB_CONFIG_WINDOW_X) values[n++] = quint32(request->x);
          if (mask & XCB_CONFIG_WINDOW_Y) values[n++] = quint32(request->y);
          if (mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = request->width;
          if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = request->height;
          if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = request->border_width;
          if (mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = request->sibling;
          if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = request->stack_mode;
          xcb_configure_window(c_, request->window, mask, values);
          break;
        }
        default:
          break;
      }
      std::free(event);
    }
    xcb_flush(c_);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t wmState_ = XCB_ATOM_NONE;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool started_ = false;
  int losing_;
  int requests_ = 0;
};

}  // namespace

class WindowMapTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void init() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server");
  }

  void theWindowReachesTheScreen_data() {
    QTest::addColumn<int>("losing");
    QTest::newRow("no request lost") << 0;
    QTest::newRow("the first request lost") << 1;
    QTest::newRow("the first three requests lost") << 3;
  }
  void theWindowReachesTheScreen() {
    QFETCH(int, losing);
    test::TempHome home;
    LosingWindowManager manager(losing);
    QVERIFY2(manager.started(), "another window manager runs on this X server");
    AppViewModel vm(std::make_unique<AgentStore>());
    vm.setHasCompletedOnboarding(false);
    KorvantisApp app(&vm);
    app.show();
    QWindow* window = app.window()->windowHandle();
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(),
                             (losing + 2) * WindowMapWatch::kIntervalMs + 30000);
    QVERIFY(manager.requests() > losing);
    QVERIFY(app.window()->isVisible());
  }

  // A window hidden before the window manager took it in is not mapped by
  // the watch afterwards.
  void aWindowHiddenBeforeItsMapStaysHidden() {
    test::TempHome home;
    LosingWindowManager manager(1000);
    QVERIFY(manager.started());
    AppViewModel vm(std::make_unique<AgentStore>());
    KorvantisApp app(&vm);
    app.show();
    QWindow* window = app.window()->windowHandle();
    QTRY_VERIFY_WITH_TIMEOUT(manager.requests() >= 2, 4 * WindowMapWatch::kIntervalMs + 30000);
    app.window()->hide();
    manager.settle();
    const int requests = manager.requests();
    QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<WindowMapWatch*>(),
                             2 * WindowMapWatch::kIntervalMs + 30000);
    manager.settle();
    QCOMPARE(manager.requests(), requests);
    QVERIFY(!window->isExposed());
  }
};

QTEST_MAIN(WindowMapTest)
#include "tst_window_map.moc"
