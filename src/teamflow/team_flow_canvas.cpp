/*
 * Draws the team flow as cards joined by curves and turns mouse gestures into a selection, a move
 * or a new connection. setGraph takes in nodes and edges and compares them with the previous ones
 * to find what needs repainting. Painting is stacked: a cached layer holds the grid and the edges
 * at rest, and above it come the edges of the card last pressed, the wire being drawn, then the
 * cards with their ports. The canvas does not edit the graph itself: it reports moves and
 * connections through callbacks, and the result shows once setGraph brings it back.
 */
#include "team_flow_canvas.h"

#include "teamflow/team_flow_look.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <cmath>

namespace korvantis {

namespace {

const QColor kCanvasFill = theme::rgb(0.082, 0.086, 0.118);
const QColor kStartOrange = theme::rgb(0.851, 0.467, 0.024);
const QColor kMuted = theme::rgb(0.443, 0.443, 0.478);

// Tinted symbols are drawn once per name, colour and size.
const QPixmap& cachedSymbol(const QString& name, const QColor& color, int size) {
  // The returned reference points into this hash, and a later insert may move its entries, so a
  // caller must use it before asking for another symbol.
  static QHash<QString, QPixmap> cache;
  const QString key = name + QLatin1Char('|') + QString::number(color.rgba()) + QLatin1Char('|') + QString::number(size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, symbolPixmap(name, color, size));
  return *it;
}

// Measuring in the badge's constructor and drawing in render both go through these two functions;
// with different fonts the stored widths would no longer fit the text.
QFont nameFont() { return theme::font(theme::TextStyle::footnote, QFont::Bold); }
QFont roleFont() { return theme::font(theme::TextStyle::caption2, QFont::Medium); }

constexpr double kTile = 32;
constexpr double kFlag = 8;
constexpr double kLeading = 6;
constexpr double kTrailing = 10;
constexpr double kVertical = 7;
constexpr double kGridStep = 28;
// Room around a card's picture: the input dot and the border, or the
// selection's shadow (12 around, 4 lower).
constexpr int kPlainMargin = 4;
constexpr int kHaloMargin = 14;
// The widest shadow ring reaches 12 out and sits 4 lower, so it ends 16 below the card; 18 leaves
// 2 spare, as 14 does at the sides.
constexpr int kHaloBottom = 18;
// Room around the centres of a node's ports, and around an edge's curve.
constexpr double kPortReach = 9;
// Half of the 2.2 wide pen is 1.1; the rest is room for smoothed edges.
constexpr double kEdgeReach = 3;

}  // namespace

// ---- TeamFlowNodeBadge ----

TeamFlowNodeBadge::TeamFlowNodeBadge(const TeamFlowNode& node, bool isStart, AppLanguage lang)
    : agent_(node.agent),
      roleValue_(node.role),
      isStart_(isStart),
      lang_(lang),
      name_(teamFlowAgentName(node.agent)),
      role_(teamFlowNodeRoleTitle(node.role, lang)),
      icon_(teamFlowAgentIcon(node.agent)),
      color_(teamFlowAgentColor(node.agent)) {
  // All text is measured once here. The sizes stay valid because a badge whose look has changed is
  // replaced, not updated.
  const QFontMetricsF nameMetrics(nameFont());
  const QFontMetricsF roleMetrics(roleFont());
  nameWidth_ = nameMetrics.horizontalAdvance(name_);
  nameHeight_ = nameMetrics.height();
  roleWidth_ = roleMetrics.horizontalAdvance(role_);
  roleHeight_ = roleMetrics.height();
  // The flag needs a gap of 4 plus its own 8. A start node with a name 50 wide and a role 55 wide
  // gets a label of max(62, 55) = 62.
  const double nameLine = nameWidth_ + (isStart_ ? 4 + kFlag : 0);
  labelWidth_ = std::max(nameLine, roleWidth_);
  const double rowHeight = std::max(kTile, nameHeight_ + 1 + roleHeight_);
  // The fixed parts add up to 70: 6 leading, 32 tile, two gaps of 8, 6 for the output dot, 10
  // trailing. A label of 62 gives a card 132 wide. render walks through the same sums, so change
  // both together.
  size_ = QSizeF(kLeading + kTile + 8 + labelWidth_ + 8 + 6 + kTrailing, rowHeight + 2 * kVertical);
}

// The position is left out on purpose: a dragged card keeps its badge, and with it the finished
// pictures.
bool TeamFlowNodeBadge::sameLook(const TeamFlowNode& node, bool isStart, AppLanguage lang) const {
  return isStart == isStart_ && lang == lang_ && node.role == roleValue_ && node.agent == agent_;
}

// Rounds the card's corner first and takes off the margin afterwards, so the card stays put when
// selection changes the margin. With centre x 100.3 and width 131 the corner 34.8 becomes 35, and
// the picture starts at 31 plain or 21 selected.
QPointF TeamFlowNodeBadge::pictureOrigin(QPointF center, bool isSelected) const {
  const int margin = isSelected ? kHaloMargin : kPlainMargin;
  return QPointF(std::round(center.x() - size_.width() / 2) - margin,
                 std::round(center.y() - size_.height() / 2) - margin);
}

// Must cover the whole picture, since repainting relies on it. Fractional sizes round up: a
// selected card of 130.4 by 46 takes 131 + 28 = 159 by 46 + 14 + 18 = 78.
QRect TeamFlowNodeBadge::paintedRect(QPointF center, bool isSelected) const {
  const int margin = isSelected ? kHaloMargin : kPlainMargin;
  const int bottom = isSelected ? kHaloBottom : kPlainMargin;
  return QRect(pictureOrigin(center, isSelected).toPoint(),
               QSize(int(std::ceil(size_.width())) + 2 * margin, int(std::ceil(size_.height())) + margin + bottom));
}

void TeamFlowNodeBadge::paint(QPainter& painter, QPointF center, bool isSelected) const {
  const qreal ratio = painter.device()->devicePixelRatioF();
  // One picture for each look, plain and selected, drawn on first use and again when the device's
  // pixel ratio changes.
  QPixmap& picture = picture_[isSelected ? 1 : 0];
  if (picture.isNull() || picture.devicePixelRatio() != ratio) {
    const int margin = isSelected ? kHaloMargin : kPlainMargin;
    const QSize size = paintedRect(QPointF(), isSelected).size();
    picture = QPixmap((QSizeF(size) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter inside(&picture);
    inside.setRenderHint(QPainter::Antialiasing);
    // Puts the card's corner at (margin, margin) inside the picture, which is the offset
    // pictureOrigin subtracts when the picture is placed.
    render(inside, QPointF(margin + size_.width() / 2, margin + size_.height() / 2), isSelected);
  }
  painter.drawPixmap(pictureOrigin(center, isSelected), picture);
}

void TeamFlowNodeBadge::render(QPainter& painter, QPointF center, bool isSelected) const {
  const QRectF card(center - QPointF(size_.width() / 2, size_.height() / 2), size_);
  QPainterPath shape;
  shape.addRoundedRect(card, 12, 12);
  if (isSelected) {
    // A soft shadow of the agent's colour, 4 below the card.
    for (int ring = 6; ring >= 1; --ring) {
      QPainterPath halo;
      halo.addRoundedRect(card.translated(0, 4).adjusted(-ring * 2, -ring * 2, ring * 2, ring * 2), 12 + ring * 2,
                          12 + ring * 2);
      // Each ring fills its whole shape, so the tint builds up towards the card. The alphas run
      // from about 0.014 for ring 6 to 0.086 for ring 1 and add up to 0.3.
      painter.fillPath(halo, theme::withAlpha(color_, 0.3 / 6 * (7 - ring) / 3.5));
    }
  }
  painter.fillPath(shape, isSelected ? theme::rgb(0.102, 0.106, 0.145) : theme::rgb(0.04, 0.043, 0.059, 0.9));
  QPen border(isSelected ? color_ : theme::rgb(0.118, 0.125, 0.188, 0.8), isSelected ? 2 : 1);
  border.setJoinStyle(Qt::MiterJoin);
  painter.strokePath(shape, border);

  const double midY = card.center().y();
  // Input dot, its centre on the left edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme::withAlpha(color_, 0.5));
  painter.drawEllipse(QPointF(card.left(), midY), 3, 3);

  double x = card.left() + kLeading;
  QPainterPath tile;
  tile.addRoundedRect(QRectF(x, midY - kTile / 2, kTile, kTile), 8, 8);
  painter.fillPath(tile, theme::withAlpha(color_, 0.15));
  if (!icon_.isEmpty()) {
    constexpr int symbol = 16;
    painter.drawPixmap(QPointF(x + (kTile - symbol) / 2, midY - symbol / 2.0), cachedSymbol(icon_, color_, symbol));
  }
  x += kTile + 8;
  const double labelTop = midY - (nameHeight_ + 1 + roleHeight_) / 2;
  painter.setFont(nameFont());
  painter.setPen(Qt::white);
  painter.drawText(QRectF(x, labelTop, nameWidth_ + 1, nameHeight_), Qt::AlignLeft | Qt::AlignVCenter, name_);
  if (isStart_)
    painter.drawPixmap(QPointF(x + nameWidth_ + 4, labelTop + (nameHeight_ - kFlag) / 2),
                       cachedSymbol(QStringLiteral("flag.fill"), kStartOrange, static_cast<int>(kFlag)));
  painter.setFont(roleFont());
  painter.setPen(kMuted);
  painter.drawText(QRectF(x, labelTop + nameHeight_ + 1, roleWidth_ + 1, roleHeight_), Qt::AlignLeft | Qt::AlignVCenter,
                   role_);
  x += labelWidth_ + 8;
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme::withAlpha(color_, 0.5));
  // Centred in the 6 wide slot that the size reserves for it, which leaves the trailing 10 to the
  // card's right edge.
  painter.drawEllipse(QPointF(x + 3, midY), 3, 3);
}

// ---- TeamFlowCanvas ----

TeamFlowCanvas::TeamFlowCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TeamFlowCanvas"));
  // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
  // requested region. The filled grid, drawn directly or as part of the layer, does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setMinimumSize(200, 200);
  // stepHighlights counts on this interval: its step is 16 of 150 ms. Change both together.
  highlightTimer_.setInterval(16);
  connect(&highlightTimer_, &QTimer::timeout, this, &TeamFlowCanvas::stepHighlights);
}

QString TeamFlowCanvas::emptyTitle(AppLanguage lang) {
  return bilingual(lang, QStringLiteral("Nothing here yet"), QStringLiteral("Пока пусто"));
}

QString TeamFlowCanvas::emptyHint(AppLanguage lang) {
  // A plain "+": the interface font has no full-width plus sign, which would
  // show as an empty box.
  return bilingual(lang, QStringLiteral("Click \"+ Add\" to create a node\nor choose a template from the menu above"),
                   QStringLiteral("Нажми «+ Добавить» чтобы создать ноду\nили выбери готовый шаблон из меню выше"));
}

void TeamFlowCanvas::setGraph(const QList<TeamFlowNode>& nodes, const QList<TeamFlowEdge>& edges,
                              const std::optional<QUuid>& startNodeID) {
  // A few nodes changed in place (a card dragged, a role picked): only what
  // they covered and now cover is painted again, with their edges.
  bool full = edges != edges_ || startNodeID != startNodeID_ || nodes.size() != nodes_.size();
  // The same ids in the same order mean index_ still fits the new list, which the partial path
  // below depends on.
  for (qsizetype i = 0; !full && i < nodes.size(); ++i) full = nodes.at(i).id != nodes_.at(i).id;
  QRegion dirty;
  if (!full) {
    QList<qsizetype> changed;
    // Stops at the ninth change; more than eight count as a full repaint, since collecting regions
    // would gain little by then.
    for (qsizetype i = 0; i < nodes.size() && changed.size() <= 8; ++i)
      if (!(nodes.at(i) == nodes_.at(i))) changed << i;
    full = changed.size() > 8;
    for (qsizetype i : full ? QList<qsizetype>() : changed) {
      const TeamFlowNode& before = nodes_.at(i);
      const TeamFlowNode& after = nodes.at(i);
      // The old place has to be measured before nodes_ is replaced; the new place is added after
      // the assignment below.
      dirty += nodeRegion(before);
      // Edges depend only on positions, so a node with just a new role or agent leaves them and
      // the layer alone.
      if (before.x == after.x && before.y == after.y) continue;
      // The ids are in the same order in both lists: one index serves both.
      const QRegion edges = regionOfEdges(nodes_, after.id) + regionOfEdges(nodes, after.id);
      dirty += edges;
      // The live node's edges are not in the layer, so dragging it leaves the layer untouched;
      // this is what keeps a drag cheap.
      if (liveNodeID_ != after.id) layerDirty_ += edges;
    }
    nodes_ = nodes;
    for (qsizetype i : full ? QList<qsizetype>() : changed) dirty += nodeRegion(nodes_.at(i));
  }
  nodes_ = nodes;
  edges_ = edges;
  startNodeID_ = startNodeID;
  if (full) {
    // nodeAt and regionOfEdges find nodes by their place in the list, so the index is rebuilt
    // whenever ids or their order may have changed.
    index_.clear();
    index_.reserve(nodes_.size());
    for (qsizetype i = 0; i < nodes_.size(); ++i) index_.insert(nodes_.at(i).id, i);
    // Badges of removed nodes stay behind until they pile up: with 10 nodes the cache is emptied
    // once it holds more than 36. Those still needed are built again on demand.
    if (badges_.size() > nodes_.size() * 2 + 16) badges_.clear();
    layerValid_ = false;
    layerDirty_ = QRegion();
    update();
  } else if (!dirty.isEmpty()) {
    update(dirty);
  }
}

// No badge has to be dropped here: badge() compares the language and replaces outdated ones when
// they are next asked for.
void TeamFlowCanvas::setLanguage(AppLanguage lang) {
  if (lang_ == lang) return;
  lang_ = lang;
  update();
}

// Emits no signal; a click emits it in mouseReleaseEvent, so setting the selection from outside
// does not echo back. Cards are not part of the layer, so only the old and the new card are
// repainted. An id that is not in the graph just adds nothing to the region.
void TeamFlowCanvas::setSelectedNodeID(const std::optional<QUuid>& id) {
  if (selectedNodeID_ == id) return;
  QRegion dirty;
  for (const std::optional<QUuid>& changed : {selectedNodeID_, id})
    if (const TeamFlowNode* node = changed ? nodeAt(*changed) : nullptr) dirty += nodeRegion(*node);
  selectedNodeID_ = id;
  update(dirty);
}

// Takes the node list as a parameter so that setGraph can measure the same edges at their old and
// new positions. The list must have the ids in the order index_ was built from. Edges with an
// unknown end are skipped, and without an id the region is empty.
QRegion TeamFlowCanvas::regionOfEdges(const QList<TeamFlowNode>& nodes, const std::optional<QUuid>& id) const {
  QRegion region;
  const QSizeF size = canvasSize();
  for (const TeamFlowEdge& edge : edges_) {
    if (!touches(edge, id)) continue;
    const auto from = index_.constFind(edge.fromNodeID);
    const auto to = index_.constFind(edge.toNodeID);
    if (from == index_.constEnd() || to == index_.constEnd()) continue;
    region += edgeRegion(flowOutputPort(nodes.at(*from), size), flowInputPort(nodes.at(*to), size));
  }
  return region;
}

bool TeamFlowCanvas::touches(const TeamFlowEdge& edge, const std::optional<QUuid>& id) const {
  return id && (edge.fromNodeID == *id || edge.toNodeID == *id);
}

QRect TeamFlowCanvas::nodeRegion(const TeamFlowNode& node) const {
  // Either look: the selected one covers the other.
  const QPointF center = flowCardCenter(node, canvasSize());
  // The strip has a fixed width while the card's width follows its text, so the ports can reach
  // beyond the card and need their own box.
  const QRectF ports(center.x() - kFlowNodeHalfWidth - kPortReach, center.y() - kPortReach,
                     2 * (kFlowNodeHalfWidth + kPortReach), 2 * kPortReach);
  return badge(node).paintedRect(center, true) | ports.toAlignedRect();
}

QRegion TeamFlowCanvas::edgeRegion(QPointF from, QPointF to) const {
  // The curve in six pieces, each within the hull of its own control points,
  // and the arrowhead.
  const auto [c1, c2] = flowEdgeControlPoints(from, to);
  const auto lerp = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
  // Gives the control points of a piece of the curve. blossom(t, t, t) is the curve's point at t,
  // and mixing t0 and t1 gives the two inner control points of the piece between them. For the
  // first piece, t0 = 0 and t1 = 1/6, the first point is the edge's start itself.
  const auto blossom = [&](double u, double v, double w) {
    const QPointF a = lerp(from, c1, u), b = lerp(c1, c2, u), c = lerp(c2, to, u);
    return lerp(lerp(a, b, v), lerp(b, c, v), w);
  };
  // The box of a few points, with room around (a flat piece has no height).
  const auto box = [](std::initializer_list<QPointF> points, double reach) {
    double left = points.begin()->x(), right = left, top = points.begin()->y(), bottom = top;
    for (const QPointF& p : points) {
      left = std::min(left, p.x());
      right = std::max(right, p.x());
      top = std::min(top, p.y());
      bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left - reach, top - reach), QPointF(right + reach, bottom + reach)).toAlignedRect();
  };
  QRegion region;
  constexpr int pieces = 6;
  for (int i = 0; i < pieces; ++i) {
    const double t0 = double(i) / pieces, t1 = double(i + 1) / pieces;
    // A Bézier curve stays within the hull of its control points, so each box surely holds its
    // piece. Six small boxes cover far less than one box around a long diagonal edge, so fewer
    // other edges and cards are repainted.
    region += box({blossom(t0, t0, t0), blossom(t0, t0, t1), blossom(t0, t1, t1), blossom(t1, t1, t1)}, kEdgeReach);
  }
  const auto [left, right] = flowArrowheadCorners(from, to);
  region += box({to, left, right}, 2);
  return region;
}

