// Notifications and the launcher badge on the test session bus: a small
// notification service of the test's own receives the calls, and the test
// listens for the badge signal.
#include "orchestration/desktop_notifications.h"
#include "view_model_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QVariantMap>

using namespace korvantis;
using namespace korvantis::test;

class NotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString appName;
    QString summary;
    QString body;
  };
  QList<Call> calls;

 public Q_SLOTS:
  uint Notify(const QString& appName, uint, const QString&, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap&, int) {
    calls.append({appName, summary, body});
    return uint(calls.size());
  }
};

class BadgeListener : public QObject {
  Q_OBJECT
 public:
  QList<QVariantMap> updates;
  QStringList uris;
 public Q_SLOTS:
  void onUpdate(const QString& uri, const QVariantMap& properties) {
    uris.append(uri);
    updates.append(properties);
  }
};

class DesktopNotificationsTest : public QObject {
  Q_OBJECT
 private:
  NotificationService service_;

 private Q_SLOTS:
  void initTestCase() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) QSKIP("no session bus (run through scripts/test)");
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }

  void finishedTaskPostsItsNotificationOverTheBus() {
    ViewModelFixture f;
    f.applicationActive = false;
    AppViewModelEnvironment env;
    env.restoreSession = false;
    env.clock = &f.clock;
    env.notifier = std::make_shared<DBusSystemNotifier>();
    env.badge = f.badge;
    env.sound = f.sound;
    env.isApplicationActive = [] { return false; };
    AppViewModel vm(ServiceProvider::live(), env);
    vm.setAppLanguage(AppLanguage::en);
    AgentResponse response;
    response.agentName = QStringLiteral("Coder & <Co>");
    response.success = true;
    response.startedAt = f.clock.now();
    response.finishedAt = response.startedAt.addMSecs(4200);
    service_.calls.clear();
    vm.finishTask(QUuid::createUuid(), std::nullopt, response, QStringLiteral("Готово: 3 файла"), {});
    QVERIFY(spinUntil([&] { return !service_.calls.isEmpty(); }));
    QCOMPARE(service_.calls.size(), 1);
    QCOMPARE(service_.calls.first().appName, QStringLiteral("Korvantis"));
    QCOMPARE(service_.calls.first().summary, QStringLiteral("Coder & <Co> — done (4s)"));
    QCOMPARE(service_.calls.first().body, QStringLiteral("Готово: 3 файла"));
  }

  void runningTasksReachTheLauncherBadgeSignal() {
    BadgeListener listener;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only this process's signals: other tests share the bus and send theirs.
    QVERIFY(bus.connect(bus.baseService(), QString::fromLatin1(LauncherEntryBadge::kObjectPath),
                        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
                        &listener, SLOT(onUpdate(QString, QVariantMap))));
    ViewModelFixture f;
    AppViewModelEnvironment env;
    env.restoreSession = false;
    env.clock = &f.clock;
    env.notifier = f.notifier;
    env.badge = std::make_shared<LauncherEntryBadge>();
    env.sound = f.sound;
    // Each update is awaited before the next change: signals sent in quick
    // succession over a fresh connection may reach the bus out of order.
    AppViewModel vm(ServiceProvider::live(), env);
    QVERIFY(spinUntil([&] { return listener.updates.size() == 1; }));
    vm.setTaskQueue({makeTask(TaskState::running), makeTask(TaskState::running), makeTask(TaskState::queued)});
    QVERIFY(spinUntil([&] { return listener.updates.size() == 2; }));
    vm.setTaskQueue({});
    QVERIFY(spinUntil([&] { return listener.updates.size() == 3; }));
    QCOMPARE(listener.uris.first(), QStringLiteral("application://korvantis.desktop"));
    const QList<std::pair<qint64, bool>> expected{{0, false}, {2, true}, {0, false}};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(listener.updates[i].value(QStringLiteral("count")).toLongLong(), expected[i].first);
      QCOMPARE(listener.updates[i].value(QStringLiteral("count-visible")).toBool(), expected[i].second);
    }
  }
};

QTEST_GUILESS_MAIN(DesktopNotificationsTest)
#include "tst_desktop_notifications.moc"
