#include "secret_service_gate.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace korvantis::SecretServiceGate {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
// The attributes QtKeychain gives its items: the account and the service.
const QString kAccountAttribute = QStringLiteral("user");
const QString kServiceAttribute = QStringLiteral("server");

using Attributes = QMap<QString, QString>;

// The arguments of the answer, or why there is none.
struct Answer {
  QList<QVariant> arguments;
  Access failure = Access::open;  // unreachable or silent when there is no answer
  bool ok() const { return failure == Access::open; }
};

// A call that may start the service (D-Bus activation, as the store's own
// client would), answered within waitMs or not at all.
Answer ask(const QString& path, const QString& interface, const QString& method,
           const QList<QVariant>& arguments, int waitMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return {{}, Access::unreachable};
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(arguments);
  const QDBusMessage reply = bus.call(call, QDBus::Block, waitMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return {reply.arguments(), Access::open};
  const QDBusError::ErrorType error = QDBusError(reply).type();
  const bool silent = error == QDBusError::NoReply || error == QDBusError::Timeout ||
                      error == QDBusError::TimedOut;
  return {{}, silent ? Access::silent : Access::unreachable};
}

QList<QDBusObjectPath> paths(const QVariant& argument) {
  return qdbus_cast<QList<QDBusObjectPath>>(argument);
}

}  // namespace

bool applies() {
  // QtKeychain's own rule: a KDE session with the wallet on the bus keeps
  // its secrets in the wallet.
  const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
  if (!desktop.contains("KDE") && !qEnvironmentVariableIsSet("KDE_FULL_SESSION")) return true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return true;
  return !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.kwalletd5")).value() &&
         !bus.interface()->isServiceRegistered(QStringLiteral("org.kde.kwalletd6")).value();
}

Access itemAccess(const QString& service, const QString& account, int waitMs) {
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  const Attributes attributes{{kAccountAttribute, account}, {kServiceAttribute, service}};
  const Answer found = ask(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                           {QVariant::fromValue(attributes)}, waitMs);
  if (!found.ok()) return found.failure;
  if (found.arguments.size() != 2) return Access::unreachable;
  // Any locked match would have the client unlock it, which prompts.
  if (!paths(found.arguments.at(1)).isEmpty()) return Access::wouldPrompt;
  return paths(found.arguments.at(0)).isEmpty() ? Access::missing : Access::open;
}

Access defaultCollectionAccess(int waitMs) {
  const Answer alias = ask(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"),
                           {QStringLiteral("default")}, waitMs);
  if (!alias.ok()) return alias.failure;
  if (alias.arguments.size() != 1) return Access::unreachable;
  const QString collection = qvariant_cast<QDBusObjectPath>(alias.arguments.at(0)).path();
  // No default collection: the client would prompt for a new one.
  if (collection.isEmpty() || collection == QLatin1String("/")) return Access::wouldPrompt;
  const Answer locked =
      ask(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
          {kCollectionInterface, QStringLiteral("Locked")}, waitMs);
  if (!locked.ok()) return locked.failure;
  if (locked.arguments.size() != 1) return Access::unreachable;
  const QVariant value = qvariant_cast<QDBusVariant>(locked.arguments.at(0)).variant();
  if (value.metaType().id() != QMetaType::Bool) return Access::unreachable;
  return value.toBool() ? Access::wouldPrompt : Access::open;
}

}  // namespace korvantis::SecretServiceGate
