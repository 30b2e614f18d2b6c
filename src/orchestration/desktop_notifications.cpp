#include "desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

namespace korvantis {

DBusSystemNotifier::DBusSystemNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void DBusSystemNotifier::post(const QString& identifier, const QString& title,
                              const QString& body) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("x-korvantis-id"), identifier);
  hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  call << QStringLiteral("Korvantis") << uint(0) << QString() << title << body << QStringList()
       << hints << int(-1);
  // Fire and forget: a missing service or a refusal goes unnoticed.
  bus_.asyncCall(call);
}

LauncherEntryBadge::LauncherEntryBadge(QDBusConnection bus) : bus_(std::move(bus)) {}

void LauncherEntryBadge::setBadge(const std::optional<QString>& label) {
  if (!bus_.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), qint64(label ? label->toLongLong() : 0));
  properties.insert(QStringLiteral("count-visible"), label.has_value());
  signal << QString::fromLatin1(kAppURI) << properties;
  bus_.send(signal);
}

}  // namespace korvantis