// The pointer leads into nodes_ and is good only until setGraph replaces the list. An unknown id
// gives null, which callers use to skip edges with a missing end.
const TeamFlowNode* TeamFlowCanvas::nodeAt(const QUuid& id) const {
  const auto it = index_.constFind(id);
  return it == index_.constEnd() ? nullptr : &nodes_.at(*it);
}

// Builds a badge on first use and replaces it when agent, role, start mark or language differ. Use
// the reference before the next call, which may insert another badge.
const TeamFlowNodeBadge& TeamFlowCanvas::badge(const TeamFlowNode& node) const {
  const bool isStart = startNodeID_ == node.id;
  auto it = badges_.find(node.id);
  if (it == badges_.end() || !it->sameLook(node, isStart, lang_))
    it = badges_.insert(node.id, TeamFlowNodeBadge(node, isStart, lang_));
  return *it;
}

// Not rounded, unlike the painted picture, so the two may differ by up to half a pixel. An unknown
// id gives an empty rectangle, which contains no point.
QRectF TeamFlowCanvas::cardRect(const QUuid& id) const {
  const TeamFlowNode* node = nodeAt(id);
  if (!node) return {};
  const QSizeF size = badge(*node).size();
  const QPointF center = flowCardCenter(*node, canvasSize());
  return QRectF(center - QPointF(size.width() / 2, size.height() / 2), size);
}

