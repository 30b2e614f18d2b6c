// The simulator road of the central view model: the tool-chain check, the
// device list, boot, the build-and-run pipeline with its automatic repairs,
// and the automatic build after a reply with SwiftUI code.
#include "orchestration/app_view_model.h"

#include "base/ids.h"
#include "base/paths.h"
#include "base/text.h"
#include "preview/info_plist.h"
#include "preview/swift_project_builder.h"
#include "process/search_path.h"

#include <QCoroSignal>
#include <QPointer>

namespace korvantis {

namespace {

const QLatin1String kBooted("Booted");
const QString kSimulatorApp =
    QStringLiteral("/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app");
// parseBuildErrors can hand over ten lines; the first five go into the build log and the repair
// prompt.
constexpr int kSummaryErrorLines = 5;
constexpr double kAutoFixTimeout = 600.0;

// Returns a copy, so the device found stays usable after a refresh has replaced the list it came
// from.
std::optional<SimulatorDevice> findDevice(const QList<SimulatorDevice>& devices, const QString& udid) {
  for (const SimulatorDevice& device : devices)
    if (device.udid == udid) return device;
  return std::nullopt;
}

QString bootFailedText(AppLanguage lang, const QString& name) {
  return bilingual(lang, QStringLiteral("Failed to boot simulator: "),
                   QStringLiteral("Не удалось запустить симулятор: ")) +
         name;
}

QString validatorName(AppLanguage lang) {
  return bilingual(lang, QStringLiteral("Validator"), QStringLiteral("Валидатор"));
}

// The demand for a single swift block matters to autoFixSwiftBuild, which looks for the corrected
// code in such a fence. A language other than English gets the Russian text, so a change to the
// rules has to be made in both.
QString repairPrompt(AppLanguage lang, const QString& errorLines) {
  if (lang == AppLanguage::en)
    return QStringLiteral("Previous SwiftUI code failed to compile. Errors:\n") + errorLines +
           QStringLiteral(
               "\n\nCRITICAL:\n- Code MUST be FULLY self-contained \u2014 ALL types, models, structs defined IN "
               "THIS FILE\n- Use ONLY standard frameworks (SwiftUI, Foundation)\n- Do NOT use external "
               "dependencies, SPM packages, or custom types from other files\n- Main view must be ContentView\n- "
               "Output the FULL corrected code in a single ```swift block\n- Do NOT use @main \u2014 entry point "
               "is added automatically");
  return QStringLiteral("Предыдущий SwiftUI код не скомпилировался. Ошибки:\n") + errorLines +
         QStringLiteral(
             "\n\nКРИТИЧЕСКИ ВАЖНО:\n- Код ДОЛЖЕН быть ПОЛНОСТЬЮ самодостаточным \u2014 ВСЕ типы, модели, "
             "структуры определены В ЭТОМ ЖЕ ФАЙЛЕ\n- Используй ТОЛЬКО стандартные фреймворки (SwiftUI, "
             "Foundation)\n- НЕ используй внешние зависимости, SPM пакеты, кастомные типы из других файлов\n- "
             "Главная вью \u2014 ContentView\n- Выведи ПОЛНЫЙ исправленный код в одном блоке ```swift\n- НЕ "
             "используй @main \u2014 точка входа добавляется автоматически");
}

}  // namespace

QString AppViewModel::simulatorDerivedDataFolder() { return privateTempFolder() + QStringLiteral("/korvantis_build"); }

void AppViewModel::openSimulatorApp() { environment_.simulatorAppOpener->open(kSimulatorApp); }

void AppViewModel::handleSimulatorScreenshot(const QImage& image) { previewManager_->setSimulatorScreenshot(image); }

// The exit code of the simctl lookup decides availability, which is stored in both the service and
// the preview manager; the pipeline later reads the manager's value. Without the tools the method
// stops there and leaves the device list as it was.
QCoro::Task<> AppViewModel::checkXcodeAvailability() {
  // The view model can be destroyed while a coroutine is suspended, so members may be touched
  // after a co_await only once this pointer has been tested. The other coroutines here follow the
  // same rule.
  QPointer<AppViewModel> self(this);
  const QStringList probe{QStringLiteral("xcrun"), QStringLiteral("--find"), QStringLiteral("simctl")};
  const SimulatorService::ShellResult result =
      co_await simulatorService_->runShell(probe, SimulatorService::kCommandTimeout);
  if (!self) co_return;
  const bool available = result.exitCode == 0;
  simulatorService_->setXcodeAvailable(available);
  previewManager_->setIsXcodeAvailable(available);
  if (!available) co_return;
  co_await refreshSimulatorDevices();
  if (!self) co_return;
  PreviewManager& preview = *previewManager_;
  // refreshSimulatorDevices replaces a selection that has vanished but does not make a first one,
  // so that is done here.
  if (!preview.selectedSimulatorID() && !preview.simulatorDevices().isEmpty())
    preview.setSelectedSimulatorID(preview.simulatorDevices().first().udid);
}

// Replaces the device list and keeps the selection valid against it. With B selected and a new
// list of A and C, the selection moves to A; with an empty list it is cleared. A selection that is
// still listed stays, and a missing one stays missing.
QCoro::Task<> AppViewModel::refreshSimulatorDevices() {
  QPointer<AppViewModel> self(this);
  QList<SimulatorDevice> devices = co_await simulatorService_->listDevices();
  if (!self) co_return;
  PreviewManager& preview = *previewManager_;
  preview.setSimulatorDevices(std::move(devices));
  const std::optional<QString> selected = preview.selectedSimulatorID();
  if (!selected) co_return;
  if (findDevice(preview.simulatorDevices(), *selected)) co_return;
  if (preview.simulatorDevices().isEmpty()) preview.setSelectedSimulatorID(std::nullopt);
  else preview.setSelectedSimulatorID(preview.simulatorDevices().first().udid);
}

// Does nothing when no device is selected or the selected one is no longer listed. The device is
// copied before the boot, so the screenshots come from the device that was booted even if the
// refresh afterwards moves the selection.
QCoro::Task<> AppViewModel::bootSelectedSimulator() {
  QPointer<AppViewModel> self(this);
  PreviewManager& preview = *previewManager_;
  if (preview.simulatorDevices().isEmpty() || !preview.selectedSimulatorID()) co_return;
  const std::optional<SimulatorDevice> device = findDevice(preview.simulatorDevices(), *preview.selectedSimulatorID());
  if (!device) co_return;
  preview.setSimulatorBootError(std::nullopt);
  const bool booted = co_await simulatorService_->bootDevice(*device);
  if (!self) co_return;
  if (!booted) {
    preview.setSimulatorBootError(bootFailedText(appLanguage(), device->name));
    co_return;
  }
  openSimulatorApp();
  co_await refreshSimulatorDevices();
  if (!self) co_return;
  simulatorService_->startScreenshotPolling(
      *device, [self](const QImage& image) { if (self) self->handleSimulatorScreenshot(image); },
      kSimulatorPollInterval);
}

// Lets one pipeline run at a time, with simulatorPipelineRunning_ as the lock. A repair's rebuild
// is called from inside the running pipeline, so it goes straight through: waiting for idle would
// mean waiting for itself.
QCoro::Task<> AppViewModel::buildAndRunOnSimulator(bool isAutoFixRetry) {
  QPointer<AppViewModel> self(this);
  // The repair's rebuild belongs to the build that is running.
  if (isAutoFixRetry && simulatorPipelineRunning_) {
    co_await runSimulatorPipeline();
    co_return;
  }
  if (simulatorPipelineRunning_) {
    // Of the requests that wait, the newest goes on. If B takes ticket 1 and C ticket 2 during a
    // build, B finds 2 in the counter when the pipeline falls idle and gives up, while C builds.
    const quint64 ticket = ++simulatorBuildTicket_;
    // A loop, because another call may have started the pipeline again before this one resumes.
    while (self && self->simulatorPipelineRunning_)
      co_await qCoro(self.data(), &AppViewModel::simulatorPipelineIdle);
    // A newer request took this one's place.
    if (!self || ticket != self->simulatorBuildTicket_) co_return;
  }
  simulatorPipelineRunning_ = true;
  // A fresh request gets the full number of repairs. A retry keeps the count, which is what ends a
  // chain of failing repairs.
  if (!isAutoFixRetry) autoFixAttempts = 0;
  co_await runSimulatorPipeline();
  if (!self) co_return;
  // Cleared before the signal, because a waiter that resumes on it tests the flag again and would
  // otherwise go back to waiting. Repairs and their rebuilds have ended by now, as the pipeline
  // awaits them.
  simulatorPipelineRunning_ = false;
  Q_EMIT simulatorPipelineIdle();
}

// Makes a project from the last detected Swift code, boots the device if needed, builds, installs,
// launches and starts the screenshots. A failed build with readable errors goes to
// autoFixSwiftBuild, which stores new code and comes back here through
// buildAndRunOnSimulator(true), nested in this run. The caller holds simulatorPipelineRunning_
// throughout.
QCoro::Task<> AppViewModel::runSimulatorPipeline() {
  QPointer<AppViewModel> self(this);
  PreviewManager& preview = *previewManager_;
  const AppLanguage lang = appLanguage();
  const std::optional<QString> source = preview.lastDetectedSwiftCode();
  if (!source || !preview.isXcodeAvailable() || !preview.selectedSimulatorID()) co_return;

  // The runner is held here, so the generator's run outlives nothing it needs.
  std::shared_ptr<ProcessRunning> runner = simulatorService_->sharedRunner();
  const SwiftProjectBuilder::Outcome created = co_await SwiftProjectBuilder::buildPreviewProject(*source, *runner);
  if (!self) co_return;
  if (!created.project) {
    preview.setSimulatorBuildLog(bilingual(lang, QStringLiteral("Failed to create project: "),
                                           QStringLiteral("Не удалось создать проект: ")) +
                                 created.error);
    co_return;
  }
  // Read again, since the selection may have changed while the project was being made.
  const std::optional<QString> selected = preview.selectedSimulatorID();
  if (!selected) co_return;
  const std::optional<SimulatorDevice> found = findDevice(preview.simulatorDevices(), *selected);
  if (!found) co_return;

  // From here on, an exit with the view model still alive has to clear this flag. The returns
  // above come before it is set.
  preview.setIsBuildingForSimulator(true);
  preview.setSimulatorBuildLog(QString());
  preview.setSimulatorBuildFailed(false);
  preview.setSimulatorBootError(std::nullopt);

  co_await refreshSimulatorDevices();
  if (!self) co_return;
  // Takes the state from the refreshed list, because the copy in found may be out of date. If the
  // device has dropped out of the list, that older copy is used.
  SimulatorDevice device = findDevice(preview.simulatorDevices(), found->udid).value_or(*found);
  if (device.state != kBooted) {
    const bool booted = co_await simulatorService_->bootDevice(device);
    if (!self) co_return;
    if (!booted) {
      // The device may have come up anyway.
      co_await refreshSimulatorDevices();
      if (!self) co_return;
      const std::optional<SimulatorDevice> again = findDevice(preview.simulatorDevices(), device.udid);
      if (!again || again->state != kBooted) {
        preview.setIsBuildingForSimulator(false);
        preview.setSimulatorBootError(bootFailedText(lang, device.name));
        preview.setSimulatorBuildFailed(true);
        co_return;
      }
    }
    // Reached only when the device was not booted at first; for a running one neither the boot nor
    // this call is made.
    openSimulatorApp();
  }

  const QString derived = simulatorDerivedDataFolder();
  const QStringList arguments{QStringLiteral("xcodebuild"),
                              QStringLiteral("-project"),
                              created.project->projectPath,
                              QStringLiteral("-scheme"),
                              created.project->scheme,
                              QStringLiteral("-configuration"),
                              QStringLiteral("Debug"),
                              QStringLiteral("-destination"),
                              QStringLiteral("platform=iOS Simulator,id=") + device.udid,
                              QStringLiteral("-derivedDataPath"),
                              derived,
                              QStringLiteral("build")};
  const XcodeBuildService::BuildResult result = co_await xcodeBuildService_->build(arguments, derived);
  if (!self) co_return;
  // The build output goes after whatever the next steps write into the log.
  QMetaObject::invokeMethod(
      this,
      [self, log = result.log] {
        // The log is read when the queued call runs, not when it is posted. An error summary or
        // repair progress written in the meantime therefore stays in front of the build output.
        if (self) self->previewManager().setSimulatorBuildLog(self->previewManager().simulatorBuildLog() + log);
      },
      Qt::QueuedConnection);
  preview.setIsBuildingForSimulator(false);

  // A build that reports success but gives no app path counts as failed, since the install step
  // needs the path.
  if (!result.success || !result.appPath) {
    preview.setSimulatorBuildFailed(true);
    const std::optional<QString> current = preview.lastDetectedSwiftCode();
    if (current && autoFixAttempts < kMaxAutoFixAttempts) {
      const QStringList errors = parseBuildErrors(result.log);
      if (!errors.isEmpty()) {
        // Counted before the repair starts, because the nested rebuild compares the same counter.
        // The first failure raises it from 0 to 1, and a failure of the rebuild starts from 1. A
        // log without error lines uses up no attempt.
        ++autoFixAttempts;
        preview.setSimulatorBuildLog(bilingual(lang, QStringLiteral("Build errors:\n"),
                                               QStringLiteral("Ошибки сборки:\n")) +
                                     errors.mid(0, kSummaryErrorLines).join(QLatin1Char('\n')));
        co_await autoFixSwiftBuild(*current, errors);
        co_return;
      }
    }
    // Reached when the attempts are used up, when there is no code to repair, or when the log has
    // no error line to pass on.
    postSystemMessage(QStringLiteral("Build"),
                      bilingual(lang, QStringLiteral("Build failed. Check the log in the preview panel."),
                                QStringLiteral("Сборка не удалась. Проверь лог в панели превью.")));
    co_return;
  }

  co_await simulatorService_->installApp(*result.appPath, device);
  if (!self) co_return;
  // The identifier comes from the built app itself. If it cannot be read, the launch is skipped
  // and the screenshots still start.
  const std::optional<QString> bundleIdentifier =
      readPropertyListText(*result.appPath + QStringLiteral("/Info.plist"), QStringLiteral("CFBundleIdentifier"));
  if (bundleIdentifier) {
    co_await simulatorService_->launchApp(*bundleIdentifier, device);
    if (!self) co_return;
  }
  simulatorService_->startScreenshotPolling(
      device, [self](const QImage& image) { if (self) self->handleSimulatorScreenshot(image); },
      kSimulatorPollInterval);
}

// Uses the selected device or, when there is none, the first one listed after a refresh; with no
// device at all it ends without a build and leaves the preview mode alone. Passing false makes
// this a fresh request, which resets the repair count and may have to wait its turn.
QCoro::Task<> AppViewModel::autoBuildSimulatorPreview() {
  QPointer<AppViewModel> self(this);
  PreviewManager& preview = *previewManager_;
  if (!preview.lastDetectedSwiftCode() || !preview.isXcodeAvailable()) co_return;
  if (!preview.selectedSimulatorID()) {
    co_await refreshSimulatorDevices();
    if (!self) co_return;
    preview.setSelectedSimulatorID(preview.simulatorDevices().isEmpty()
                                       ? std::nullopt
                                       : std::optional<QString>(preview.simulatorDevices().first().udid));
    if (!preview.selectedSimulatorID()) co_return;
  }
  preview.setPreviewMode(PreviewMode::simulator);
  co_await buildAndRunOnSimulator(false);
}

// Asks a local agent to correct the code and, if the reply holds a Swift block, rebuilds with it.
// Other outcomes end in a system message and no further build. The arguments are taken by value
// because they are used across suspensions.
QCoro::Task<> AppViewModel::autoFixSwiftBuild(QString source, QStringList errors) {
  QPointer<AppViewModel> self(this);
  const AppLanguage lang = appLanguage();
  std::optional<LocalAgent> agent = agentVM_->selectedAgent();
  if (!agent) agent = defaultAgent();
  if (!agent) {
    // The last resort after the selected and the default agent: the first local agent whose
    // program can be found. The other two are taken without this check.
    for (const LocalAgent& candidate : agentVM_->localAgents()) {
      const QString name = trimmedWhitespace(candidate.binary);
      if (!name.isEmpty() && resolveExecutable(name, currentProcessPATH(), homeFolder())) {
        agent = candidate;
        break;
      }
    }
  }
  if (!agent) {
    postSystemMessage(validatorName(lang), bilingual(lang, QStringLiteral("No active agent for auto-fix."),
                                                     QStringLiteral("Нет активного агента для автоисправления.")));
    co_return;
  }

  const QString errorLines = errors.mid(0, kSummaryErrorLines).join(QLatin1Char('\n'));
  const QString prompt = repairPrompt(lang, errorLines);
  const QString attempt = QString::number(autoFixAttempts);
  const QString progress =
      lang == AppLanguage::en
          ? QStringLiteral("Auto-fix ") + attempt + QStringLiteral("/2 via ") + agent->name + QStringLiteral("...")
          : QStringLiteral("Автоисправление ") + attempt + QStringLiteral("/2 через ") + agent->name +
                QStringLiteral("...");
  postSystemMessage(validatorName(lang), progress);
  // Replaces the error summary the pipeline has just written. The queued build output is appended
  // below this text later.
  previewManager_->setSimulatorBuildLog(progress + QStringLiteral("\n\n") + errorLines);

  const QString fenced = QStringLiteral("```swift\n") + source + QStringLiteral("\n```");
  const QString fullPrompt = AgentCommandService::buildPrompt(prompt, std::nullopt, fenced, lang);
  const QString executable = resolveExecutable(agent->binary, currentProcessPATH(), homeFolder()).value_or(agent->binary);
  const QStringList arguments = agent->buildArguments(fullPrompt);
  std::shared_ptr<ProcessRunning> runner = commandService_->sharedRunner();
  // The callback ignores the output as it arrives; the reply is taken from the outcome once the
  // process has ended.
  const ProcessRunOutcome outcome =
      co_await runner->runStreaming(executable, arguments, kAutoFixTimeout, [](const QString&, bool) {});
  if (!self) co_return;
  const QString failed = bilingual(lang, QStringLiteral("Auto-fix failed."), QStringLiteral("Не удалось автоисправить код."));
  // outcome.result is dereferenced below, so a failed run has to leave here.
  if (!outcome.ok()) {
    postSystemMessage(validatorName(lang), failed);
    co_return;
  }
  const QString reply = AgentCommandService::responseText(outcome.result->stdoutText, outcome.result->stderrText, lang);
  // With a nonzero exit code the reply is dropped even if it contains code.
  if (outcome.result->exitCode == 0) {
    std::optional<QString> code = extractFencedCode(reply, QStringLiteral("swift"));
    // The search for swift already matches a swiftui fence, because it compares only the beginning
    // of the tag. This second search helps when the first match has a blank body and a swiftui
    // block with code follows.
    if (!code) code = extractFencedCode(reply, QStringLiteral("swiftui"));
    if (code) {
      // Has to be stored before the rebuild, since the pipeline takes its source from here and
      // would otherwise compile the failing code again.
      previewManager_->setLastDetectedSwiftCode(*code);
      ChatMessage message;
      message.id = newUuid();
      message.role = MessageRole::assistant;
      message.author = agent->name;
      message.text = reply;
      message.timestamp = clock_->now();
      chat_->appendMessage(std::move(message));
      // Passing true runs the build inside the current pipeline and keeps autoFixAttempts. If this
      // code fails too, the nested run decides whether another repair follows.
      co_await buildAndRunOnSimulator(true);
      co_return;
    }
  }
  postSystemMessage(validatorName(lang), failed);
}

}  // namespace korvantis
