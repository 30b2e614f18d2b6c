#pragma once
// The sidebar row of one local agent: a tile with the agent's initial, its
// name and description, and the ON/OFF pill. A click selects the agent, the
// pill switches it, and the context menu offers the switch, the system
// prompt and removal.
#include "model/local_agent.h"

#include <QWidget>
#include <functional>

class QLabel;
class QMenu;

namespace korvantis {

class ElidedLabel;
class OnOffPill;

class AgentRow : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> onToggle;
    std::function<void()> onSelect;
    std::function<void()> onPrompt;
    std::function<void()> onDelete;  // empty: no removal offered
  };
  explicit AgentRow(QWidget* parent = nullptr);
  void setAgent(const LocalAgent& agent, bool isEnabled, bool isActive, Actions actions);

  // The first character of the name, upper-cased; empty for an empty name.
  static QString initialOf(const QString& name);
  // The context menu as it is built now (the caller owns it).
  QMenu* buildContextMenu(QWidget* parent) const;

  const LocalAgent& agent() const { return agent_; }
  bool isActive() const { return active_; }
  bool isHovered() const { return hovered_; }
  OnOffPill* pill() const { return pill_; }
  QString tileText() const { return initial_; }
  QColor backgroundColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  LocalAgent agent_;
  bool hasAgent_ = false;
  bool enabled_ = false;
  bool active_ = false;
  bool hovered_ = false;
  Actions actions_;
  QString initial_;
  QLabel* name_;
  ElidedLabel* description_;
  OnOffPill* pill_;
};

}  // namespace korvantis
