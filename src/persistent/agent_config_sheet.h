#pragma once
// The sheet in which the user defines a persistent agent: which agent does
// the work (a command-line agent or an API configuration), its name and
// instruction, the model of an API agent, what starts a run, the iterations
// of one run and the memory switch. The confirm button hands the
// configuration to the view model and closes the sheet at once; the sheet
// itself stores nothing.
#include "model/app_language.h"
#include "persistent/agent_config_sheet_model.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace korvantis {

class AdaptiveGridLayout;
class AppViewModel;
class SymbolButton;

class AgentConfigSheet : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 620;
  static constexpr int kMinimumCardWidth = 130;
  static constexpr int kCardSpacing = 8;
  static constexpr int kEditorMinHeight = 70;
  static constexpr int kEditorMaxHeight = 120;

  // Without an agent the sheet creates one; with one it edits that agent.
  AgentConfigSheet(AppViewModel& viewModel, std::optional<PersistentAgentConfig> editingAgent = std::nullopt,
                   QWidget* parent = nullptr);

  const AgentConfigSheetModel& model() const { return model_; }
  QList<AgentConfigSheetModel::AgentOption> agentOptions() const;
  // The confirm button's action: hands the configuration to the view model
  // and closes the sheet without waiting.
  void save();

  // The controls, in the order the sheet shows them.
  QString titleText() const;
  QList<QAbstractButton*> optionCards() const;
  QAbstractButton* optionCard(const QString& optionID) const { return cards_.value(optionID); }
  AdaptiveGridLayout* optionGrid() const { return grid_; }
  bool showsNoOptionsHint() const;
  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* roleEditor() const { return role_; }
  bool showsModelField() const;
  QLineEdit* modelField() const { return modelField_; }
  QAbstractButton* triggerButton(AgentConfigSheetModel::TriggerType type) const;
  bool showsIntervalRow() const;
  QLineEdit* intervalField() const { return interval_; }
  bool showsPathField() const;
  QLineEdit* pathField() const { return path_; }
  QSlider* iterationsSlider() const { return slider_; }
  QString iterationsValueText() const;
  QCheckBox* memorySwitch() const { return memory_; }
  QAbstractButton* cancelButton() const { return cancel_; }
  QAbstractButton* confirmButton() const { return confirm_; }
  SymbolButton* closeButton() const { return close_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshOptions();
  void refreshLanguage();
  void refreshForm();
  void refreshValidity();
  void fitEditorHeight();
  void choose(const QString& optionID);

  QPointer<AppViewModel> viewModel_;
  AgentConfigSheetModel model_;
  AppLanguage language_;
  QLabel* title_;
  SymbolButton* close_;
  QLabel* chooseTitle_;
  QWidget* gridBox_;
  AdaptiveGridLayout* grid_;
  QHash<QString, QAbstractButton*> cards_;
  QLabel* hint_;
  QLabel* nameTitle_;
  QLineEdit* name_;
  // The name is the one a card filled in, not yet edited: the field takes it
  // whole when it gets the focus, so that typing replaces it.
  bool nameSuggested_ = false;
  QLabel* roleTitle_;
  QPlainTextEdit* role_;
  QWidget* modelBlock_;
  QLabel* modelTitle_;
  QLineEdit* modelField_;
  QLabel* triggerTitle_;
  QButtonGroup* triggers_;
  QWidget* intervalRow_;
  QLabel* every_;
  QLineEdit* interval_;
  QLabel* minutes_;
  QLineEdit* path_;
  QLabel* iterationsTitle_;
  QSlider* slider_;
  QLabel* iterationsValue_;
  QCheckBox* memory_;
  QAbstractButton* cancel_;
  QAbstractButton* confirm_;
};

}  // namespace korvantis
