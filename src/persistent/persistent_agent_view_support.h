#pragma once
// What the persistent-agent views share: the colour and the label of an
// agent's state, the state shown for an agent, the way their buttons hand
// work to the view model, and (from the window's widgets) a plain-text label
// that wraps and stops after a number of lines.
#include "model/app_language.h"
#include "persistent/persistent_agent_records.h"
#include "ui/window/line_limited_label.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace korvantis {

class AppViewModel;
class PersistentAgentManager;

// Idle yellow, working green, stopped red, error orange.
QColor persistentAgentStateColor(PersistentAgentState state);
// "Idle" / "Ожидает", "Working" / "Работает", "Stopped" / "Остановлен", "Error" / "Ошибка".
QString persistentAgentStateLabel(PersistentAgentState state, AppLanguage language);
// The agent's entry in the state map, idle without one.
PersistentAgentState shownAgentState(const PersistentAgentManager& manager, const QUuid& agentID);
// The first trigger's name, or "Manual" / "Ручной" (in `manualLanguage`) without triggers.
QString triggerSummary(const PersistentAgentConfig& agent, AppLanguage manualLanguage);

// Runs `work` on the main thread once control is back in the event loop,
// unless the view model is gone by then. The caller returns at once; the
// work outlives the view that started it.
void startOnMainThread(AppViewModel* viewModel, std::function<void(AppViewModel&)> work);

}  // namespace korvantis
