#pragma once
// Notifications and the launcher badge over the session D-Bus: the
// freedesktop notification service and the launcher-entry signal that docks
// read. Nothing here waits for an answer or fails when no one listens.
// Without a connection given, the session bus is taken at the first
// notification or badge; a badge set before the event loop runs goes out from
// it, so that the start never waits for the bus.
#include "orchestration/system_notifier.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace korvantis {

class DBusSystemNotifier final : public SystemNotifier {
 public:
  explicit DBusSystemNotifier(std::optional<QDBusConnection> bus = std::nullopt);
  // The notification service asks for no permission; nothing to do.
  void requestAuthorization() override {}
  // Calls org.freedesktop.Notifications.Notify with the program's name, the
  // title as summary and the body as plain text.
  void post(const QString& identifier, const QString& title, const QString& body) override;

 private:
  std::optional<QDBusConnection> bus_;
};

class LauncherEntryBadge final : public LauncherBadge,
                                 public std::enable_shared_from_this<LauncherEntryBadge> {
 public:
  // The desktop file that identifies the program to docks.
  static constexpr const char* kAppURI = "application://korvantis.desktop";
  static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/korvantis";

  explicit LauncherEntryBadge(std::optional<QDBusConnection> bus = std::nullopt);
  // Emits com.canonical.Unity.LauncherEntry.Update with "count" (the label's
  // number, 0 when none) and "count-visible".
  void setBadge(const std::optional<QString>& label) override;

 private:
  void send(const std::optional<QString>& label);

  std::optional<QDBusConnection> bus_;
  // Badges waiting for the event loop, oldest first.
  QList<std::optional<QString>> waiting_;
};

}  // namespace korvantis
