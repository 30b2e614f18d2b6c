#pragma once
// The real desktop services the view model uses when none are handed in.
#include "housekeeping/completion_sound.h"
#include "orchestration/system_notifier.h"

#include <memory>

namespace korvantis {

std::shared_ptr<SystemNotifier> makeDefaultSystemNotifier();
std::shared_ptr<LauncherBadge> makeDefaultLauncherBadge();
std::shared_ptr<CompletionSoundPlayer> makeDefaultCompletionSoundPlayer();
// True when a window of the application has the focus.
bool defaultApplicationIsActive();

}  // namespace korvantis
