#pragma once
// The terminal tab: a header with the session's state and its buttons, the
// banner offering to register a detected program as an agent, and the
// terminal itself. Runs command lines handed over by the rest of the program.
#include "base/clock.h"
#include "model/app_language.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace korvantis {

class AppViewModel;
class CLIDetectedBanner;
class TerminalOutputNSView;
class TerminalSession;

class TerminalView : public QWidget {
  Q_OBJECT
 public:
  // Waiting time before a handed-over command line is written.
  static constexpr qint64 kPendingCommandDelayMs = 400;

  explicit TerminalView(AppViewModel* viewModel, QWidget* parent = nullptr,
                        Clock* clock = &Clock::system());
  ~TerminalView() override;

  TerminalSession* session() const { return session_; }
  TerminalOutputNSView* outputView() const { return output_; }
  const std::optional<QString>& pendingBinary() const { return pendingBinary_; }
  bool bannerVisible() const { return bannerVisible_; }
  CLIDetectedBanner* banner() const { return banner_; }

  void toggleSession();
  void handleCommandEntered(const QString& name);
  void acceptDetectedBinary(const QString& binary);
  void dismissBanner();
  void registerDetectedBinary(const QString& binary);
  void runPendingCommand(const QString& command);

  // Programs that never bring the banner.
  static const QStringList& ignoredNames();

  // The header's texts and buttons, for the tests.
  QLabel* statusLabel() const { return statusText_; }
  QToolButton* interruptButton() const { return interruptButton_; }
  QToolButton* clearButton() const { return clearButton_; }
  QToolButton* startStopButton() const { return startStopButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  AppLanguage language() const;
  void refreshHeader();
  void refreshBanner();
  void bannerAnimationFinished();
  void pendingCommandChanged();

  QPointer<AppViewModel> viewModel_;
  Clock* clock_;
  TerminalSession* session_;
  std::optional<QString> pendingBinary_;
  bool bannerVisible_ = false;
  bool appeared_ = false;
  int commandsWaiting_ = 0;

  QLabel* statusDot_;
  QLabel* statusText_;
  QToolButton* interruptButton_;
  QToolButton* clearButton_;
  QToolButton* startStopButton_;
  CLIDetectedBanner* banner_ = nullptr;
  QPropertyAnimation* bannerAnimation_ = nullptr;
  bool bannerShown_ = false;
  TerminalOutputNSView* output_;
};

}  // namespace korvantis
