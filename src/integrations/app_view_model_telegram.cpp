// The Telegram road of the central view model: switching the bridge on and
// off, and answering the texts it hands over by running one enabled
// command-line agent with the recent Telegram conversation. A Telegram task
// makes no task, chat message, guardrail scan or streamed output. The
// answers stay Russian (commands) and English (failures) whatever the
// interface language.
#include "base/text.h"
#include "base/background_pool.h"
#include "integrations/telegram_answer.h"
#include "integrations/telegram_texts.h"
#include "model/app_support.h"
#include "orchestration/app_view_model.h"
#include "process/search_path.h"

#include <QCoroFuture>
#include <QMutexLocker>
#include <QPointer>
#include <QtConcurrent>

namespace korvantis {

namespace {

const QString kSelectedAgentKey = QStringLiteral("tg_selected_agent");
const QString kBridgeEnabledKey = QStringLiteral("tg_bridge_enabled");
// Off unless set by hand: no panel offers it.
const QString kSkipPermissionsKey = QStringLiteral("tg_skip_agent_permissions");

TelegramReply text(const QString& value) { return TelegramReply::makeText(value); }

// The bridge's handler: the view model's answer while it exists.
QCoro::Task<TelegramReply> answerTelegramMessage(QPointer<AppViewModel> viewModel, QString message) {
  if (!viewModel) co_return text(QStringLiteral("Service unavailable"));
  co_return co_await viewModel->handleTelegramMessage(std::move(message));
}

// Blanks and tabs (not line breaks) trimmed at both ends.
QString trimmedBlanks(const QString& value) {
  auto blank = [](QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
  };
  qsizetype start = 0;
  qsizetype end = value.size();
  while (start < end && blank(value.at(start))) ++start;
  while (end > start && blank(value.at(end - 1))) --end;
  return value.mid(start, end - start);
}

QString runFailureText(ProcessRunnerError error, const LocalAgent& agent) {
  switch (error) {
    case ProcessRunnerError::commandTimedOut:
      return QStringLiteral("The agent did not answer within %1 seconds.")
          .arg(int(AppViewModel::telegramAgentTimeout));
    case ProcessRunnerError::commandCancelled:
      return QStringLiteral("The agent run was cancelled.");
    case ProcessRunnerError::commandArgumentTooLong:
      return argumentTooLongMessage(AppLanguage::en);
    case ProcessRunnerError::commandFailedToStart:
      break;
  }
  return QStringLiteral("The agent \"") + agent.binary + QStringLiteral("\" could not be started.");
}

}  // namespace

void AppViewModel::startTelegramBridge(const QString& token, const QString& chatID) {
  if (token.isEmpty() || chatID.isEmpty()) return;
  QMetaObject::invokeMethod(
      this,
      [this, token, chatID] {
        QPointer<AppViewModel> self(this);
        telegramBridge_->start(token, chatID, [self](QString message) {
          return answerTelegramMessage(self, std::move(message));
        });
        setTelegramBridgeActive(true);
      },
      Qt::QueuedConnection);
}

void AppViewModel::applyTelegramBridgeSettings(const QString& token, const QString& chatID) {
  const bool active = telegramBridgeActive_;
  if (active) {
    startTelegramBridge(token, chatID);
  } else {
    QMetaObject::invokeMethod(
        this,
        [this] {
          telegramBridge_->stop();
          setTelegramBridgeActive(false);
        },
        Qt::QueuedConnection);
  }
  userDefaults_->setValue(kBridgeEnabledKey, active);
  saveSettings(*userDefaults_);
}

QCoro::Task<TelegramReply> AppViewModel::handleTelegramMessage(QString message) {
  QPointer<AppViewModel> self(this);
  // 1.–2. The enabled agents, in the order of the list.
  QList<LocalAgent> agents;
  for (const LocalAgent& agent : agentVM_->localAgents())
    if (agent.isEnabled) agents.append(agent);
  if (agents.isEmpty()) co_return text(QStringLiteral("No agents available"));
  const QString selectedID = userDefaults_->value(kSelectedAgentKey).toString();

  // 3. The list of agents.
  if (message.startsWith(QLatin1String("/agents"))) {
    QStringList lines;
    for (qsizetype i = 0; i < agents.size(); ++i)
      lines << QString::number(i + 1) + QStringLiteral(". ") + agents[i].name +
                   (agents[i].id == selectedID ? QStringLiteral(" ✅") : QString());
    co_return text(QStringLiteral("Доступные агенты:\n") + lines.join(QLatin1Char('\n')) +
                   QStringLiteral("\n\nВыбрать: /agent имя"));
  }
  // 4. Choosing an agent.
  if (message.startsWith(QLatin1String("/agent "))) {
    const QString query = trimmedBlanks(message.mid(7)).toLower();
    for (const LocalAgent& agent : agents) {
      if (query.isEmpty() || !agent.name.toLower().contains(query)) continue;
      userDefaults_->setValue(kSelectedAgentKey, agent.id);
      saveSettings(*userDefaults_);
      co_return text(QStringLiteral("✅ Агент: ") + agent.name);
    }
    QStringList names;
    for (const LocalAgent& agent : agents) names << agent.name;
    co_return text(QStringLiteral("❌ Не найден. Доступные: ") + names.join(QStringLiteral(", ")));
  }

  // 5. The agent and the task text.
  LocalAgent agent = agents.first();
  QString task = message;
  if (message.startsWith(QLatin1Char('@'))) {
    const QString rest = message.mid(1);
    qsizetype start = 0;
    while (start < rest.size() && rest.at(start) == QLatin1Char(' ')) ++start;
    const qsizetype blank = rest.indexOf(QLatin1Char(' '), start);
    if (start < rest.size() && blank >= 0 && blank + 1 < rest.size()) {
      const QString wanted = rest.mid(start, blank - start).toLower();
      for (const LocalAgent& candidate : agents) {
        if (!candidate.name.toLower().contains(wanted)) continue;
        agent = candidate;
        task = rest.mid(blank + 1);
        break;
      }
    }
  } else {
    for (const LocalAgent& candidate : agents) {
      if (candidate.id != selectedID) continue;
      agent = candidate;
      break;
    }
  }

  // 6. A screenshot, when one is asked for and can be taken.
  const QString lowerTask = task.toLower();
  if (lowerTask.contains(QStringLiteral("скрин")) || lowerTask.contains(QLatin1String("screenshot"))) {
    std::optional<TelegramReply> shot = co_await captureTelegramScreenshot(lowerTask);
    if (!self) co_return text(QStringLiteral("Service unavailable"));
    if (shot) co_return *shot;
  }

  // 7.–8. The history, the prompt and the arguments.
  appendTelegramHistory(QStringLiteral("User"), task);
  const QString prompt = telegramHistoryPrompt() + telegramRulesBlock() +
                         QStringLiteral("User request: ") + task;
  const bool skipPermissions = userDefaults_->value(kSkipPermissionsKey, false).toBool();
  const QStringList arguments = telegramAgentArguments(agent, prompt, skipPermissions);

  // 9.–10. The run. A command that is not on the search path is not
  // installed: it is not started at all.
  if (!resolveExecutable(agent.binary)) {
    co_return text(QStringLiteral("Error: The agent \"") + agent.binary +
                   QStringLiteral("\" is not installed (not found on the search path)."));
  }
  ProcessRunner runner(*clock_);
  const ProcessRunOutcome outcome =
      co_await runner.run(agent.binary, arguments, telegramAgentTimeout, telegramCancel_);
  if (!self) co_return text(QStringLiteral("Service unavailable"));
  if (!outcome.ok()) co_return text(QStringLiteral("Error: ") + runFailureText(*outcome.error, agent));

  // 11.–14. The answer, worked out on a worker (it may be megabytes): a
  // photo, an HTML page, or plain text.
  const QString folder = telegramImageFolder();
  const QDateTime now = clock_->now();
  QFuture<PreparedTelegramAnswer> preparing =
      QtConcurrent::run(&backgroundPool(), [result = *outcome.result, folder, now] {
        return prepareTelegramAnswer(result.stdoutText, result.stderrText, folder, now);
      });
  const PreparedTelegramAnswer prepared = co_await preparing;
  if (!self) co_return text(QStringLiteral("Service unavailable"));
  if (prepared.output.isEmpty()) co_return text(QStringLiteral("Agent returned empty response"));
  appendTelegramHistory(QStringLiteral("Assistant"), prepared.historyText);
  if (prepared.photo) co_return *prepared.photo;
  if (prepared.page) co_return co_await telegramPageReply(*prepared.page);
  co_return text(prepared.plainText);
}

void AppViewModel::appendTelegramHistory(const QString& role, const QString& value) {
  const QString stored = firstGraphemes(value, maxTelegramHistoryCharacters);
  QMutexLocker lock(&telegramHistoryLock);
  telegramHistory.append({role, stored});
  while (telegramHistory.size() > maxTelegramHistoryEntries) telegramHistory.removeFirst();
}

QString AppViewModel::telegramHistoryPrompt() const {
  QMutexLocker lock(&telegramHistoryLock);
  if (telegramHistory.isEmpty()) return QString();
  QStringList lines;
  lines.reserve(telegramHistory.size());
  for (const auto& [role, entry] : telegramHistory) lines << role + QStringLiteral(": ") + entry;
  return QStringLiteral("Previous conversation:\n") + lines.join(QLatin1Char('\n')) +
         QStringLiteral("\n\n");
}

}  // namespace korvantis