// The node the wire comes from is left out, so its own input port does not light up.
bool TeamFlowCanvas::isInputPortHighlighted(const QUuid& id) const {
  const TeamFlowNode* node = nodeAt(id);
  if (!node || !isDraggingWire_ || wireFromID_ == id) return false;
  return QLineF(wireEnd_, flowInputPort(*node, canvasSize())).length() < kFlowPortHighlightRadius;
}

void TeamFlowCanvas::resizeEvent(QResizeEvent* event) {
  grid_ = QPixmap();
  // Card centres and ports are worked out from the canvas size, so a resize moves the edges too
  // and the layer must be drawn anew.
  layerValid_ = false;
  QWidget::resizeEvent(event);
}

void TeamFlowCanvas::paintGrid(QPainter& painter) {
  // Compares device pixels, so the grid is redrawn after a change of size or of pixel ratio and
  // otherwise reused.
  if (grid_.size() != size() * devicePixelRatioF()) {
    grid_ = QPixmap(size() * devicePixelRatioF());
    grid_.setDevicePixelRatio(devicePixelRatioF());
    grid_.fill(kCanvasFill);
    QPainter dots(&grid_);
    dots.setRenderHint(QPainter::Antialiasing);
    dots.setPen(Qt::NoPen);
    dots.setBrush(QColor(255, 255, 255, qRound(0.04 * 255)));
    for (double x = kGridStep; x < width(); x += kGridStep)
      for (double y = kGridStep; y < height(); y += kGridStep) dots.drawEllipse(QRectF(x - 0.6, y - 0.6, 1.2, 1.2));
  }
  painter.drawPixmap(0, 0, grid_);
}

