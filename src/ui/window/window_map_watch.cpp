/*
 * Polls a shown but unexposed X11 window and maps it again while the server reports it unmapped
 * and no window manager has taken it in. Each watch is a child of its window and deletes itself on
 * the first expose, or once check() finds no reason to go on.
 */
#include "window_map_watch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace korvantis {

namespace {

xcb_connection_t* x11Connection() {
  // On other platforms the null result makes watch() do nothing.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Whether a window manager has taken the window in: it sets the window's
// WM_STATE (normal or iconic) once it manages it.
bool managed(xcb_connection_t* c, xcb_window_t window) {
  constexpr char kName[] = "WM_STATE";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::strlen(kName), kName), nullptr);
  const xcb_atom_t wmState = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(atom);
  if (wmState == XCB_ATOM_NONE) return false;  // nobody has set one yet
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
  // The reply for a property the window lacks has type None.
  const bool set = property && property->type != XCB_ATOM_NONE;
  std::free(property);
  return set;
}

}  // namespace

void WindowMapWatch::watch(QWindow* window) {
  if (!window || !window->isVisible() || window->isExposed() || !x11Connection()) return;
  new WindowMapWatch(window);
}

WindowMapWatch::WindowMapWatch(QWindow* window) : QObject(window), window_(window) {
  window_->installEventFilter(this);
  connect(&timer_, &QTimer::timeout, this, &WindowMapWatch::check);
  timer_.start(kIntervalMs);
}

bool WindowMapWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
    timer_.stop();
    deleteLater();
  }
  // The event is only observed, so the window still receives it.
  return false;
}

void WindowMapWatch::check() {
  // Polling goes on only after a check that had to map the window again, and for at most kChecks
  // such checks; any other outcome ends the watch.
  if (++checks_ <= kChecks && window_->isVisible() && !window_->isExposed() && mapAgainIfLost())
    return;
  timer_.stop();
  deleteLater();
}

bool WindowMapWatch::mapAgainIfLost() {
  xcb_connection_t* c = x11Connection();
  if (!c) return false;
  const auto id = xcb_window_t(window_->winId());
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  const bool unmapped = attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED;
  std::free(attributes);
  // Mapped (its expose is on its way), or in a window manager's hands.
  if (!unmapped || managed(c, id)) return false;
  xcb_map_window(c, id);
  // xcb buffers requests, so without the flush the map request could wait unsent.
  xcb_flush(c);
  return true;
}

}  // namespace korvantis
