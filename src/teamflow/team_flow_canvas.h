#pragma once
// The drawing and editing surface of the flow builder: the nodes as cards
// on a dotted background, the edges as curved arrows from a card's output
// port to the next card's input port, and the pointer gestures (a click
// selects, a drag moves a card, a drag from an output port draws a wire
// that links two nodes when dropped on an input port). One widget paints
// everything; it owns no graph data and reports moves and links through
// its two callbacks.
#include "model/app_language.h"
#include "teamflow/team_flow_records.h"

#include <QHash>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace korvantis {

// The card of one node: the agent's symbol tile, name (with the start flag)
// and role, and two decorative dots. Sized by its texts; selection changes
// only its colours and shadow.
class TeamFlowNodeBadge {
 public:
  TeamFlowNodeBadge(const TeamFlowNode& node, bool isStart, AppLanguage lang);
  // Whether the card was measured for the same texts.
  bool sameLook(const TeamFlowNode& node, bool isStart, AppLanguage lang) const;
  QSizeF size() const { return size_; }
  // The name and role as shown, and where they lie in a card at the origin.
  const QString& name() const { return name_; }
  const QString& roleTitle() const { return role_; }
  const QColor& color() const { return color_; }
  // Draws the card (from a picture made once per look, selection and pixel
  // ratio) centred on `center`, on whole device pixels.
  void paint(QPainter& painter, QPointF center, bool isSelected) const;
  // Where paint() may touch, the selection's shadow included.
  QRect paintedRect(QPointF center, bool isSelected) const;

 private:
  void render(QPainter& painter, QPointF center, bool isSelected) const;
  QPointF pictureOrigin(QPointF center, bool isSelected) const;

  TeamFlowAgent agent_;
  TeamFlowNodeRole roleValue_;
  bool isStart_;
  AppLanguage lang_;
  QString name_;
  QString role_;
  QString icon_;
  QColor color_;
  double nameWidth_ = 0;
  double nameHeight_ = 0;
  double roleWidth_ = 0;
  double roleHeight_ = 0;
  double labelWidth_ = 0;
  QSizeF size_;
  mutable QPixmap picture_[2];  // plain, selected
};

class TeamFlowCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit TeamFlowCanvas(QWidget* parent = nullptr);

  void setGraph(const QList<TeamFlowNode>& nodes, const QList<TeamFlowEdge>& edges,
                const std::optional<QUuid>& startNodeID);
  void setLanguage(AppLanguage lang);
  void setSelectedNodeID(const std::optional<QUuid>& id);
  const std::optional<QUuid>& selectedNodeID() const { return selectedNodeID_; }
  const QList<TeamFlowNode>& nodes() const { return nodes_; }

  // A card was dragged to a normalized position (many calls per drag).
  std::function<void(const QUuid&, QPointF)> onMove;
  // A wire was dropped on another node's input port.
  std::function<void(const QUuid&, const QUuid&)> onConnect;

  // The wire's state, for tests.
  bool isDraggingWire() const { return isDraggingWire_; }
  std::optional<QUuid> wireFromID() const { return wireFromID_; }
  QPointF wireEnd() const { return wireEnd_; }
  bool isInputPortHighlighted(const QUuid& id) const;
  // The card's rectangle in the canvas (measured texts), for tests.
  QRectF cardRect(const QUuid& id) const;
  // The empty-state texts.
  static QString emptyTitle(AppLanguage lang);
  static QString emptyHint(AppLanguage lang);

 Q_SIGNALS:
  // The canvas wrote the selection (a click on a card).
  void selectedNodeIDChanged(const QUuid& id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  enum class Press { none, card, port };
  const TeamFlowNodeBadge& badge(const TeamFlowNode& node) const;
  const TeamFlowNode* nodeAt(const QUuid& id) const;
  void paintGrid(QPainter& painter);
  void paintEmptyState(QPainter& painter);
  void paintEdge(QPainter& painter, QPointF from, QPointF to, bool isDraft);
  void paintPorts(QPainter& painter, const TeamFlowNode& node, const QColor& color);
  void stepHighlights();
  // What a node's card and ports, and an edge's curve and arrowhead, cover.
  QRect nodeRegion(const TeamFlowNode& node) const;
  QRegion edgeRegion(QPointF from, QPointF to) const;
  bool touches(const TeamFlowEdge& edge, const std::optional<QUuid>& id) const;
  // The grid and every edge except those of the node being moved, painted
  // once: again whole when the edges change, else only where an edge left
  // or came.
  void ensureLayer();
  QRegion regionOfEdges(const QList<TeamFlowNode>& nodes, const std::optional<QUuid>& id) const;
  QSizeF canvasSize() const { return QSizeF(width(), height()); }

  QList<TeamFlowNode> nodes_;
  QList<TeamFlowEdge> edges_;
  QHash<QUuid, qsizetype> index_;
  std::optional<QUuid> startNodeID_;
  AppLanguage lang_ = AppLanguage::ru;
  std::optional<QUuid> selectedNodeID_;

  std::optional<QUuid> wireFromID_;
  QPointF wireEnd_;
  bool isDraggingWire_ = false;

  Press press_ = Press::none;
  QUuid pressNode_;
  QPointF pressPoint_;
  bool dragging_ = false;

  mutable QHash<QUuid, TeamFlowNodeBadge> badges_;
  QHash<QUuid, double> highlight_;  // 0…1 per input port, eased
  QTimer highlightTimer_;
  QPixmap grid_;
  QPixmap layer_;
  bool layerValid_ = false;
  QRegion layerDirty_;
  std::optional<QUuid> liveNodeID_;  // its edges are painted over the layer
};

}  // namespace korvantis