void TeamFlowCanvas::ensureLayer() {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  // A new pixmap has undefined content, so a change of size forces a complete redraw even if the
  // layer was valid.
  const bool whole = !layerValid_ || layer_.size() != pixels;
  if (!whole && layerDirty_.isEmpty()) return;
  if (layer_.size() != pixels) {
    layer_ = QPixmap(pixels);
    layer_.setDevicePixelRatio(ratio);
  }
  QPainter painter(&layer_);
  // Within the clip the opaque grid wipes out the old edges. Every still edge that crosses the
  // clip then has to be drawn again, not just the one that changed, or it would be left with a
  // gap.
  if (!whole) painter.setClipRegion(layerDirty_);
  paintGrid(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = canvasSize();
  const QRect bounds = layerDirty_.boundingRect();
  for (const TeamFlowEdge& edge : edges_) {
    if (touches(edge, liveNodeID_)) continue;
    const TeamFlowNode* from = nodeAt(edge.fromNodeID);
    const TeamFlowNode* to = nodeAt(edge.toNodeID);
    if (!from || !to) continue;
    const QPointF start = flowOutputPort(*from, size), end = flowInputPort(*to, size);
    if (!whole) {
      const QRegion covered = edgeRegion(start, end);
      // The bounding boxes are compared first because that is cheap; the exact region test runs
      // only for edges that pass it.
      if (!covered.boundingRect().intersects(bounds) || !covered.intersects(layerDirty_)) continue;
    }
    paintEdge(painter, start, end, false);
  }
  layerValid_ = true;
  layerDirty_ = QRegion();
}

void TeamFlowCanvas::paintEmptyState(QPainter& painter) {
  const QFont titleFont = theme::font(theme::TextStyle::title3, QFont::DemiBold);
  const QFont hintFont = theme::font(theme::TextStyle::callout);
  const QString hint = emptyHint(lang_);
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF hintMetrics(hintFont);
  const QRectF hintBox = hintMetrics.boundingRect(QRectF(0, 0, width(), height()), Qt::AlignHCenter, hint);
  const double symbol = 34;
  // The heights of symbol, title and hint with two gaps of 16, used to centre the block. With a
  // title of 24 and a hint of 36 the total is 126, so a canvas 400 high starts at 137.
  const double total = symbol + 16 + titleMetrics.height() + 16 + hintBox.height();
  double y = (height() - total) / 2;
  const QColor secondary = theme::withAlpha(Qt::white, 0.55);
  painter.drawPixmap(QPointF((width() - symbol) / 2, y),
                     cachedSymbol(QStringLiteral("point.3.connected.trianglepath.dotted"), secondary, int(symbol)));
  y += symbol + 16;
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, y, width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
                   emptyTitle(lang_));
  y += titleMetrics.height() + 16;
  painter.setFont(hintFont);
  painter.setPen(secondary);
  painter.drawText(QRectF(0, y, width(), hintBox.height()), Qt::AlignHCenter | Qt::AlignTop, hint);
}

