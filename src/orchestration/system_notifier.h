#pragma once
// Desktop notifications and the launcher badge, as the view model asks for
// them. The view model is handed implementations at start-up; tests hand in
// their own.
#include <QString>
#include <optional>

namespace korvantis {

class SystemNotifier {
 public:
  virtual ~SystemNotifier() = default;
  // Asks once at start-up to be allowed to post (alert and sound); the answer
  // is not needed.
  virtual void requestAuthorization() = 0;
  // Posts at once, without waiting for or checking the delivery.
  virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;
};

class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  // A text on the application's launcher icon, or none to clear it.
  virtual void setBadge(const std::optional<QString>& label) = 0;
};

}  // namespace korvantis
