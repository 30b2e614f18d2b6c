#pragma once
// The sections of the settings sheet that are views of their own: the
// integrations card, the guardrails switches and the Telegram bridge.
#include "base/clock.h"
#include "model/app_language.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>


class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class QScrollBar;

namespace korvantis {

class AppViewModel;
class RoundedFrame;

namespace settings_ui {
// A card of the given width: a slate gradient, an outline, radius 14; its
// column is returned through `column`.
RoundedFrame* card(int width, int padding, int spacing, QVBoxLayout** column, QWidget* parent);
// A title with its symbol, in the headline font.
QWidget* titleWithIcon(const QString& symbol, const QString& title, QWidget* parent);
// A slim vertical scroll bar without arrows that suits the dark sheets.
void styleThinScrollBar(QScrollBar* bar);
// Fills a sheet with the deepest background.
void paintSheetBackground(QWidget* sheet);
// A sheet's column (14 around, 12 between) and its header: a headline title
// over a grey caption, taking the header's spare width. The caller adds its
// buttons to the header, then the header to the column.
struct SheetHead {
  QVBoxLayout* column = nullptr;
  QHBoxLayout* header = nullptr;
  QLabel* title = nullptr;
  QLabel* subtitle = nullptr;
};
SheetHead sheetHead(QWidget* sheet);
}  // namespace settings_ui

// An on/off switch tinted indigo.
class SettingsSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SettingsSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SettingsIntegrationsPanel : public QWidget {
  Q_OBJECT
 public:
  SettingsIntegrationsPanel(AppViewModel& viewModel, std::function<void()> backAction, QWidget* parent = nullptr);
};

class SettingsGuardrailsPanel : public QWidget {
  Q_OBJECT
 public:
  SettingsGuardrailsPanel(AppViewModel& viewModel, std::function<void()> openFlowBuilder,
                          std::function<void()> backAction, QWidget* parent = nullptr);

  QAbstractButton* profileSegment(int index) const;
  QLabel* badge() const { return badge_; }
  SettingsSwitch* autoQASwitch() const { return autoQA_; }
  SettingsSwitch* artifactSwitch() const { return artifacts_; }
  SettingsSwitch* teamFlowSwitch() const { return teamFlow_; }
  QWidget* teamFlowTile() const { return teamFlowTile_; }
  QComboBox* templateMenu() const { return template_; }
  QPushButton* flowBuilderButton() const { return builder_; }

 private:
  void refresh();
  AppViewModel& viewModel_;
  QList<QAbstractButton*> segments_;
  QLabel* badge_;
  SettingsSwitch* autoQA_;
  SettingsSwitch* artifacts_;
  SettingsSwitch* teamFlow_;
  QWidget* teamFlowTile_;
  QComboBox* template_;
  QPushButton* builder_;
};

class SettingsTelegramPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kSavedMs = 2000;
  enum class TestStatus { idle, sending, success, error };

  // The drafts belong to the sheet; the panel edits them in place.
  SettingsTelegramPanel(AppViewModel& viewModel, QString& botTokenDraft, QString& chatIDDraft, Clock& clock,
                        std::function<void()> backAction, QWidget* parent = nullptr);

  void loadCredentials();
  void save();
  void applyBridgeSwitch();
  void startTest();

  QLineEdit* tokenField() const { return token_; }
  QLineEdit* chatIDField() const { return chatID_; }
  SettingsSwitch* bridgeSwitch() const { return switch_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* testButton() const { return test_; }
  QLabel* statusLabel() const { return statusText_; }
  QLabel* statusDot() const { return dot_; }
  TestStatus testStatus() const { return testStatus_; }
  // The save state: none, saved (green for 2 s) or failed (red for 2 s).
  enum class SaveState { none, saved, failed };
  SaveState saveState() const { return saveState_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  enum class Missing { none, token, chatID, both };
  // Which of the two values the drafts lack (blanks count as none).
  Missing missingCredentials() const;
  bool storeDrafts();
  void showSaveState(SaveState state);
  void refresh();
  AppViewModel& viewModel_;
  QString& token;
  QString& chat;
  Clock& clock_;
  TestStatus testStatus_ = TestStatus::idle;
  SaveState saveState_ = SaveState::none;
  // The switch was last turned on without both values.
  bool refusedOn_ = false;
  quint64 saveGeneration_ = 0;
  QLabel* subtitle_;
  QLabel* dot_;
  QLabel* statusText_;
  QLineEdit* token_;
  QLineEdit* chatID_;
  SettingsSwitch* switch_;
  QLabel* switchLabel_;
  QPushButton* save_;
  QPushButton* test_;
  QList<QLabel*> steps_;
};

}  // namespace korvantis
