#pragma once
// Rows of API agents: a configuration and a selected OpenRouter model in the
// sidebar, and a configuration in the API-agents sheet.
#include "agents/api_agent_config.h"
#include "agents/api_agent_status.h"
#include "model/app_language.h"

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class Dot;
class ElidedLabel;
class OnOffPill;
class SymbolButton;

// The text after the last "/" of a model id (all of it without one).
QString shortModelName(const QString& modelId);
// The one-line summary of a configuration's models and the provider symbol.
QString apiModelsSummary(const ApiAgentConfig& config);
QString apiProviderSymbol(ApiProvider provider);

// The layout both sidebar rows share: status dot, two text lines, the pill
// and the system-prompt button.
class ApiAgentSidebarRow : public QWidget {
  Q_OBJECT
 public:
  explicit ApiAgentSidebarRow(QWidget* parent = nullptr);
  OnOffPill* pill() const { return pill_; }
  SymbolButton* promptButton() const { return prompt_; }
  QColor dotColor() const;
  QString titleText() const;
  QString secondLine() const;
  QString titleSymbol() const { return symbolName_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void setContent(const QString& symbol, const QColor& identity, const QString& title, bool titleOneLine,
                  const QString& second, const QColor& dot, const QColor& glow, double glowRadius,
                  bool isEnabled, const QString& accessibleName, double outlineOpacity,
                  std::function<void()> onToggle, std::function<void()> onPrompt);

 private:
  QColor identity_;
  double outlineOpacity_ = 0.22;
  QString symbolName_;
  std::function<void()> onToggle_;
  std::function<void()> onPrompt_;
  Dot* dot_;
  QLabel* symbol_;
  QLabel* title_;
  ElidedLabel* titleOneLine_;
  ElidedLabel* second_;
  OnOffPill* pill_;
  SymbolButton* prompt_;
};

class ApiAgentStatusRow : public ApiAgentSidebarRow {
  Q_OBJECT
 public:
  explicit ApiAgentStatusRow(QWidget* parent = nullptr) : ApiAgentSidebarRow(parent) {}
  void setRow(const ApiAgentConfig& config, const ApiAgentStatus& status, const QColor& identityColor,
              bool isEnabled, std::function<void()> onToggleEnabled, std::function<void()> onEditPrompt);
};

class ApiAgentModelStatusRow : public ApiAgentSidebarRow {
  Q_OBJECT
 public:
  explicit ApiAgentModelStatusRow(QWidget* parent = nullptr) : ApiAgentSidebarRow(parent) {}
  void setRow(const QString& providerLabel, const QString& modelID, const QColor& identityColor, bool isEnabled,
              std::function<void()> onToggleEnabled, std::function<void()> onEditPrompt);
};

class ApiAgentConfigRow : public QWidget {
  Q_OBJECT
 public:
  explicit ApiAgentConfigRow(QWidget* parent = nullptr);
  void setRow(const ApiAgentConfig& config, const ApiAgentStatus& status, const QString& locationIcon,
              const QString& locationHelp, const QColor& identityColor, AppLanguage lang,
              std::function<void()> onRemove);
  QString statusText() const;
  QColor statusColor() const;
  QToolButton* removeButton() const { return remove_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onRemove_;
  Dot* dot_;
  QLabel* name_;
  QLabel* location_;
  ElidedLabel* status_;
  QColor statusColor_;
  QToolButton* remove_;
};

}  // namespace korvantis
