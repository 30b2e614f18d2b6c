#include "korvantis_app.h"

#include "caret_rest.h"
#include "content_view.h"
#include "housekeeping/update_manager.h"
#include "integrations/global_hotkey_service.h"
#include "model/qt_translations.h"
#include "onboarding/onboarding_view.h"
#include "orchestration/app_view_model.h"
#include "persistent/agent_runtime_manager.h"
#include "process/process_runner.h"
#include "quit_coordinator.h"
#include "quit_save_dialog.h"
#include "single_instance.h"
#include "skeleton_window.h"
#include "unix_signal_watcher.h"
#include "window_commands.h"
#include "window_map_watch.h"

#include "base/log.h"

#include <QCloseEvent>
#include <QCoroSignal>
#include <QMessageBox>
#include <QPushButton>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QApplication>
#include <QGuiApplication>

namespace korvantis {

namespace {

constexpr qint64 kEndingRunsLimitMs = 10000;

// Agents that ended just before the quit: what is left of their output and
// their exit are taken in first, so that each run keeps the reply its end
// gives instead of being cut short. Bounded, as a run's end is.
QCoro::Task<> awaitEndingRuns() {
  QElapsedTimer waited;
  waited.start();
  while (ProcessRunner::endingRunCount() > 0 && waited.elapsed() < kEndingRunsLimitMs)
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

QCoro::Task<> stopAgents(QPointer<AppViewModel> viewModel) {
  if (!viewModel) co_return;
  co_await viewModel->runtimeManager().stopAll();
}

}  // namespace

KorvantisApp::KorvantisApp(AppViewModel* viewModel, Clock* clock, QObject* parent)
    : QObject(parent), viewModel_(viewModel), clock_(clock), window_(std::make_unique<SkeletonWindow>()) {
  window_->installEventFilter(this);
  // Qt's own texts (standard buttons, file dialogs) follow the interface.
  translations_ = new QtTranslations(this);
  translations_->setLanguage(viewModel->appLanguage());
  connect(viewModel, &AppViewModel::appLanguageChanged, translations_,
          [this] { translations_->setLanguage(viewModel_->appLanguage()); });
  QuitCoordinator::Steps steps;
  QPointer<AppViewModel> vm(viewModel);
  steps.awaitEndingRuns = [] { return awaitEndingRuns(); };
  steps.cancelTasks = [vm] {
    if (!vm) return;
    // The runs end in the session that is saved: what they streamed is in
    // their messages whole, and those cut short say so.
    vm->stopAndSettleRuns(/*quitting=*/true);
    if (vm->statusPollingTask) vm->statusPollingTask->cancel();
    if (vm->persistWorkItem) vm->persistWorkItem->cancel();
  };
  steps.isRestoringSession = [vm] { return vm && vm->isRestoringSession; };
  steps.saveSession = [this] { return saveForQuit(); };
  steps.stopPersistentAgents = [vm] { return stopAgents(vm); };
  quit_ = new QuitCoordinator(std::move(steps), clock, this);
  connect(quit_, &QuitCoordinator::readyToQuit, this, &KorvantisApp::readyToQuit);
  caretRest_ = new CaretRest(clock, this);
  signals_ = new UnixSignalWatcher(this);
  connect(signals_, &UnixSignalWatcher::terminationRequested, this, &KorvantisApp::onTerminationRequested);
  if (SingleInstance* instance = SingleInstance::current())
    instance->setActivationHandler([self = QPointer<KorvantisApp>(this)] { return self && self->bringToFront(); });
  connect(viewModel, &AppViewModel::hasCompletedOnboardingChanged, this, &KorvantisApp::showRoot);
  // A relaunch after an update leaves through the same way out.
  UpdateManager::shared().setQuitHandler([self = QPointer<KorvantisApp>(this)] {
    if (self) self->requestQuit();
  });
  showRoot();
}

KorvantisApp::~KorvantisApp() {
  // The window is gone for good: a later start waits for this process to end.
  if (SingleInstance* instance = SingleInstance::current()) instance->setActivationHandler([] { return false; });
}

void KorvantisApp::show() {
  window_->show();
  // A window manager that is still starting can lose the first map request.
  WindowMapWatch::watch(window_->windowHandle());
  setupGlobalHotkey();
}

void KorvantisApp::showRoot() {
  if (!viewModel_) return;
  if (!viewModel_->hasCompletedOnboarding()) {
    if (onboardingShown_) return;
    onboardingShown_ = true;
    window_->setMainArea(new OnboardingView(viewModel_, [this] { completeOnboarding(); }, nullptr, clock_));
    return;
  }
  if (contentView()) return;
  auto* view = new ContentView(viewModel_, clock_);
  bindViewModelCommands(view->commands(), viewModel_);
  window_->setMainArea(view);
}

void bindViewModelCommands(WindowCommands& commands, AppViewModel* viewModel) {
  QPointer<AppViewModel> vm(viewModel);
  commands.sendTask = [vm] {
    if (vm) vm->sendTask();
  };
  commands.cancelSend = [vm] {
    if (vm) vm->cancelSend();
  };
  commands.retryFailedTask = [vm](QUuid id) {
    if (vm) vm->retryFailedTask(id);
  };
  commands.exportDiagnostics = [vm] {
    if (vm) vm->exportDiagnostics();
  };
  commands.refreshDetectedProjects = [vm] {
    if (vm) vm->refreshDetectedProjects();
  };
  commands.setExecutionProfile = [vm](ExecutionProfile profile) {
    if (vm) vm->setExecutionProfile(profile);
  };
}

ContentView* KorvantisApp::contentView() const { return qobject_cast<ContentView*>(window_->centralWidget()); }

bool KorvantisApp::showsOnboarding() const {
  return qobject_cast<OnboardingView*>(window_->centralWidget()) != nullptr;
}

void KorvantisApp::completeOnboarding() {
  if (viewModel_) viewModel_->completeOnboarding();
}

void KorvantisApp::setupGlobalHotkey() {
  if (hotkey_) return;
  hotkey_ = new GlobalHotkeyService(this);
  GlobalHotkeyService::setHotkeyAction([self = QPointer<KorvantisApp>(this)] {
    if (self) self->toggleAppVisibility();
  });
  hotkey_->registerHotkey();
}

void KorvantisApp::toggleAppVisibility() {
  if (window_->isVisible() && window_->isActiveWindow()) {
    window_->hide();
    return;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

QMessageBox* KorvantisApp::quitSaveDialog() const { return quitDialog_; }

bool KorvantisApp::bringToFront() {
  if (quit_->isQuitting()) {
    if (!quitDialog_) return false;
    quitDialog_->raise();
    quitDialog_->activateWindow();
    return true;
  }
  if (window_->isMinimized()) window_->showNormal();
  else window_->show();
  window_->raise();
  window_->activateWindow();
  logLine(QStringLiteral("[App] Another start of the program brought this window to the front"));
  return true;
}

void KorvantisApp::onTerminationRequested() {
  // Asked again while the quit waits for an answer about what could not be
  // saved: the answer is "quit".
  if (quitDialog_) {
    if (auto* quit = quitDialog_->findChild<QPushButton*>(QStringLiteral("quit"))) quit->click();
    return;
  }
  requestQuit();
}

QCoro::Task<> KorvantisApp::saveForQuit() {
  QPointer<KorvantisApp> self(this);
  QPointer<AppViewModel> viewModel = viewModel_;
  if (!viewModel) co_return;
  // The replies of runs that were winding up (cleaned, their artifacts read
  // off this thread) are in first; nothing saves the session meanwhile.
  co_await viewModel->awaitSettledReplies();
  for (;;) {
    if (!viewModel || !self) co_return;
    // The archives not yet on the disk go first, then the working file, or
    // History when that cannot take the session.
    const QuitSaveReport report = co_await viewModel->saveSessionForQuit();
    if (!viewModel || !self || report.complete()) co_return;
    const bool again = co_await askAboutQuitSave(report, viewModel->appLanguage());
    if (!again) {
      logLine((report.lossless() ? QStringLiteral("[App] Quit with the sessions saved where they fit: ")
                                 : QStringLiteral("[App] Quit without saving everything: ")) +
              report.details(AppLanguage::en).replace(QLatin1Char('\n'), QLatin1Char(' ')));
      co_return;
    }
  }
}

QCoro::Task<bool> KorvantisApp::askAboutQuitSave(QuitSaveReport report, AppLanguage language) {
  // The windows are gone: the question stands on its own, in front.
  QPointer<QMessageBox> dialog = makeQuitSaveDialog(report, language, window_.get());
  quitDialog_ = dialog;
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->open();
  dialog->raise();
  dialog->activateWindow();
  co_await qCoro(dialog.data(), &QDialog::finished);
  const bool again = !dialog || quitSaveDialogSaysTryAgain(dialog);
  if (dialog) dialog->deleteLater();
  co_return again;
}

void KorvantisApp::requestQuit() {
  if (quit_->isQuitting()) return;
  // The windows go at once; the process stays until the session is saved.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) widget->hide();
  quit_->requestQuit();
}

bool KorvantisApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close && !quit_->isFinished()) {
    // Closing the window quits the application, once the session is safe.
    event->ignore();
    requestQuit();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace korvantis
