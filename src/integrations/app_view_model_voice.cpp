// Voice commands and dictation of the central view model.
#include "orchestration/app_view_model.h"

#include <QPointer>
#include <array>

namespace korvantis {

namespace {

// The trailing blank is part of the match: the trimmed text "команда" alone is not a command and
// is treated as dictation.
const QString kCommandPrefix = QStringLiteral("команда ");

enum class VoiceEffect { autoRoute, manualRoute, selectAgent, clearDraft, diagnostics, stopVoice, send };

// Keywords must be lower case, since they are searched for in lowered text; an unused second slot
// is nullptr and is skipped.
struct VoiceCommandRow {
  // Tested in this order, each anywhere in the text.
  std::array<const char*, 2> keywords;
  VoiceEffect effect;
  const char* agentID;
  // No message when empty.
  const char* english;
  // Not looked at when `english` is empty, so both texts are filled or both left empty.
  const char* russian;
};

// The rows in their order; the first whose keyword the command holds runs.
const std::array<VoiceCommandRow, 10> kVoiceCommands{{
    {{"авто", nullptr}, VoiceEffect::autoRoute, nullptr, "Auto routing enabled.", "Включен автоматический роутинг."},
    {{"руч", nullptr}, VoiceEffect::manualRoute, nullptr, "Manual agent selection enabled.",
     "Включен ручной выбор агента."},
    {{"джем", "gemini"}, VoiceEffect::selectAgent, "builtin-gemini", "Selected agent: Gemini.", "Выбран агент Gemini."},
    {{"квен", "qwen"}, VoiceEffect::selectAgent, "builtin-qwen", "Selected agent: Qwen.", "Выбран агент Qwen."},
    {{"кодекс", "codex"}, VoiceEffect::selectAgent, "builtin-codex", "Selected agent: Codex.", "Выбран агент Codex."},
    {{"клауд", "claude"}, VoiceEffect::selectAgent, "builtin-claude", "Selected agent: Claude.",
     "Выбран агент Claude."},
    {{"очист", nullptr}, VoiceEffect::clearDraft, nullptr, "Task draft cleared.", "Черновик задачи очищен."},
    {{"диагност", nullptr}, VoiceEffect::diagnostics, nullptr, "", ""},
    {{"стоп голос", nullptr}, VoiceEffect::stopVoice, nullptr, "Voice mode stopped.", "Голосовой режим остановлен."},
    {{"отправ", nullptr}, VoiceEffect::send, nullptr, "", ""},
}};

}  // namespace

// Splits transcripts into commands and dictation. Example of growing partials: "команда кв"
// matches no row, "команда квен" selects the agent and sets voiceCommandRanInRecognition, and
// "команда квен отправь" is then ignored while that flag stays set.
void AppViewModel::handleVoiceTranscript(const QString& transcript) {
  const QString trimmed = transcript.trimmed();
  if (trimmed.isEmpty()) return;
  const QString lowered = trimmed.toLower();
  if (lowered.startsWith(kCommandPrefix)) {
    if (lowered == lastHandledVoiceCommand) return;
    lastHandledVoiceCommand = lowered;
    // The transcript grows with every partial result of the recognition:
    // the command it opens runs once, at the first partial that names one.
    if (voiceCommandRanInRecognition) return;
    QString command = lowered;
    // remove() takes out every occurrence, so a stuttered "команда команда авто" becomes "авто".
    command.remove(kCommandPrefix);
    voiceCommandRanInRecognition = executeVoiceCommand(command);
    return;
  }
  // Dictation replaces the whole draft with the latest text, in its original case; a transcript
  // that arrives after listening has ended is left out.
  if (voiceService_->isListening()) chat_->setDraftTask(trimmed);
}

// True means a row matched, which closes the recognition to further commands; false leaves it open
// for the next partial.
bool AppViewModel::executeVoiceCommand(const QString& command) {
  const VoiceCommandRow* row = nullptr;
  // Row order decides when several keywords occur: "отправь автору" holds "авто", so it switches
  // auto routing on instead of sending.
  for (const VoiceCommandRow& candidate : kVoiceCommands) {
    for (const char* keyword : candidate.keywords) {
      if (keyword && command.contains(QString::fromUtf8(keyword))) {
        row = &candidate;
        break;
      }
    }
    if (row) break;
  }
  if (!row) return false;
  switch (row->effect) {
    case VoiceEffect::autoRoute:
      // Auto routing also ends team flow mode; the manual row leaves that mode as it is.
      agentVM_->setAutoRoute(true);
      teamFlowManager_->setTeamFlowMode(false);
      break;
    case VoiceEffect::manualRoute:
      agentVM_->setAutoRoute(false);
      break;
    case VoiceEffect::selectAgent: {
      const QString id = QString::fromLatin1(row->agentID);
      for (const LocalAgent& agent : agentVM_->localAgents()) {
        if (agent.id == id) {
          selectAgent(agent);
          break;
        }
      }
      break;
    }
    case VoiceEffect::clearDraft:
      chat_->setDraftTask(QString());
      break;
    case VoiceEffect::diagnostics: {
      QPointer<AppViewModel> self(this);
      // Queued, so the export starts from the event loop after this handler has returned.
      QMetaObject::invokeMethod(
          this, [self] { if (self) self->exportDiagnostics(); }, Qt::QueuedConnection);
      break;
    }
    case VoiceEffect::stopVoice:
      voiceService_->stopListening();
      break;
    case VoiceEffect::send:
      sendTask();
      break;
  }
  if (*row->english) {
    // Appending the message empties the context cache.
    postSystemMessage(bilingual(appLanguage_, QStringLiteral("Voice"), QStringLiteral("Голос")),
                      bilingual(appLanguage_, QString::fromUtf8(row->english), QString::fromUtf8(row->russian)));
  }
  return true;
}

QCoro::Task<> AppViewModel::startVoiceListening() {
  QPointer<AppViewModel> self(this);
  co_await voiceService_->startListening();
  // The view model may be destroyed during the wait, so no member may be touched before this test.
  if (!self) co_return;
  if (const std::optional<QString>& error = voiceService_->lastError())
    postSystemMessage(bilingual(appLanguage_, QStringLiteral("Voice"), QStringLiteral("Голос")), *error);
}

}  // namespace korvantis