void TeamFlowCanvas::paintEdge(QPainter& painter, QPointF from, QPointF to, bool isDraft) {
  const auto [c1, c2] = flowEdgeControlPoints(from, to);
  QPainterPath path(from);
  path.cubicTo(c1, c2, to);
  // The gradient spans the canvas, not the edge, so an edge's colour depends on where it lies from
  // left to right.
  QLinearGradient gradient(0, 0, width(), 0);
  const double opacity = isDraft ? 0.5 : 0.6;
  gradient.setColorAt(0, isDraft ? theme::rgb(0.024, 0.714, 0.831, opacity) : theme::rgb(0.388, 0.4, 0.945, opacity));
  gradient.setColorAt(1, theme::rgb(0.659, 0.333, 0.969, opacity));
  QPen pen(QBrush(gradient), isDraft ? 1.8 : 2.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  // Qt counts dashes in pen widths; dividing by 1.8 gives dashes of 6 and gaps of 4 pixels.
  if (isDraft) pen.setDashPattern({6 / 1.8, 4 / 1.8});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  if (isDraft) return;
  const auto [left, right] = flowArrowheadCorners(from, to);
  QPainterPath head(to);
  head.lineTo(left);
  head.lineTo(right);
  head.closeSubpath();
  painter.fillPath(head, theme::rgb(0.659, 0.333, 0.969, 0.7));
}

void TeamFlowCanvas::paintPorts(QPainter& painter, const TeamFlowNode& node, const QColor& color) {
  const QSizeF size = canvasSize();
  const bool wiring = isDraggingWire_ && wireFromID_ == node.id;
  painter.setBrush(wiring ? color : theme::withAlpha(color, 0.6));
  painter.setPen(QPen(color, 1.5));
  painter.drawEllipse(flowOutputPort(node, size), 6, 6);
  const auto highlight = highlight_.constFind(node.id);
  // highlight_ stores linear progress, and the easing is applied only here. Progress 0.5 eases to
  // 0.75, which gives a radius of 6.5 and a fill alpha of 0.85. A node without an entry counts as
  // 0.
  const double h = highlight == highlight_.constEnd()
                       ? 0
                       : QEasingCurve(QEasingCurve::OutQuad).valueForProgress(*highlight);
  const double radius = (10 + 4 * h) / 2;
  painter.setBrush(theme::withAlpha(color, 0.4 + 0.6 * h));
  painter.setPen(QPen(theme::withAlpha(color, 0.5 + 0.5 * h), 1.5));
  painter.drawEllipse(flowInputPort(node, size), radius, radius);
}

void TeamFlowCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (nodes_.isEmpty()) {
    paintGrid(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    paintEmptyState(painter);
    return;
  }
  // The grid and the still edges come from the layer; the edges of the node
  // being moved, the wire and the cards are painted where asked.
  ensureLayer();
  const QRegion& region = event->region();
  const qreal ratio = layer_.devicePixelRatio();
  // The source rectangle is in the layer's device pixels and the target in widget units: at ratio
  // 2, (10, 20) sized 30 by 40 is read from (20, 40) sized 60 by 80.
  for (const QRect& rect : region)
    painter.drawPixmap(rect, layer_, QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio));
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = canvasSize();
  const QRect bounds = region.boundingRect();
  if (liveNodeID_)
    for (const TeamFlowEdge& edge : edges_) {
      if (!touches(edge, liveNodeID_)) continue;
      const TeamFlowNode* from = nodeAt(edge.fromNodeID);
      const TeamFlowNode* to = nodeAt(edge.toNodeID);
      if (!from || !to) continue;
      const QPointF start = flowOutputPort(*from, size), end = flowInputPort(*to, size);
      if (edgeRegion(start, end).intersects(bounds)) paintEdge(painter, start, end, false);
    }
  if (isDraggingWire_ && wireFromID_)
    if (const TeamFlowNode* from = nodeAt(*wireFromID_)) paintEdge(painter, flowOutputPort(*from, size), wireEnd_, true);
  // Painted in list order, so later cards cover earlier ones; mousePressEvent searches backwards
  // to hit the one on top.
  for (const TeamFlowNode& node : nodes_) {
    if (!region.intersects(nodeRegion(node))) continue;
    const TeamFlowNodeBadge& card = badge(node);
    card.paint(painter, flowCardCenter(node, size), selectedNodeID_ == node.id);
    paintPorts(painter, node, card.color());
  }
}

