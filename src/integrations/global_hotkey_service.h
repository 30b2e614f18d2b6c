#pragma once
// One system-wide hot key that shows and hides the application from
// anywhere: Super+Shift+A, grabbed on the X server's root window. Under
// Wayland or without a display the registration does nothing. The action
// is one per process and kept by the type.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

namespace korvantis {

class GlobalHotkeyService : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit GlobalHotkeyService(QObject* parent = nullptr);
  ~GlobalHotkeyService() override;

  // The process-wide action run on every press; empty at first.
  static void setHotkeyAction(std::function<void()> action);
  static bool hasHotkeyAction();
  // Runs the action when one is set; returns 0 in every case.
  static int eventHandler();

  // Grabs the key on an X11 display; returns whether the grab took. Its
  // failure (another program holds the chord, no X server) is not reported
  // further: the key then does nothing. A second call does nothing.
  bool registerHotkey();
  bool isRegistered() const { return keycode_ != 0; }
  quint8 keycode() const { return keycode_; }

  // X modifier bits.
  static constexpr quint16 kShiftMask = 1;
  static constexpr quint16 kLockMask = 2;
  static constexpr quint16 kMod2Mask = 16;  // Num Lock
  static constexpr quint16 kMod4Mask = 64;  // Super
  // Whether a key press with this key code and modifier state is the hot
  // key (Caps Lock and Num Lock do not matter).
  static bool matches(quint8 pressedKeycode, quint16 state, quint8 hotKeycode);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  quint8 keycode_ = 0;
  bool attempted_ = false;
};

}  // namespace korvantis
