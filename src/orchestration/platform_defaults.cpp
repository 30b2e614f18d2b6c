#include "platform_defaults.h"

#include "housekeeping/qt_completion_sound_player.h"
#include "orchestration/desktop_notifications.h"

#include <QGuiApplication>

namespace korvantis {

std::shared_ptr<SystemNotifier> makeDefaultSystemNotifier() {
  return std::make_shared<DBusSystemNotifier>();
}

std::shared_ptr<LauncherBadge> makeDefaultLauncherBadge() {
  return std::make_shared<LauncherEntryBadge>();
}

std::shared_ptr<CompletionSoundPlayer> makeDefaultCompletionSoundPlayer() {
  return std::make_shared<QtCompletionSoundPlayer>();
}

bool defaultApplicationIsActive() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

}  // namespace korvantis
