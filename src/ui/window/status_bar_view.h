#pragma once
// The thin read-only bar at the foot of the main panel: activity, who
// receives the next task, message and task counts, the selected project's
// folder and the interface language.
#include "model/app_language.h"
#include "model/local_agent.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace korvantis {

class Dot;

struct StatusBarState {
  bool isSending = false;
  bool teamFlowMode = false;
  bool orchestratedMode = false;
  bool autoRoute = false;
  std::optional<LocalAgent> selectedAgent;
  int messageCount = 0;
  int taskCount = 0;
  std::optional<QString> projectPath;  // the selected project's folder
  AppLanguage language = AppLanguage::ru;
};

class StatusBarView : public QWidget {
  Q_OBJECT
 public:
  explicit StatusBarView(QWidget* parent = nullptr);
  void setState(const StatusBarState& state);

  QString activityText() const;
  QString modeText() const;
  QString messagesText() const;
  QString tasksText() const;
  // The project folder's name, or empty while no project is selected.
  QString projectText() const;
  QString languageText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Dot* dot_;
  QLabel* activity_;
  QLabel* mode_;
  QLabel* messages_;
  QLabel* tasks_;
  QWidget* project_;
  QLabel* projectName_;
  QLabel* language_;
};

}  // namespace korvantis
