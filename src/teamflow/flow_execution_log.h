#pragma once
// The floating panel that follows a running team flow: a header (title, the
// agent now working, close) that drags the panel, and a mini graph of the
// flow whose nodes show idle, running or done and whose edges turn green
// when their source is done; the graph zooms with the wheel and pans by
// dragging. It reads the flow and its log and changes nothing in them.
// FlowExecutionLogHost places it in the main window.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace korvantis {

class AppViewModel;
class CanvasInteraction;
class ElidedLabel;
class ContentViewState;
class TeamFlowManager;

// A node's status in a run: the first log entry of the node decides done;
// active needs an entry and the node running now.
struct MiniNodeStatus {
  bool isDone = false;
  bool isActive = false;
};

// The mini graph: edges, nodes and the zoom label painted by one widget,
// with the zoom-and-pan surface over it.
class FlowMiniGraph : public QWidget {
  Q_OBJECT
 public:
  explicit FlowMiniGraph(QWidget* parent = nullptr);
  void setGraph(const QList<TeamFlowNode>& nodes, const QList<TeamFlowEdge>& edges);
  void setSteps(const QList<FlowStepEntry>& steps, const std::optional<QUuid>& activeNodeID);
  void setLanguage(AppLanguage lang);
  MiniNodeStatus nodeStatus(const QUuid& id) const;
  double scale() const { return scale_; }
  QSizeF panOffset() const { return panOffset_; }
  QString zoomLabel() const;
  // Zoom 0.45 and no pan, as when the panel is shown anew.
  void resetView();
  CanvasInteraction* surface() const { return surface_; }
  // Whether a zoom gesture is under way: its steps show the picture of the
  // zoom it started from, scaled, and the graph is painted afresh at the new
  // zoom once the wheel has rested for kZoomSettleMs.
  bool isZooming() const { return settle_.isActive(); }
  static constexpr int kZoomSettleMs = 150;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Fonts;
  void paintNode(QPainter& painter, const TeamFlowNode& node, MiniNodeStatus status, const Fonts& fonts,
                 const QRectF& visible);
  void paintEdges(QPainter& painter, const QRect& area);
  // The edges and the still cards for the current zoom, over the visible
  // area and a margin around it, so that a pan only moves the picture; the
  // running card pulses over it.
  void ensureScene();
  void dropScene() { sceneValid_ = false; }
  // Lays the kept picture on at the current zoom while a gesture is under
  // way; false when it cannot stand in (none kept, or the view reaches past
  // it where the graph has something to show).
  bool paintScaledScene(QPainter& painter);
  // What the graph covers at a zoom and pan, cards, edges and pulse included.
  QRectF contentRect(double scale, QSizeF pan) const;
  bool pulses() const;
  QRect activeCardRect() const;
  void followActivity();
  // A name or role cut to the width the cards give it now: the same few
  // texts serve every card, so they are shaped once per zoom.
  const QStaticText& elided(const QString& text, const QFont& font, double width, bool isName);

  QList<TeamFlowNode> nodes_;
  QList<TeamFlowEdge> edges_;
  QHash<QUuid, qsizetype> index_;
  QRectF nodeSpan_;  // the nodes' centres in the unit square (x, y)
  QHash<QUuid, bool> firstDone_;  // per node with an entry: its first entry's isDone
  std::optional<QUuid> activeNodeID_;
  AppLanguage lang_ = AppLanguage::ru;
  double scale_;
  QSizeF panOffset_;
  QSizeF panBase_;
  CanvasInteraction* surface_;
  QHash<double, QHash<QString, QStaticText>> elided_[2];  // names, roles; by width
  QPixmap scene_;
  QImage edgeLayers_[2];  // waiting, done
  bool sceneValid_ = false;
  double sceneScale_ = 0;
  QSizeF scenePan_;
  QTimer tick_;  // pulse and spinner, only while a node is active and shown
  QTimer settle_;  // runs from each zoom step until the gesture has rested
  QElapsedTimer clock_;
};

// Bindings to the host's state.
struct FlowLogBindings {
  std::function<QPointF()> windowOffset;
  std::function<void(QPointF)> setWindowOffset;
  std::function<QPointF()> windowDragBase;
  std::function<void(QPointF)> setWindowDragBase;
  std::function<void(bool)> setVisible;
};

class FlowExecutionLog : public QWidget {
  Q_OBJECT
 public:
  FlowExecutionLog(AppViewModel& viewModel, QWidget* parent = nullptr);
  FlowLogBindings bindings;

  FlowMiniGraph* miniGraph() const { return graph_; }
  CanvasInteraction* header() const { return header_; }
  QToolButton* closeButton() const { return close_; }
  QLabel* titleLabel() const { return title_; }
  // The running agent's name, empty when none is shown.
  QString runningAgentText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AppViewModel& vm_;
  TeamFlowManager& flow_;
  CanvasInteraction* header_;
  QLabel* title_;
  QWidget* running_;
  ElidedLabel* runningName_;
  QToolButton* close_;
  FlowMiniGraph* graph_;
  QPixmap panel_;
};

// Shows the log over the host's bottom-right corner, 20 inside, moved by
// the window state's offset, while a flow runs with a non-empty log and the
// log is not closed; it fades in and out over 0.2 s. A new run shows it
// again, with zoom and pan reset and the offset kept.
class FlowExecutionLogHost : public QObject {
  Q_OBJECT
 public:
  FlowExecutionLogHost(QWidget* host, FlowExecutionLog* log, AppViewModel& viewModel, ContentViewState& state);
  // Whether the log is (becoming) shown.
  bool isShown() const { return shown_; }
  QPoint restingPosition() const;
  // Keeps the resting place clear of `widget` (inside the host, along its
  // bottom, such as the composer): the panel rests 20 above its top, and
  // follows it when it moves or changes its height.
  void keepAbove(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update();
  void place();

  QWidget* host_;
  QPointer<QWidget> below_;
  FlowExecutionLog* log_;
  TeamFlowManager& flow_;
  ContentViewState& state_;
  bool shown_ = false;
  QPointer<QPropertyAnimation> fade_;
};

}  // namespace korvantis
