// The automatic test loop after a successful run.
#include "base/text.h"
#include "orchestration/app_view_model.h"
#include "orchestration/auto_qa.h"

#include <QPointer>

namespace korvantis {

std::optional<QString> AppViewModel::autoQAProjectURL() const {
  // Only the project the user chose: the first detected project may be a
  // repository whose tests the user never meant to run.
  if (selectedProject()) return selectedProject()->path;
  return std::nullopt;
}

void AppViewModel::noteAutoQAStopped(bool quitting) {
  postSystemMessage(QStringLiteral("Auto-QA"),
                    quitting ? bilingual(appLanguage_, QStringLiteral("Auto-QA: stopped, the application was closed."),
                                         QStringLiteral("Auto-QA: остановлен, приложение закрыто."))
                             : bilingual(appLanguage_, QStringLiteral("Auto-QA: stopped, another session was opened."),
                                         QStringLiteral("Auto-QA: остановлен, открыта другая сессия.")));
}

QCoro::Task<> AppViewModel::runAutoQA(QString taskText) {
  if (autoQAIsRunning()) co_return;
  const QDateTime now = clock().now();
  if (double(lastAutoQADate.msecsTo(now)) < autoQACooldown * 1000.0) co_return;
  setAutoQAIsRunning(true);
  lastAutoQADate = now;
  // The session's end stops the loop's steps.
  autoQACancel_ = CancelToken();
  const CancelToken cancel = autoQACancel_;

  const SessionBound self(this);
  auto post = [self](const QString& text) {
    if (self) self->postSystemMessage(QStringLiteral("Auto-QA"), text);
  };
  const QList<AutoQAStep> steps = makeAutoQASteps(autoQAProjectURL());
  if (steps.isEmpty()) {
    const QString notice = autoQANoStepsText(appLanguage());
    setAutoQALastSummary(notice);
    post(notice);
    setAutoQAIsRunning(false);
    co_return;
  }
  post(autoQAStartedText(int(steps.size()), appLanguage()));
  // The runner and the clock stay alive for the whole run.
  const std::shared_ptr<ProcessRunning> runner = qaRunner_;
  Clock& clock = this->clock();
  const std::function<AppLanguage()> language = [self] {
    return self ? self->appLanguage() : AppLanguage::ru;
  };
  const std::function<void(const QString&)> poster = post;
  const QList<AutoQAStepResult> results =
      co_await runAutoQASteps(steps, *runner, clock, language, poster, cancel);
  if (!self) co_return;
  const QString summary = autoQASummary(results, appLanguage(), taskText);
  setAutoQALastSummary(summary);
  post(summary);
  setAutoQAIsRunning(false);
}

}  // namespace korvantis
