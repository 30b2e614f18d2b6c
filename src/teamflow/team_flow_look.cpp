/*
 * Derives what the flow canvas and the mini graph draw from a node's agent and its normalized
 * position. Canvas helpers multiply that position by the canvas size and shift it by half a card
 * to reach a port, and the wire search measures from those same input ports. Mini graph helpers
 * use a fixed virtual area instead, scaled and then panned. Nothing is stored between calls, so a
 * caller must pass the same size, scale and half width to each helper for the parts to line up.
 */
#include "team_flow_look.h"

#include "ui/window/theme.h"

#include <QLineF>
#include <numbers>
#include <cmath>

namespace korvantis {

namespace {

QColor providerColor(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai: return theme::rgb(0.388, 0.4, 0.945);
    case ApiProvider::anthropic: return theme::rgb(0.133, 0.773, 0.369);
    case ApiProvider::googleGemini: return theme::rgb(0.024, 0.714, 0.831);
    case ApiProvider::openrouter: return theme::rgb(0.659, 0.333, 0.969);
    case ApiProvider::unknown: break;
  }
  return theme::rgb(0.851, 0.467, 0.024);
}

QString providerIcon(ApiProvider provider) {
  switch (provider) {
    case ApiProvider::openai: return QStringLiteral("sparkle.magnifyingglass");
    case ApiProvider::anthropic: return QStringLiteral("quote.bubble");
    case ApiProvider::googleGemini: return QStringLiteral("sparkles");
    case ApiProvider::openrouter: return QStringLiteral("point.3.filled.connected.trianglepath.dotted");
    case ApiProvider::unknown: break;
  }
  return QStringLiteral("network");
}

// Uses the same limits as TeamFlowManager::updateNode, so a dragged position is not shifted again
// when it is stored.
double clampUnit(double value) { return value <= 0.04 ? 0.04 : value > 0.96 ? 0.96 : value; }

}  // namespace

QColor teamFlowAgentColor(const TeamFlowAgent& agent) {
  if (const LocalAgent* local = agent.localAgent()) return agentColor(*local);
  return providerColor(agent.apiAgent()->provider);
}

QString teamFlowAgentIcon(const TeamFlowAgent& agent) {
  if (const LocalAgent* local = agent.localAgent()) return local->icon;
  return providerIcon(agent.apiAgent()->provider);
}

QPointF flowCardCenter(const TeamFlowNode& node, QSizeF canvas) {
  return {node.x * canvas.width(), node.y * canvas.height()};
}

QPointF flowOutputPort(const TeamFlowNode& node, QSizeF canvas, double halfWidth) {
  return flowCardCenter(node, canvas) + QPointF(halfWidth, 0);
}

QPointF flowInputPort(const TeamFlowNode& node, QSizeF canvas, double halfWidth) {
  return flowCardCenter(node, canvas) - QPointF(halfWidth, 0);
}

// Both points land on the middle x, even when the target lies to the left: from (300, 50) to (100,
// 150), d is −100 and the points are (200, 50) and (200, 150).
std::pair<QPointF, QPointF> flowEdgeControlPoints(QPointF from, QPointF to) {
  const double d = (to.x() - from.x()) * 0.5;
  return {QPointF(from.x() + d, from.y()), QPointF(to.x() - d, to.y())};
}

std::pair<QPointF, QPointF> flowArrowheadCorners(QPointF from, QPointF to) {
  // Each corner is turned 30° from the line, so tip and corners form an equilateral triangle. A
  // level edge ending at (100, 50) gets corners near (93.1, 54) and (93.1, 46).
  const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
  constexpr double side = 8;
  const double sixth = std::numbers::pi / 6;
  return {to - side * QPointF(std::cos(a - sixth), std::sin(a - sixth)),
          to - side * QPointF(std::cos(a + sixth), std::sin(a + sixth))};
}

std::optional<QUuid> findWireTarget(const QList<TeamFlowNode>& nodes, const QUuid& source, QPointF point,
                                    QSizeF canvas, double halfWidth) {
  std::optional<QUuid> best;
  double bestDistance = 0;
  for (const TeamFlowNode& node : nodes) {
    if (node.id == source) continue;
    const double d = QLineF(point, flowInputPort(node, canvas, halfWidth)).length();
    // `!best` is tested first because bestDistance means nothing until a candidate is held.
    if (d < kFlowWireDropRadius && (!best || d < bestDistance)) {
      best = node.id;
      bestDistance = d;
    }
  }
  return best;
}

QPointF flowDragPosition(QPointF pointer, QSizeF canvas) {
  // On a canvas 400 wide, x = 100 gives 0.25, while x = 395 gives 0.9875 and is cut to 0.96.
  const double nx = canvas.width() <= 1 ? pointer.x() : pointer.x() / canvas.width();
  const double ny = canvas.height() <= 1 ? pointer.y() : pointer.y() / canvas.height();
  return {clampUnit(nx), clampUnit(ny)};
}

QPointF miniNodePosition(const TeamFlowNode& node, double scale, QSizeF pan) {
  return {node.x * kMiniVirtualWidth * scale + pan.width(), node.y * kMiniVirtualHeight * scale + pan.height()};
}

std::pair<QPointF, QPointF> miniEdgeEnds(QPointF sourceCenter, QPointF targetCenter, double scale) {
  const double w = kMiniNodeWidth * scale;
  return {sourceCenter + QPointF(w / 2, 0), targetCenter - QPointF(w / 2, 0)};
}

std::pair<QPointF, QPointF> miniArrowCorners(QPointF start, QPointF end) {
  const double midX = start.x() + (end.x() - start.x()) * 0.5;
  // With a zero height the angle is either 0 or π, so the head lies level and points right or
  // left, whatever the slope between the ends.
  const double angle = std::atan2(0.0, end.x() - midX);
  return {end - 6 * QPointF(std::cos(angle - 0.4), std::sin(angle - 0.4)),
          end - 6 * QPointF(std::cos(angle + 0.4), std::sin(angle + 0.4))};
}

double miniZoomed(double scale, double delta) {
  return std::min(std::max(scale - delta, kMiniMinScale), kMiniMaxScale);
}

QString miniZoomLabel(double scale) {
  // A hair of tolerance keeps 0.29 × 100 = 28.999… at 29.
  return QString::number(static_cast<int>(std::floor(scale * 100 + 1e-9))) + QLatin1Char('%');
}

}  // namespace korvantis
