#pragma once
// Notifications and the launcher badge over the session D-Bus: the
// freedesktop notification service and the launcher-entry signal that docks
// read. Nothing here waits for an answer or fails when no one listens.
#include "orchestration/system_notifier.h"

#include <QDBusConnection>
#include <QString>

namespace korvantis {

class DBusSystemNotifier final : public SystemNotifier {
 public:
  explicit DBusSystemNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
  // The notification service asks for no permission; nothing to do.
  void requestAuthorization() override {}
  // Calls org.freedesktop.Notifications.Notify with the program's name, the
  // title as summary and the body as plain text.
  void post(const QString& identifier, const QString& title, const QString& body) override;

 private:
  QDBusConnection bus_;
};

class LauncherEntryBadge final : public LauncherBadge {
 public:
  // The desktop file that identifies the program to docks.
  static constexpr const char* kAppURI = "application://korvantis.desktop";
  static constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/korvantis";

  explicit LauncherEntryBadge(QDBusConnection bus = QDBusConnection::sessionBus());
  // Emits com.canonical.Unity.LauncherEntry.Update with "count" (the label's
  // number, 0 when none) and "count-visible".
  void setBadge(const std::optional<QString>& label) override;

 private:
  QDBusConnection bus_;
};

}  // namespace korvantis