void TeamFlowCanvas::mousePressEvent(QMouseEvent* event) {
  press_ = Press::none;
  dragging_ = false;
  if (event->button() != Qt::LeftButton) return;
  const QPointF p = event->position();
  const QSizeF size = canvasSize();
  // Later nodes lie over earlier ones; a node's ports lie over its card.
  for (qsizetype i = nodes_.size() - 1; i >= 0; --i) {
    const TeamFlowNode& node = nodes_.at(i);
    if (QLineF(p, flowOutputPort(node, size)).length() <= 7) {
      press_ = Press::port;
    } else if (cardRect(node.id).contains(p)) {
      press_ = Press::card;
      // The card may move: its edges leave the layer now, not at the first move.
      if (liveNodeID_ != node.id) {
        // The previous live node's edges return to the layer and the new one's leave it, so both
        // areas are out of date. liveNodeID_ has to change before ensureLayer runs, which uses it
        // to decide which edges to leave out. The node stays live after release, until another
        // card is pressed.
        const QRegion moved = regionOfEdges(nodes_, liveNodeID_) + regionOfEdges(nodes_, node.id);
        layerDirty_ += moved;
        liveNodeID_ = node.id;
        ensureLayer();
        // Where edges cross, the new order of painting shows.
        update(moved);
      }
    } else {
      continue;
    }
    pressNode_ = node.id;
    pressPoint_ = p;
    return;
  }
}

void TeamFlowCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (press_ == Press::none) return;
  const QPointF p = event->position();
  const double moved = QLineF(p, pressPoint_).length();
  if (press_ == Press::card) {
    // The threshold only holds back the start. Once dragging, the card follows the pointer even
    // when it comes back close to the press point.
    if (!dragging_ && moved < kFlowDragThreshold) return;
    dragging_ = true;
    if (onMove) onMove(pressNode_, flowDragPosition(p, canvasSize()));
    return;
  }
  if (!dragging_ && moved < kFlowWireThreshold) return;
  dragging_ = true;
  wireFromID_ = pressNode_;
  isDraggingWire_ = true;
  wireEnd_ = p;
  if (!highlightTimer_.isActive()) highlightTimer_.start();
  // The wire has no region of its own, so the whole canvas is repainted, with the still edges
  // coming ready-made from the layer.
  update();
}

void TeamFlowCanvas::mouseReleaseEvent(QMouseEvent* event) {
  const Press press = press_;
  press_ = Press::none;
  // A press without a drag is a click, and only a click selects; a dragged card leaves the
  // selection as it was.
  if (press == Press::card && !dragging_) {
    if (selectedNodeID_ != pressNode_) {
      setSelectedNodeID(pressNode_);
      Q_EMIT selectedNodeIDChanged(pressNode_);
    }
    return;
  }
  if (press != Press::port || !isDraggingWire_) return;
  const std::optional<QUuid> target = findWireTarget(nodes_, pressNode_, event->position(), canvasSize());
  const QUuid from = pressNode_;
  isDraggingWire_ = false;
  wireFromID_.reset();
  // The timer has to run on after the wire is gone, so that a lit port can fade out.
  if (!highlightTimer_.isActive()) highlightTimer_.start();
  update();
  // Comes last, when the wire's state is already cleared, because the callback may lead to a new
  // graph being set.
  if (target && onConnect) onConnect(from, *target);
}

void TeamFlowCanvas::stepHighlights() {
  // Each input port eases towards its highlight over 0.15 s.
  constexpr double step = 16.0 / 150.0;
  bool moving = false;
  for (const TeamFlowNode& node : nodes_) {
    const double target = isInputPortHighlighted(node.id) ? 1 : 0;
    double& value = highlight_[node.id];
    // The exact comparison works because the min and max below land precisely on the target.
    if (value == target) continue;
    value = value < target ? std::min(target, value + step) : std::max(target, value - step);
    moving = true;
  }
  // While a wire is drawn the timer keeps going even if nothing eases, since the next move may
  // bring the wire near a port. Once it stops, all values are back at 0, so the entries can be
  // dropped.
  if (!moving && !isDraggingWire_) {
    highlightTimer_.stop();
    highlight_.clear();
  }
  if (moving) update();
}

}  // namespace korvantis
