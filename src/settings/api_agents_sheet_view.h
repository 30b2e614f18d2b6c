#pragma once
// The API agents sheet: every configured provider account with its status
// and a remove control, the model switches of OpenRouter accounts, and a
// form that adds a key, naming its provider while it is typed. The draft key
// belongs to the window, so it outlives the sheet.
#include "model/app_language.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace korvantis {

class AppViewModel;
class ContentViewState;
struct ApiAgentConfig;

class ApiAgentsSheetView : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxModelSwitches = 80;

  ApiAgentsSheetView(AppViewModel& viewModel, ContentViewState& state, QWidget* parent = nullptr);

  // The panel header's action: opens (and loads without force) or closes.
  void toggleOpenRouterPanel(const QUuid& configID);
  bool isPanelOpen(const QUuid& configID) const { return expanded_.contains(configID); }

  QLineEdit* tokenField() const { return token_; }
  QLabel* detectionLabel() const { return detection_; }
  QPushButton* addButton() const { return add_; }
  // The line under the form that says the key was not stored (hidden otherwise).
  QLabel* storeErrorLabel() const { return storeError_; }
  QPushButton* refreshButton() const { return refresh_; }
  QWidget* listContent() const { return list_; }

 private:
  void retranslate();
  void rebuildList();
  QWidget* makeRow(const ApiAgentConfig& config, const QColor& identity, QWidget* parent);
  QWidget* makeOpenRouterPanel(const ApiAgentConfig& config, QWidget* parent);
  void refreshForm();
  AppLanguage language() const;

  AppViewModel& viewModel_;
  QPointer<ContentViewState> state_;
  QSet<QUuid> expanded_;
  QHash<QUuid, int> modelScroll_;
  bool rebuildPending_ = false;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* refresh_;
  QVBoxLayout* listColumn_;
  QWidget* list_ = nullptr;
  QLabel* formTitle_;
  QLineEdit* token_;
  QLabel* detection_;
  QPushButton* add_;
  QLabel* note_;
  QLabel* storeError_;
};

}  // namespace korvantis
