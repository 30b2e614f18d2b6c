// test-labels: xvfb
// The global hot key: which key presses count, the process-wide action, and
// the grab on a real X server (nothing happens on other platforms).
#include "integrations/global_hotkey_service.h"

#include <QGuiApplication>
#include <QTest>
#include <xcb/xcb.h>

using namespace korvantis;

// Checks the hot key service on three levels: the pure match of keycode and modifier state, the
// static handler that runs a process-wide action, and a real grab whose event filter is fed
// hand-made xcb events. The action is static state, so the tests that set one clear it again
// before the local counter it refers to goes out of scope.
class GlobalHotkeyTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void onlySuperShiftAMatches_data() {
    QTest::addColumn<int>("keycode");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("fires");
    using S = GlobalHotkeyService;
    QTest::newRow("super+shift+a") << 38 << int(S::kMod4Mask | S::kShiftMask) << true;
    // The lock bits on top of Super and Shift do not stop the match, while the extra bit 4 in the
    // rows below does.
    QTest::newRow("with caps and num lock") << 38 << int(S::kMod4Mask | S::kShiftMask | S::kLockMask | S::kMod2Mask) << true;
    QTest::newRow("super+a") << 38 << int(S::kMod4Mask) << false;
    QTest::newRow("shift+a") << 38 << int(S::kShiftMask) << false;
    QTest::newRow("ctrl+shift+a") << 38 << int(4 | S::kShiftMask) << false;
    QTest::newRow("super+shift+ctrl+a") << 38 << int(4 | S::kMod4Mask | S::kShiftMask) << false;
    QTest::newRow("other key") << 39 << int(S::kMod4Mask | S::kShiftMask) << false;
  }
  void onlySuperShiftAMatches() {
    QFETCH(int, keycode);
    QFETCH(int, state);
    QFETCH(bool, fires);
    QCOMPARE(GlobalHotkeyService::matches(quint8(keycode), quint16(state), 38), fires);
    // With 0 as the wanted keycode nothing matches, not even the states that fire for 38.
    QVERIFY(!GlobalHotkeyService::matches(quint8(keycode), quint16(state), 0));
  }

  void handlerRunsTheActionWhenSet() {
    GlobalHotkeyService::setHotkeyAction({});
    QCOMPARE(GlobalHotkeyService::eventHandler(), 0);
    int presses = 0;
    GlobalHotkeyService::setHotkeyAction([&] { ++presses; });
    // The handler returns 0 with and without an action, so only the counter shows that it ran.
    QCOMPARE(GlobalHotkeyService::eventHandler(), 0);
    QCOMPARE(presses, 1);
    GlobalHotkeyService::setHotkeyAction({});
  }

  void grabsOnXAndFiltersItsKey() {
    GlobalHotkeyService service;
    const bool grabbed = service.registerHotkey();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      QVERIFY(!grabbed);
      return;
    }
    QVERIFY(grabbed);
    QVERIFY(service.keycode() != 0);
    QCOMPARE(service.registerHotkey(), true);  // a second call changes nothing

    int presses = 0;
    GlobalHotkeyService::setHotkeyAction([&] { ++presses; });
    xcb_key_press_event_t press{};
    press.response_type = XCB_KEY_PRESS;
    press.detail = service.keycode();
    press.state = GlobalHotkeyService::kMod4Mask | GlobalHotkeyService::kShiftMask;
    // True tells Qt to drop the event. A press without Shift and a release give false, and the
    // counter stays at 1.
    QVERIFY(service.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    QCOMPARE(presses, 1);
    press.state = GlobalHotkeyService::kMod4Mask;
    QVERIFY(!service.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    press.response_type = XCB_KEY_RELEASE;
    press.state = GlobalHotkeyService::kMod4Mask | GlobalHotkeyService::kShiftMask;
    QVERIFY(!service.nativeEventFilter("xcb_generic_event_t", &press, nullptr));
    QCOMPARE(presses, 1);
    GlobalHotkeyService::setHotkeyAction({});
  }
};

QTEST_MAIN(GlobalHotkeyTest)
#include "tst_global_hotkey.moc"
