#pragma once
// The sidebar's two agent sections. The local one lists every command-line
// agent with its row and a launcher button, with an empty state while no
// agent is switched on; the API one lists configurations (or, for
// OpenRouter, their selected models) in stable identity colours, with an add
// button and an empty state. Both show what they are given and report what
// the user asks for; rows are kept by id between updates.
#include "agents/api_agent_config.h"
#include "agents/api_agent_status.h"
#include "api_agent_keys.h"
#include "model/app_language.h"
#include "model/local_agent.h"
#include "sidebar_section.h"

#include <QHash>
#include <QUuid>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace korvantis {

class AgentRow;
class ApiAgentModelStatusRow;
class ApiAgentStatusRow;
class SymbolButton;

// "Инструкции: <name>" / "Instructions: <name>".
QString instructionsTitle(AppLanguage language, const QString& name);

class SidebarLocalSection : public SidebarSection {
  Q_OBJECT
 public:
  explicit SidebarLocalSection(QWidget* parent = nullptr);
  void setAgents(const QList<LocalAgent>& agents, const std::optional<LocalAgent>& selectedAgent, bool autoRoute,
                 AppLanguage language);

  bool showsEmptyState() const;
  QAbstractButton* emptyState() const { return empty_; }
  SymbolButton* launcherButton() const { return launcher_; }
  QList<AgentRow*> rows() const;

 Q_SIGNALS:
  void toggleAgent(const LocalAgent& agent);
  void selectAgent(const LocalAgent& agent);
  void removeAgent(const LocalAgent& agent);
  void openPrompt(const QString& key, const QString& title);
  void launcherToggleRequested();
  void launcherOpenRequested();

 private:
  QWidget* content_;
  QVBoxLayout* rowsLayout_;
  QAbstractButton* empty_;
  SymbolButton* launcher_;
  QHash<QString, QWidget*> rows_;
  QList<QString> order_;
};

class SidebarApiSection : public SidebarSection {
  Q_OBJECT
 public:
  explicit SidebarApiSection(QWidget* parent = nullptr);
  // `isModelEnabled` answers whether a model of a configuration is on.
  void setAgents(const QList<ApiAgentConfig>& configs, const QHash<QUuid, ApiAgentStatus>& statuses,
                 AppLanguage language, const std::function<bool(const QString&, const ApiAgentConfig&)>& isModelEnabled);

  bool showsEmptyState() const;
  QAbstractButton* emptyState() const { return empty_; }
  SymbolButton* addButton() const { return add_; }
  // The rows in display order.
  QList<QWidget*> rows() const;
  const ApiColorMapCache& colorCache() const { return cache_; }

 Q_SIGNALS:
  void toggleConfig(const ApiAgentConfig& config);
  void toggleModel(const QString& modelId, const ApiAgentConfig& config);
  void openPrompt(const QString& key, const QString& title);
  void openSheetRequested();

 private:
  ApiColorMapCache cache_;
  QWidget* content_;
  QVBoxLayout* rowsLayout_;
  QAbstractButton* empty_;
  SymbolButton* add_;
  QHash<QString, QWidget*> rows_;  // by row key ("api:…" or "model:…")
  QList<QString> order_;
};

}  // namespace korvantis
