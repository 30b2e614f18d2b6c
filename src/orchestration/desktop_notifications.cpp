#include "desktop_notifications.h"

#include <QDBusMessage>
#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QTimer>
#include <QVariantMap>

namespace korvantis {

namespace {

// The connection given, or else the session bus, connected at the first use.
QDBusConnection& connected(std::optional<QDBusConnection>& bus) {
  if (!bus) bus = QDBusConnection::sessionBus();
  return *bus;
}

}  // namespace

DBusSystemNotifier::DBusSystemNotifier(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}

void DBusSystemNotifier::post(const QString& identifier, const QString& title,
                              const QString& body) {
  QDBusConnection& bus = connected(bus_);
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("x-korvantis-id"), identifier);
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  call << QStringLiteral("Korvantis") << uint(0) << QString() << title << body << QStringList()
       << hints << int(-1);
  // Fire and forget: a missing service or a refusal goes unnoticed.
  bus.asyncCall(call);
}

LauncherEntryBadge::LauncherEntryBadge(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}

void LauncherEntryBadge::setBadge(const std::optional<QString>& label) {
  // The session bus not yet taken: the badge goes out from the event loop,
  // after the ones already waiting.
  if ((!bus_ || !waiting_.isEmpty()) && QCoreApplication::instance() && !weak_from_this().expired()) {
    waiting_.append(label);
    if (waiting_.size() > 1) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [weak = weak_from_this()] {
      const std::shared_ptr<LauncherEntryBadge> self = weak.lock();
      if (!self) return;
      const QList<std::optional<QString>> labels = std::exchange(self->waiting_, {});
      for (const std::optional<QString>& l : labels) self->send(l);
    });
    return;
  }
  send(label);
}

void LauncherEntryBadge::send(const std::optional<QString>& label) {
  QDBusConnection& bus = connected(bus_);
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), qint64(label ? label->toLongLong() : 0));
  properties.insert(QStringLiteral("count-visible"), label.has_value());
  signal << QString::fromLatin1(kAppURI) << properties;
  bus.send(signal);
}

}  // namespace korvantis
