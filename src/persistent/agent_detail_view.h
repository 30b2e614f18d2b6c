#pragma once
// The sheet of one persistent agent: its state, instruction, trigger, last
// action and three figures of its configuration, and a field to run it at
// once with a task of one's own (or its own instruction). The configuration
// shown is the copy taken when the sheet opened; the state and the last
// action follow the agent manager while the sheet is open.
#include "model/app_language.h"
#include "persistent/persistent_agent_records.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace korvantis {

class AppViewModel;
class Dot;
class ElidedLabel;
class LineLimitedLabel;
class SymbolButton;

class AgentDetailView : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 450;
  static constexpr int kHeight = 480;
  static constexpr int kInstructionLines = 5;
  static constexpr int kLastActionLines = 8;

  AgentDetailView(AppViewModel& viewModel, PersistentAgentConfig agent, QWidget* parent = nullptr);

  const PersistentAgentConfig& agent() const { return agent_; }
  // Runs the agent with the field's text, or with its instruction when the
  // field is empty, and empties the field at once.
  void runManually();

  // What the sheet shows now.
  PersistentAgentState shownState() const { return state_; }
  QString stateLabelText() const;
  QColor stateColor() const;
  QString triggerText() const;
  bool showsLastAction() const;
  QString lastActionText() const;
  QString iterationsText() const;
  QString memoryText() const;
  QString toolsText() const;
  QLineEdit* taskField() const { return task_; }
  SymbolButton* runButton() const { return run_; }
  SymbolButton* closeButton() const { return close_; }

 private:
  void refreshState();
  void refreshLastAction();
  void refreshLanguage();

  QPointer<AppViewModel> viewModel_;
  PersistentAgentConfig agent_;
  AppLanguage language_;
  PersistentAgentState state_ = PersistentAgentState::idle;
  Dot* dot_;
  ElidedLabel* name_;
  QLabel* badge_;
  SymbolButton* close_;
  QLabel* instructionTitle_;
  QLabel* triggerTitle_;
  LineLimitedLabel* trigger_;
  QWidget* lastActionSection_;
  QLabel* lastActionTitle_;
  LineLimitedLabel* lastAction_;
  QLabel* runTitle_;
  QLineEdit* task_;
  SymbolButton* run_;
  QLabel* iterationsTitle_;
  QLabel* memoryTitle_;
  QLabel* toolsTitle_;
  QLabel* iterationsValue_;
  QLabel* memoryValue_;
  QLabel* toolsValue_;
};

}  // namespace korvantis
