/*
 * Grabs one key chord on the X root window and runs a process-wide action when it is pressed.
 * registerHotkey() finds the key code, places the grabs and installs the object as a native event
 * filter; from then on nativeEventFilter() sees the raw xcb events and passes matching presses to
 * eventHandler(). The action is kept outside the objects, so it can be set before or after
 * registration.
 */
#include "global_hotkey_service.h"

#include <QGuiApplication>
#include <xcb/xcb.h>

namespace korvantis {

namespace {

std::function<void()>& actionSlot() {
  static std::function<void()> action;
  return action;
}

constexpr quint32 kKeysymA = 0x0061;

xcb_connection_t* x11Connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Returns the lowest key code that carries the keysym in any of its columns, or 0 when none does;
// X key codes start at 8, so 0 is free to mean that. The table is flat: with first 8 and 7 keysyms
// per code, code 38 starts at index 210.
quint8 keycodeForKeysym(xcb_connection_t* c, quint32 keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const quint8 first = setup->min_keycode, last = setup->max_keycode;
  xcb_get_keyboard_mapping_reply_t* reply =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, last - first + 1), nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int perCode = reply->keysyms_per_keycode;
  quint8 found = 0;
  for (int code = first; code <= last && !found; ++code)
    for (int i = 0; i < perCode; ++i)
      if (syms[(code - first) * perCode + i] == keysym) {
        found = quint8(code);
        break;
      }
  free(reply);
  return found;
}

}  // namespace

GlobalHotkeyService::GlobalHotkeyService(QObject* parent) : QObject(parent) {}

GlobalHotkeyService::~GlobalHotkeyService() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void GlobalHotkeyService::setHotkeyAction(std::function<void()> action) { actionSlot() = std::move(action); }

bool GlobalHotkeyService::hasHotkeyAction() { return bool(actionSlot()); }

int GlobalHotkeyService::eventHandler() {
  if (actionSlot()) actionSlot()();
  return 0;
}

bool GlobalHotkeyService::matches(quint8 pressedKeycode, quint16 state, quint8 hotKeycode) {
  if (hotKeycode == 0 || pressedKeycode != hotKeycode) return false;
  // Lock bits are dropped, the rest must match exactly. Super+Shift with Num Lock is 64+1+16 = 81
  // and reduces to 65, a match; with Control (4) added it stays 69 and fails.
  const quint16 relevant = state & ~(kLockMask | kMod2Mask);
  return relevant == (kMod4Mask | kShiftMask);
}

bool GlobalHotkeyService::registerHotkey() {
  if (attempted_) return isRegistered();
  // Set before the first check that can fail, so a failed attempt is not repeated either.
  attempted_ = true;
  xcb_connection_t* c = x11Connection();
  if (!c) return false;
  const quint8 code = keycodeForKeysym(c, kKeysymA);
  if (!code) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const quint16 base = kMod4Mask | kShiftMask;
  bool ok = true;
  // A grab applies only to the exact modifier state it names, so each combination of Caps Lock and
  // Num Lock needs its own. Only a refusal of the plain chord counts as failure.
  for (const quint16 extra : {quint16(0), kLockMask, kMod2Mask, quint16(kLockMask | kMod2Mask)}) {
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(c, 1, root, base | extra, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      if (extra == 0) ok = false;
      free(error);
    }
  }
  if (!ok) return false;
  keycode_ = code;
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
}

bool GlobalHotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The top bit marks events sent by another client and is masked off before the type is compared.
  if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
  auto* press = static_cast<xcb_key_press_event_t*>(message);
  if (!matches(press->detail, press->state, keycode_)) return false;
  eventHandler();
  return true;
}

}  // namespace korvantis
