/*
 * Maps an agent's state to the colour and word that the views show, with idle as the fallback
 * where nothing else is known. Work started by a button goes through a queued call on the view
 * model, so the handler that asked for it has returned before the work begins.
 */
#include "persistent_agent_view_support.h"

#include "orchestration/app_view_model.h"
#include "persistent/persistent_agent_manager.h"
#include "ui/window/theme.h"


namespace korvantis {

QColor persistentAgentStateColor(PersistentAgentState state) {
  switch (state) {
    case PersistentAgentState::idle: return theme::systemYellow();
    case PersistentAgentState::working: return theme::green();
    case PersistentAgentState::stopped: return theme::red();
    case PersistentAgentState::error: return theme::systemOrange();
  }
  return theme::systemYellow();
}

QString persistentAgentStateLabel(PersistentAgentState state, AppLanguage language) {
  switch (state) {
    // Idle leaves the switch and shares the last return, which also serves a value outside the
    // four cases.
    case PersistentAgentState::idle: break;
    case PersistentAgentState::working: return bilingual(language, QStringLiteral("Working"), QStringLiteral("Работает"));
    case PersistentAgentState::stopped:
      return bilingual(language, QStringLiteral("Stopped"), QStringLiteral("Остановлен"));
    case PersistentAgentState::error: return bilingual(language, QStringLiteral("Error"), QStringLiteral("Ошибка"));
  }
  return bilingual(language, QStringLiteral("Idle"), QStringLiteral("Ожидает"));
}

PersistentAgentState shownAgentState(const PersistentAgentManager& manager, const QUuid& agentID) {
  return manager.persistentAgentStates().value(agentID, PersistentAgentState::idle);
}

QString triggerSummary(const PersistentAgentConfig& agent, AppLanguage manualLanguage) {
  if (!agent.triggers.isEmpty()) return agent.triggers.first().displayName();
  return bilingual(manualLanguage, QStringLiteral("Manual"), QStringLiteral("Ручной"));
}

void startOnMainThread(AppViewModel* viewModel, std::function<void(AppViewModel&)> work) {
  // The guard is taken now and tested again when the call runs, because the view model may be
  // deleted while the call waits in the queue; the work is then dropped.
  QPointer<AppViewModel> guard(viewModel);
  QMetaObject::invokeMethod(
      viewModel,
      [guard, work = std::move(work)] {
        if (guard) work(*guard);
      },
      Qt::QueuedConnection);
}

}  // namespace korvantis
