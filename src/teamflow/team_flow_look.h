#pragma once
// How team-flow nodes look and where their parts lie: the colour and symbol
// of a node's agent, and the geometry shared by the flow canvas and the
// execution log's mini graph (ports, curves, arrowheads, wire targets, drag
// positions, zoom). Pure functions of their arguments.
#include "teamflow/team_flow_records.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

namespace korvantis {

// A local agent keeps its own colour and symbol (an empty symbol stays
// empty); an API model takes its provider's.
QColor teamFlowAgentColor(const TeamFlowAgent& agent);
QString teamFlowAgentIcon(const TeamFlowAgent& agent);

// ---- The flow canvas ----
constexpr double kFlowNodeHalfWidth = 75;
constexpr double kFlowNodeHalfHeight = 22;
constexpr double kFlowDragThreshold = 4;     // a card drag starts after this many points
constexpr double kFlowWireThreshold = 2;     // a wire starts after this many points
constexpr double kFlowPortHighlightRadius = 30;
constexpr double kFlowWireDropRadius = 40;

QPointF flowCardCenter(const TeamFlowNode& node, QSizeF canvas);
QPointF flowOutputPort(const TeamFlowNode& node, QSizeF canvas, double halfWidth = kFlowNodeHalfWidth);
QPointF flowInputPort(const TeamFlowNode& node, QSizeF canvas, double halfWidth = kFlowNodeHalfWidth);
// The two control points of an edge's curve: (from.x + d, from.y) and
// (to.x − d, to.y), d = (to.x − from.x) × 0.5 (signed).
std::pair<QPointF, QPointF> flowEdgeControlPoints(QPointF from, QPointF to);
// The two back corners of an edge's arrowhead (tip at `to`), along the
// straight line from `from` to `to`, sides of 8.
std::pair<QPointF, QPointF> flowArrowheadCorners(QPointF from, QPointF to);
// The node (other than `source`) whose input port lies nearest to `point`
// and closer than 40; ties keep the earlier node.
std::optional<QUuid> findWireTarget(const QList<TeamFlowNode>& nodes, const QUuid& source, QPointF point,
                                    QSizeF canvas, double halfWidth = kFlowNodeHalfWidth);
// A pointer position as a node position: divided by the size (unless the
// side is 1 or less), then kept within 0.04…0.96.
QPointF flowDragPosition(QPointF pointer, QSizeF canvas);

// ---- The execution log's mini graph ----
constexpr double kMiniVirtualWidth = 700;
constexpr double kMiniVirtualHeight = 500;
constexpr double kMiniNodeWidth = 100;
constexpr double kMiniNodeHeight = 40;
constexpr double kMiniMinScale = 0.2;
constexpr double kMiniMaxScale = 1.5;
constexpr double kMiniStartScale = 0.45;

QPointF miniNodePosition(const TeamFlowNode& node, double scale, QSizeF pan);
// The ends of an edge: the middle of the source card's right side and of
// the target card's left side.
std::pair<QPointF, QPointF> miniEdgeEnds(QPointF sourceCenter, QPointF targetCenter, double scale);
// The two strokes of a mini edge's arrowhead, from `end`.
std::pair<QPointF, QPointF> miniArrowCorners(QPointF start, QPointF end);
// The zoom after a scroll delta (a positive delta zooms out), kept within
// 0.2…1.5.
double miniZoomed(double scale, double delta);
// The whole-number percent: 0.4056 → "40%".
QString miniZoomLabel(double scale);

}  // namespace korvantis
