#pragma once
// The application's one window and its life: the dark window of 1280 × 820
// (at least 1080 × 720), centred; the onboarding until it is done, then the
// main window; the global hot key that shows and hides the application; and
// the way out, by closing the window, SIGTERM or SIGINT alike, which saves the
// session and stops the persistent agents within 3.0 seconds without
// blocking the event loop; when the disk refuses part of the save, a dialog
// says what went where and what would be lost (try again, or quit). A later
// start of the program with the same data folder brings this window to the
// front (SingleInstance). Qt's own texts follow the interface language.
#include "base/clock.h"
#include "orchestration/quit_save_report.h"

#include <QCoroTask>

#include <QObject>
#include <QPointer>
#include <memory>

class QMessageBox;

namespace korvantis {

class AppViewModel;
class CaretRest;
class ContentView;
class GlobalHotkeyService;
class QtTranslations;
class QuitCoordinator;
class SkeletonWindow;
class UnixSignalWatcher;
struct WindowCommands;

// Fills the window's command table with the view model's operations.
void bindViewModelCommands(WindowCommands& commands, AppViewModel* viewModel);

class KorvantisApp : public QObject {
  Q_OBJECT
 public:
  // The view model must outlive the application object.
  explicit KorvantisApp(AppViewModel* viewModel, Clock* clock = &Clock::system(), QObject* parent = nullptr);
  ~KorvantisApp() override;

  void show();
  SkeletonWindow* window() const { return window_.get(); }
  // The main window's root, once onboarding is done.
  ContentView* contentView() const;
  bool showsOnboarding() const;
  GlobalHotkeyService* hotkeyService() const { return hotkey_; }
  QuitCoordinator* quitCoordinator() const { return quit_; }

  void completeOnboarding();
  void setupGlobalHotkey();
  void toggleAppVisibility();
  // Starts the way out (once); the event loop ends when it is done.
  void requestQuit();
  // What a later start of the program asks: the window (or, while quitting,
  // the quit's question) comes to the front. False when on the way out.
  bool bringToFront();
  // The quit's question while it is shown.
  QMessageBox* quitSaveDialog() const;

 Q_SIGNALS:
  void readyToQuit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showRoot();
  void onTerminationRequested();
  QCoro::Task<> saveForQuit();
  QCoro::Task<bool> askAboutQuitSave(QuitSaveReport report, AppLanguage language);

  QPointer<AppViewModel> viewModel_;
  Clock* clock_;
  std::unique_ptr<SkeletonWindow> window_;
  GlobalHotkeyService* hotkey_ = nullptr;
  QuitCoordinator* quit_;
  UnixSignalWatcher* signals_;
  CaretRest* caretRest_;
  QtTranslations* translations_;
  bool onboardingShown_ = false;
  QPointer<QMessageBox> quitDialog_;
};

}  // namespace korvantis
