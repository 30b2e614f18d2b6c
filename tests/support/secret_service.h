#pragma once
// For tests that talk to the real Secret Service, which scripts/test starts
// (a private D-Bus session with an unlocked gnome-keyring). Use in
// initTestCase(): skips without the service, fails instead when
// KORVANTIS_REQUIRE_SECRET_SERVICE is set.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

namespace korvantis::test {

inline bool secretServiceAvailable() {
  auto bus = QDBusConnection::sessionBus();
  return bus.isConnected() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

}  // namespace korvantis::test

#define KORVANTIS_REQUIRE_SECRET_SERVICE()                                        \
  do {                                                                            \
    if (!::korvantis::test::secretServiceAvailable()) {                           \
      if (qEnvironmentVariableIsSet("KORVANTIS_REQUIRE_SECRET_SERVICE"))          \
        QFAIL("no Secret Service on the session bus");                            \
      QSKIP("no Secret Service on the session bus (run through scripts/test)");   \
    }                                                                             \
  } while (false)
