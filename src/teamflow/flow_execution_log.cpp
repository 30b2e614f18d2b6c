/*
 * Draws a floating panel that follows a running team flow: a header that drags it, and a small
 * graph that can be panned and zoomed. On each change signal FlowExecutionLog reads the manager
 * again and hands nodes, edges and steps to FlowMiniGraph, which keeps the resting picture as a
 * pixmap and paints just the running card live. FlowExecutionLogHost ties the panel to the shared
 * view state, places it at the host's lower right and fades it in and out. A drag travels from the
 * header through the bindings into that state, whose signal then moves the panel. The graph must
 * be given its nodes before its steps.
 */
#include "flow_execution_log.h"

#include "orchestration/app_view_model.h"
#include "teamflow/canvas_interaction.h"
#include "teamflow/team_flow_look.h"
#include "teamflow/team_flow_manager.h"
#include "ui/window/content_view_state.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace korvantis {

namespace {

const QColor kYellow = theme::rgb(1.0, 0.8, 0.0);
constexpr int kPanelWidth = 300;
constexpr int kGraphHeight = 220;
constexpr double kPanelRadius = 16;
// How far the cached scene reaches past each side of the mini graph.
constexpr int kSceneMargin = 100;

// The key joins name, colour and size, and entries stay for the life of the program, so callers
// should keep to a small set of colours and sizes. The reference points into the hash and may
// dangle after a later insertion: use it at once.
const QPixmap& cachedSymbol(const QString& name, const QColor& color, int size) {
  static QHash<QString, QPixmap> cache;
  const QString key = name + QLatin1Char('|') + QString::number(color.rgba()) + QLatin1Char('|') + QString::number(size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, symbolPixmap(name, color, size));
  return *it;
}

// An indeterminate ring: an arc turning once a second.
void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color, double seconds) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The ring is drawn one pen width inside the box so that its stroke is not cut off. A box 6 wide
  // gives 6 / 7, raised to the minimum of 1.
  const double width = std::max(1.0, box.width() / 7);
  painter.setPen(QPen(theme::withAlpha(color, 0.25), width));
  painter.setBrush(Qt::NoBrush);
  const QRectF ring = box.adjusted(width, width, -width, -width);
  painter.drawEllipse(ring);
  painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the negated start
  // turns the 100 degree arc clockwise. At 0.25 s the start is 90 * 16 = 1440; fmod keeps it below
  // 5760 however long the clock has run.
  const int start = int(std::fmod(seconds * 360.0, 360.0) * 16);
  painter.drawArc(ring, -start, 100 * 16);
  painter.restore();
}

// The header's running indicator.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(12, 12);
    // About 30 frames a second. The angle comes from the clock and not from counted ticks, so late
    // or dropped ticks do not slow the turning.
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintSpinner(painter, QRectF(3, 3, 6, 6), kYellow, clock_.elapsed() / 1000.0);
  }
  // The timer runs just while the widget is shown, so a hidden spinner causes no wake-ups.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
};

}  // namespace

// ---- FlowMiniGraph ----

FlowMiniGraph::FlowMiniGraph(QWidget* parent)
    : QWidget(parent), scale_(kMiniStartScale), panOffset_(0, 0), panBase_(0, 0) {
  setObjectName(QStringLiteral("flowMiniGraph"));
  setFixedSize(kPanelWidth, kGraphHeight);
  // The surface covers the whole widget, so gestures land on it and reach the graph through the
  // callbacks set below. Its geometry is set once, which suffices because the graph's size is
  // fixed.
  surface_ = new CanvasInteraction(this);
  surface_->setGeometry(rect());
  surface_->onScroll = [this](double delta) {
    // The picture kept stays (scaled) until the gesture rests.
    scale_ = miniZoomed(scale_, delta);
    // Each scroll step restarts the single-shot timer, so it fires only after kZoomSettleMs
    // without another step. While it is active, paintScaledScene may stretch the old picture.
    settle_.start();
    update();
  };
  settle_.setSingleShot(true);
  settle_.setInterval(kZoomSettleMs);
  // At rest the graph is painted afresh at its zoom.
  connect(&settle_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  // The distance is taken from the start of the drag, not from the last call: with a base of 10,
  // moves of 5 and then 8 give 15 and then 18. The base itself changes only when the drag ends.
  surface_->onPan = [this](QSizeF moved) {
    panOffset_ = panBase_ + moved;
    update();
  };
  surface_->onPanEnd = [this] { panBase_ = panOffset_; };
  // Only the running card is repainted on a tick. Without one, activeCardRect is empty and the
  // update does nothing.
  tick_.setInterval(33);
  connect(&tick_, &QTimer::timeout, this, [this] { update(activeCardRect()); });
  clock_.start();
}

// True when the active node has a log entry and is in the graph. Callers rely on this before they
// dereference activeNodeID_ or look it up in index_, where a missing id would yield 0 and so the
// wrong node.
bool FlowMiniGraph::pulses() const {
  return activeNodeID_ && firstDone_.contains(*activeNodeID_) && index_.contains(*activeNodeID_);
}

QRect FlowMiniGraph::activeCardRect() const {
  if (!pulses()) return {};
  const QPointF center = miniNodePosition(nodes_.at(index_.value(*activeNodeID_)), scale_, panOffset_);
  const double w = kMiniNodeWidth * scale_, h = kMiniNodeHeight * scale_;
  // The margin of 3 takes in the outer half of the 2.5 wide pulse stroke and its soft edge;
  // toAlignedRect rounds outwards, so no fraction of a pixel is left stale.
  return QRectF(center.x() - w / 2, center.y() - h / 2, w, h).adjusted(-3, -3, 3, 3).toAlignedRect();
}

// index_ holds positions in nodes_, so the two must be replaced together. If an id occurs twice,
// the later node is the one found.
void FlowMiniGraph::setGraph(const QList<TeamFlowNode>& nodes, const QList<TeamFlowEdge>& edges) {
  nodes_ = nodes;
  edges_ = edges;
  index_.clear();
  index_.reserve(nodes_.size());
  nodeSpan_ = QRectF();
  for (qsizetype i = 0; i < nodes_.size(); ++i) {
    const TeamFlowNode& node = nodes_.at(i);
    index_.insert(node.id, i);
    const QRectF point(node.x, node.y, 0, 0);
    // The bounds are widened by hand because QRectF::united ignores a rectangle without size, and
    // each node is just a point here. Nodes at (0.2, 0.5) and (0.6, 0.1) give left 0.2, top 0.1,
    // right 0.6, bottom 0.5.
    nodeSpan_ = i == 0 ? point : QRectF(QPointF(std::min(nodeSpan_.left(), node.x), std::min(nodeSpan_.top(), node.y)),
                                        QPointF(std::max(nodeSpan_.right(), node.x), std::max(nodeSpan_.bottom(), node.y)));
  }
  dropScene();
  update();
}

void FlowMiniGraph::setSteps(const QList<FlowStepEntry>& steps, const std::optional<QUuid>& activeNodeID) {
  // Indexed once per change: the first entry of a node decides.
  firstDone_.clear();
  for (const FlowStepEntry& step : steps)
    if (!firstDone_.contains(step.nodeID)) firstDone_.insert(step.nodeID, step.isDone);
  activeNodeID_ = activeNodeID;
  // Must follow both assignments above, since pulses() reads the step index and the active id to
  // decide whether the timer runs. It also reads index_, hence setGraph first.
  followActivity();
  dropScene();
  update();
}

void FlowMiniGraph::setLanguage(AppLanguage lang) {
  if (lang_ == lang) return;
  lang_ = lang;
  // Role titles are painted into the kept picture, so it cannot outlive a change of language.
  dropScene();
  update();
}

// A node without a log entry counts as neither done nor active, even if it is the active one. Both
// flags can be set at once, when the node's first entry is done and the node is active again.
MiniNodeStatus FlowMiniGraph::nodeStatus(const QUuid& id) const {
  const auto it = firstDone_.constFind(id);
  if (it == firstDone_.constEnd()) return {};
  return {*it, activeNodeID_ == id};
}

QString FlowMiniGraph::zoomLabel() const { return miniZoomLabel(scale_); }

void FlowMiniGraph::resetView() {
  scale_ = kMiniStartScale;
  panOffset_ = panBase_ = QSizeF(0, 0);
  // Without this a gesture cut short by the reset would still count as under way at the next
  // paint.
  settle_.stop();
  dropScene();
  update();
}

void FlowMiniGraph::followActivity() {
  if (pulses() && isVisible()) {
    // A running timer is left alone: starting it again on each step change would put off the next
    // tick.
    if (!tick_.isActive()) tick_.start();
  } else {
    tick_.stop();
  }
}

void FlowMiniGraph::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer may have been refused while the widget was hidden, so the question is asked again
  // now that it is visible.
  followActivity();
}

void FlowMiniGraph::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  tick_.stop();
}

// Built once per paint and shared by the cards, which spares measuring the fonts for each one. The
// heights are computed from the fonts above them, so the order of the members matters.
struct FlowMiniGraph::Fonts {
  QFont name = theme::systemFont(8, QFont::DemiBold);
  QFont role = theme::systemFont(7);
  double nameHeight = QFontMetricsF(name).height();
  double roleHeight = QFontMetricsF(role).height();
};

// Returns the text cut to the width and laid out ready for drawing, from one cache for names and
// one for roles, each keyed by width and then text. A later call may clear or grow the caches, so
// the reference is good only until then.
const QStaticText& FlowMiniGraph::elided(const QString& text, const QFont& font, double width, bool isName) {
  // Kept for a few widths: while a zoom gesture is under way the running
  // card is painted at the new zoom and the picture under it at the old one.
  if (!elided_[0].contains(width) && elided_[0].size() >= 4) {
    // A fifth width empties both caches, which keeps them from growing through a long zoom.
    // Testing the name cache is enough, because paintNode asks for a card's name before its role
    // at the same width.
    elided_[0].clear();
    elided_[1].clear();
  }
  QHash<QString, QStaticText>& cache = elided_[isName ? 0 : 1][width];
  auto it = cache.find(text);
  if (it == cache.end()) {
    QStaticText shown(QFontMetricsF(font).elidedText(text, Qt::ElideRight, width));
    // Plain format keeps a name containing "<" from being read as markup. It is set before
    // prepare(), which does the layout ahead of the first drawing.
    shown.setTextFormat(Qt::PlainText);
    shown.setPerformanceHint(QStaticText::AggressiveCaching);
    shown.prepare(QTransform(), font);
    it = cache.insert(text, shown);
  }
  return *it;
}

// Serves both the kept picture and the live card, so the two look alike. The visible rectangle is
// in view coordinates and may reach past the widget, as it does for the kept picture.
void FlowMiniGraph::paintNode(QPainter& painter, const TeamFlowNode& node, MiniNodeStatus status,
                              const Fonts& fonts, const QRectF& visible) {
  const double w = kMiniNodeWidth * scale_;
  const double h = kMiniNodeHeight * scale_;
  const QPointF center = miniNodePosition(node, scale_, panOffset_);
  const QRectF card(center.x() - w / 2, center.y() - h / 2, w, h);
  // Cards out of sight cost nothing.
  if (!card.adjusted(-3, -3, 3, 3).intersects(visible)) return;
  const QColor color = teamFlowAgentColor(node.agent);
  QPainterPath shape;
  shape.addRoundedRect(card, 8, 8);
  const double seconds = clock_.elapsed() / 1000.0;
  if (status.isActive) {
    // Breathes between 0.15 and 0.65 over 0.8 s each way.
    const double phase = std::fmod(seconds, 1.6) / 0.8;
    // The second half of the cycle runs backwards. At 1.2 s the phase is 1.5, mirrored to 0.5; the
    // easing leaves 0.5 as it is, and the opacity becomes 0.15 + 0.5 * 0.5 = 0.4.
    const double t = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(phase <= 1 ? phase : 2 - phase);
    painter.strokePath(shape, QPen(theme::withAlpha(kYellow, 0.15 + 0.5 * t), 2.5));
  }
  const QColor done = theme::green();
  // Running is tested before done here and for the outline, while the mark below tests done first.
  // A finished node that runs again therefore has a yellow card with a green check mark.
  painter.fillPath(shape, status.isActive ? theme::withAlpha(kYellow, 0.1)
                          : status.isDone ? theme::withAlpha(done, 0.1)
                                          : theme::withAlpha(color, 0.08));
  painter.strokePath(shape, status.isActive ? QPen(kYellow, 1.5)
                            : status.isDone ? QPen(done, 1)
                                            : QPen(theme::withAlpha(color, 0.6), 1));
  // Content: the status mark and two lines, in a frame 10 narrower.
  const double frameWidth = w - 10;
  // At a small zoom the card is 10 wide or less and stays an empty shape.
  if (frameWidth <= 0) return;
  // The mark keeps its size at every zoom. The agent icon is 8 wide, so it is set 1 further in to
  // sit centred in the 10.
  const double markSize = 10;
  double x = center.x() - frameWidth / 2;
  const QRectF mark(x, center.y() - markSize / 2, markSize, markSize);
  if (status.isDone) painter.drawPixmap(mark.topLeft(), cachedSymbol(QStringLiteral("checkmark.circle.fill"), done, 10));
  else if (status.isActive) paintSpinner(painter, mark.adjusted(1.5, 1.5, -1.5, -1.5), kYellow, seconds);
  else if (const QString icon = teamFlowAgentIcon(node.agent); !icon.isEmpty())
    painter.drawPixmap(mark.topLeft() + QPointF(1, 1), cachedSymbol(icon, theme::withAlpha(color, 0.7), 8));
  x += markSize + 4;
  // Comes to frameWidth - 14, for the mark and the gap of 4: a card 80 wide has a frame of 70 and
  // leaves 56 for text.
  const double textWidth = center.x() + frameWidth / 2 - x;
  if (textWidth <= 2) return;
  // Centres the two lines with their gap of 1 as a block. Heights of 11 and 10 make 22, so the
  // name starts 11 above the middle.
  const double top = center.y() - (fonts.nameHeight + 1 + fonts.roleHeight) / 2;
  painter.setFont(fonts.name);
  painter.setPen(status.isActive ? kYellow : status.isDone ? done : theme::withAlpha(Qt::white, 0.85));
  painter.drawStaticText(QPointF(x, top), elided(teamFlowAgentName(node.agent), fonts.name, textWidth, true));
  painter.setFont(fonts.role);
  painter.setPen(theme::withAlpha(Qt::white, 0.4));
  painter.drawStaticText(QPointF(x, top + fonts.nameHeight + 1),
                         elided(teamFlowNodeRoleTitle(node.role, lang_), fonts.role, textWidth, false));
}

void FlowMiniGraph::paintEdges(QPainter& painter, const QRect& area) {
  // The edges of each colour are drawn opaque into a layer of their own,
  // which is then laid on at the colour's opacity: crossings do not add up,
  // and the raster engine fills opaque spans far faster than translucent ones.
  const qreal ratio = painter.device()->devicePixelRatioF();
  const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
  // Index 0 takes the edges whose source is not done, index 1 those whose source is. A painter is
  // begun only when its first visible edge turns up, so an unused layer costs neither clearing nor
  // blending.
  QPainter layers[2];
  bool used[2] = {false, false};
  for (QImage& layer : edgeLayers_) {
    // The images are members and are reused while the pixel size holds, which saves an allocation
    // per rebuild.
    if (layer.size() != pixels) layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
  }
  const QRectF visible(area);
  for (const TeamFlowEdge& edge : edges_) {
    const auto from = index_.constFind(edge.fromNodeID);
    const auto to = index_.constFind(edge.toNodeID);
    // An edge may name a node that is not in the graph; it has no position and is left out.
    if (from == index_.constEnd() || to == index_.constEnd()) continue;
    const TeamFlowNode& source = nodes_.at(*from);
    const auto [start, end] = miniEdgeEnds(miniNodePosition(source, scale_, panOffset_),
                                           miniNodePosition(nodes_.at(*to), scale_, panOffset_), scale_);
    // The curve lies within its ends' box; edges out of sight are skipped.
    if (!QRectF(start, end).normalized().adjusted(-8, -8, 8, 8).intersects(visible)) continue;
    const bool done = nodeStatus(source.id).isDone;
    const int which = done ? 1 : 0;
    QPainter& layer = layers[which];
    if (!used[which]) {
      used[which] = true;
      // A reused layer still holds its last picture, and a new QImage starts with undefined
      // pixels, so it is cleared before drawing.
      edgeLayers_[which].fill(Qt::transparent);
      layer.begin(&edgeLayers_[which]);
      layer.setRenderHint(QPainter::Antialiasing);
      // Moves the area's corner, which is negative, to the image's origin, so the code below can
      // go on using view coordinates.
      layer.translate(-area.topLeft());
      layer.setBrush(Qt::NoBrush);
    }
    const QColor color = done ? theme::green() : QColor(Qt::white);
    // Both control points lie halfway across at the height of their own end, so the curve leaves
    // and arrives level. From (0, 0) to (100, 40) they are (50, 0) and (50, 40). Being inside the
    // ends' box, they also hold the curve there, which the visibility test above relies on.
    const double midX = start.x() + (end.x() - start.x()) * 0.5;
    QPainterPath path(start);
    path.cubicTo(QPointF(midX, start.y()), QPointF(midX, end.y()), end);
    QPen pen(color, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths are counted in pen widths, so dividing by 1.5 gives dashes of 5 and gaps of 3.
    if (!done) pen.setDashPattern({5 / 1.5, 3 / 1.5});
    layer.setPen(pen);
    layer.drawPath(path);
    const auto [a, b] = miniArrowCorners(start, end);
    // The arrowhead gets a solid pen, as the dashes would break up its short strokes.
    layer.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap));
    layer.drawLine(end, a);
    layer.drawLine(end, b);
  }
  for (int which : {0, 1}) {
    if (!used[which]) continue;
    // The painter has to let go of the image before the image is drawn. White goes down first, so
    // finished edges lie over waiting ones where they cross.
    layers[which].end();
    painter.save();
    painter.setOpacity(which == 1 ? 0.55 : 0.2);
    painter.drawImage(area.topLeft(), edgeLayers_[which]);
    painter.restore();
  }
}

void FlowMiniGraph::ensureScene() {
  const QRect area = rect().adjusted(-kSceneMargin, -kSceneMargin, kSceneMargin, kSceneMargin);
  const QSizeF moved = panOffset_ - scenePan_;
  // The picture is kept while the zoom is the same and the pan has moved no further than the
  // margin on either axis. A move of 60 just shifts it; at 120 a strip without picture would come
  // into view, so it is rebuilt around the new pan.
  if (sceneValid_ && sceneScale_ == scale_ && std::abs(moved.width()) <= kSceneMargin &&
      std::abs(moved.height()) <= kSceneMargin)
    return;
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
  if (scene_.size() != pixels) {
    scene_ = QPixmap(pixels);
    scene_.setDevicePixelRatio(ratio);
  }
  // Needed for a new pixmap, whose content is undefined, as well as for a reused one.
  scene_.fill(Qt::transparent);
  QPainter painter(&scene_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-area.topLeft());
  paintEdges(painter, area);
  const Fonts fonts;
  // The pulsing card is left out because paintEvent draws it on top. Its fill is translucent, so a
  // frozen copy beneath would show through.
  const bool pulsing = pulses();
  for (const TeamFlowNode& node : nodes_)
    if (!(pulsing && node.id == *activeNodeID_)) paintNode(painter, node, nodeStatus(node.id), fonts, QRectF(area));
  sceneValid_ = true;
  sceneScale_ = scale_;
  scenePan_ = panOffset_;
}

// Gives the bounds of all cards at the given zoom and pan from nodeSpan_ alone, without visiting
// the nodes. The mapping has to agree with miniNodePosition, or paintScaledScene would misjudge
// what its picture covers.
QRectF FlowMiniGraph::contentRect(double scale, QSizeF pan) const {
  if (nodes_.isEmpty()) return {};
  const QPointF from(nodeSpan_.left() * kMiniVirtualWidth * scale + pan.width(),
                     nodeSpan_.top() * kMiniVirtualHeight * scale + pan.height());
  const QPointF to(nodeSpan_.right() * kMiniVirtualWidth * scale + pan.width(),
                   nodeSpan_.bottom() * kMiniVirtualHeight * scale + pan.height());
  // Half a card on each side, and room for the pulse and the pen widths.
  const double dx = kMiniNodeWidth * scale / 2 + 8, dy = kMiniNodeHeight * scale / 2 + 8;
  return QRectF(from, to).adjusted(-dx, -dy, dx, dy);
}

// Returns false without having painted anything when the kept picture cannot stand in; the caller
// then draws the scene at its true zoom.
bool FlowMiniGraph::paintScaledScene(QPainter& painter) {
  if (!settle_.isActive() || !sceneValid_ || sceneScale_ == scale_ || sceneScale_ <= 0) return false;
  const double factor = scale_ / sceneScale_;
  // A point q of the kept picture's view shows at (q - scenePan_) * factor + panOffset_.
  const QRectF area(rect().adjusted(-kSceneMargin, -kSceneMargin, kSceneMargin, kSceneMargin));
  // This is the mapping above solved for the view's top left corner. With scenePan_ 0, a pan of 30
  // and a factor of 1.5 it gives -20, and the view 300 wide covers 200 of the picture. At a factor
  // of 0.5 it would cover 600, more than the 500 available, so only the content test can then
  // allow it.
  const QPointF origin(scenePan_.width() - panOffset_.width() / factor, scenePan_.height() - panOffset_.height() / factor);
  const QRectF viewInScene(origin, QSizeF(size()) / factor);
  // Past the picture's edge there must be nothing of the graph to miss.
  if (!area.contains(viewInScene) && !area.contains(contentRect(sceneScale_, scenePan_))) return false;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // QPainter applies the transform set last first: the old pan is taken off, the result scaled,
  // and the new pan added.
  painter.translate(panOffset_.width(), panOffset_.height());
  painter.scale(factor, factor);
  painter.translate(-scenePan_.width(), -scenePan_.height());
  painter.drawPixmap(area.topLeft(), scene_);
  painter.restore();
  return true;
}

void FlowMiniGraph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The panel's bottom corners are rounded.
  QPainterPath clip;
  // The rectangle starts 16 above the widget, so its upper round corners fall outside and the top
  // edge stays straight against the divider.
  clip.addRoundedRect(QRectF(0, -kPanelRadius, width(), height() + kPanelRadius), kPanelRadius, kPanelRadius);
  painter.setClipPath(clip);
  if (!paintScaledScene(painter)) {
    ensureScene();
    // ensureScene has kept or rebuilt the picture, so this shift is within the margin and the view
    // is fully covered.
    const QSizeF moved = panOffset_ - scenePan_;
    painter.drawPixmap(QPointF(moved.width() - kSceneMargin, moved.height() - kSceneMargin), scene_);
  }
  // Drawn at the current zoom and pan even while a stretched picture lies beneath.
  if (pulses()) {
    const Fonts fonts;
    const TeamFlowNode& active = nodes_.at(index_.value(*activeNodeID_));
    paintNode(painter, active, nodeStatus(active.id), fonts, QRectF(rect()));
  }
  const QFont labelFont = theme::systemFont(8, QFont::Medium);
  painter.setFont(labelFont);
  painter.setPen(theme::withAlpha(Qt::white, 0.3));
  painter.drawText(rect().adjusted(6, 6, -6 - 4, -6), Qt::AlignRight | Qt::AlignBottom, zoomLabel());
}

// ---- FlowExecutionLog ----

FlowExecutionLog::FlowExecutionLog(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel), flow_(viewModel.teamFlowManager()) {
  setObjectName(QStringLiteral("FlowExecutionLog"));
  setFixedWidth(kPanelWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new CanvasInteraction(this);
  header_->setObjectName(QStringLiteral("flowLogHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 10, 12, 8);
  row->setSpacing(6);
  QLabel* bolt = symbolLabel(QStringLiteral("bolt.fill"), kYellow, 13, header_);
  title_ = plainLabel(QString(), theme::font(theme::TextStyle::footnote, QFont::DemiBold), Qt::white, header_);
  row->addWidget(bolt);
  row->addWidget(title_);
  row->addStretch(1);
  running_ = new QWidget(header_);
  auto* runningRow = new QHBoxLayout(running_);
  runningRow->setContentsMargins(0, 0, 0, 0);
  runningRow->setSpacing(4);
  runningRow->addWidget(new Spinner(running_));
  // A long name gives way to the title and the close button.
  runningName_ = new ElidedLabel(theme::font(theme::TextStyle::caption), theme::withAlpha(kYellow, 0.9), running_);
  runningName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  runningName_->setMaximumWidth(160);
  runningRow->addWidget(runningName_);
  row->addWidget(running_);
  close_ = new QToolButton(header_);
  close_->setObjectName(QStringLiteral("flowLogClose"));
  close_->setFixedSize(18, 18);
  close_->setIcon(QIcon(tintedSymbol(QStringLiteral("xmark"), theme::withAlpha(Qt::white, 0.5), 9)));
  close_->setIconSize(QSize(9, 9));
  close_->setCursor(Qt::ArrowCursor);
  close_->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:none;border-radius:9px;}")
                            .arg(theme::css(theme::withAlpha(Qt::white, 0.08))));
  row->addWidget(close_);
  // The labels let the drag surface behind them take the pointer.
  for (QWidget* label : {static_cast<QWidget*>(bolt), static_cast<QWidget*>(title_), running_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(header_);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A plain QWidget paints no background of its own; this makes it fill itself with the palette's
  // Window colour set below.
  divider->setAutoFillBackground(true);
  QPalette palette = divider->palette();
  palette.setColor(QPalette::Window, theme::withAlpha(Qt::white, 0.08));
  divider->setPalette(palette);
  column->addWidget(divider);
  graph_ = new FlowMiniGraph(this);
  column->addWidget(graph_);

  // The bindings are filled in after construction, so they are tested at each use. The new offset
  // is the base plus the whole distance of the drag.
  header_->onPan = [this](QSizeF moved) {
    if (bindings.setWindowOffset && bindings.windowDragBase)
      bindings.setWindowOffset(bindings.windowDragBase() + QPointF(moved.width(), moved.height()));
  };
  // The offset reached becomes the base for the next drag; otherwise that drag would jump back to
  // where this one began.
  header_->onPanEnd = [this] {
    if (bindings.setWindowDragBase && bindings.windowOffset) bindings.setWindowDragBase(bindings.windowOffset());
  };
  // Closing only asks through the binding. The host hears of the change from the view state and
  // does the fading.
  connect(close_, &QToolButton::clicked, this, [this] {
    if (bindings.setVisible) bindings.setVisible(false);
  });
  for (auto signal : {&TeamFlowManager::teamFlowNodesChanged, &TeamFlowManager::teamFlowEdgesChanged,
                      &TeamFlowManager::flowStepLogChanged, &TeamFlowManager::activeFlowNodeIDChanged})
    connect(&flow_, signal, this, &FlowExecutionLog::refresh);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &FlowExecutionLog::refresh);
  refresh();
}

void FlowExecutionLog::refresh() {
  const AppLanguage lang = vm_.appLanguage();
  title_->setText(bilingual(lang, QStringLiteral("Flow"), QStringLiteral("Поток")));
  close_->setToolTip(bilingual(lang, QStringLiteral("Close"), QStringLiteral("Закрыть")));
  graph_->setLanguage(lang);
  // The nodes go in before the steps, because setSteps decides on the pulse by looking the active
  // node up in them.
  graph_->setGraph(flow_.teamFlowNodes(), flow_.teamFlowEdges());
  graph_->setSteps(flow_.flowStepLog(), flow_.activeFlowNodeID());
  // Stays empty when the active node has no log entry yet, and the header then shows no running
  // agent. As in the graph, the node's first entry counts.
  std::optional<QString> running;
  if (const std::optional<QUuid>& active = flow_.activeFlowNodeID())
    for (const FlowStepEntry& step : flow_.flowStepLog())
      if (step.nodeID == *active) {
        running = step.agentName;
        break;
      }
  runningName_->setFullText(running.value_or(QString()));
  running_->setVisible(running.has_value());
  adjustSize();
}

QString FlowExecutionLog::runningAgentText() const {
  // isHidden() tells whether the row itself was hidden, so the answer does not depend on the panel
  // being on screen.
  return running_->isHidden() ? QString() : runningName_->fullText();
}

void FlowExecutionLog::paintEvent(QPaintEvent*) {
  // The panel lies under the mini graph, so it is painted again with every
  // frame of a zoom or pan: it is drawn once per size and then only copied.
  const qreal ratio = devicePixelRatioF();
  // The ratio is compared as well as the size, so moving to a screen of another density draws the
  // panel anew.
  if (panel_.size() != size() * ratio || panel_.devicePixelRatio() != ratio) {
    panel_ = QPixmap(size() * ratio);
    panel_.setDevicePixelRatio(ratio);
    panel_.fill(Qt::transparent);
    QPainter painter(&panel_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inwards, so the outline of width 1 falls within the pixmap and is not clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
    // A dark, slightly see-through fill stands in for the blurred material.
    painter.fillPath(shape, theme::rgb(0.075, 0.08, 0.105, 0.94));
    painter.strokePath(shape, QPen(theme::withAlpha(Qt::white, 0.1), 1));
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, panel_);
}

// ---- FlowExecutionLogHost ----

FlowExecutionLogHost::FlowExecutionLogHost(QWidget* host, FlowExecutionLog* log, AppViewModel& viewModel,
                                           ContentViewState& state)
    : QObject(host), host_(host), log_(log), flow_(viewModel.teamFlowManager()), state_(state) {
  log_->bindings = FlowLogBindings{
      [this] { return state_.flowLogOffset(); },
      [this](QPointF offset) { state_.setFlowLogOffset(offset); },
      [this] { return state_.flowLogDragBase(); },
      [this](QPointF base) { state_.setFlowLogDragBase(base); },
      [this](bool visible) { state_.setIsFlowLogVisible(visible); },
  };
  log_->hide();
  host_->installEventFilter(this);
  // Every start of a flow asks for the panel again, so closing it lasts only for the run in
  // progress.
  connect(&flow_, &TeamFlowManager::isRunningFlowChanged, this, [this] {
    if (flow_.isRunningFlow()) state_.setIsFlowLogVisible(true);
    update();
  });
  // The panel waits for the first logged step, so the log is watched as well as the running flag.
  connect(&flow_, &TeamFlowManager::flowStepLogChanged, this, &FlowExecutionLogHost::update);
  connect(&state_, &ContentViewState::isFlowLogVisibleChanged, this, &FlowExecutionLogHost::update);
  connect(&state_, &ContentViewState::flowLogOffsetChanged, this, &FlowExecutionLogHost::place);
  update();
}

// The panel keeps 20 from the right and lower edges. If the widget below is visible and starts at
// 700 in a host 800 high, the bottom is min(780, 680) = 680, and a panel 270 high begins at 410.
// mapTo requires the host to be an ancestor of that widget.
QPoint FlowExecutionLogHost::restingPosition() const {
  const QSize size = log_->sizeHint().expandedTo(log_->size());
  int bottom = host_->height() - 20;
  if (below_ && below_->isVisible()) bottom = std::min(bottom, below_->mapTo(host_, QPoint(0, 0)).y() - 20);
  return QPoint(host_->width() - 20 - log_->width(), bottom - size.height());
}

// Null is accepted and ends the arrangement. The former widget's filter is removed first, so its
// moves no longer shift the panel.
void FlowExecutionLogHost::keepAbove(QWidget* widget) {
  if (below_) below_->removeEventFilter(this);
  below_ = widget;
  if (below_) below_->installEventFilter(this);
  place();
}

void FlowExecutionLogHost::place() {
  // The resting place depends on the panel's size, so the size is settled first. The user's offset
  // is added to it, which keeps a dragged panel at the same distance from its corner when the host
  // is resized.
  log_->adjustSize();
  log_->move(restingPosition() + state_.flowLogOffset().toPoint());
}

bool FlowExecutionLogHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) place();
  // Showing and hiding count as well as moving, because the resting place heeds this widget only
  // while it is visible.
  if (watched == below_ && below_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
      default:
        break;
    }
  }
  // The events are only observed; returning false lets them go on to their widget.
  return false;
}

void FlowExecutionLogHost::update() {
  const bool show = flow_.isRunningFlow() && !flow_.flowStepLog().isEmpty() && state_.isFlowLogVisible();
  // Called on every logged step, so an unchanged answer must leave here or the fade would start
  // over each time.
  if (show == shown_) return;
  shown_ = show;
  // A fade under way goes with its effect; the new one starts from where the
  // panel stands.
  double from = show ? 0 : 1;
  if (fade_) {
    // Stopping before the end does not emit finished, so a fade-out cut short cannot hide the
    // panel that is being shown again. Stopped at 0.4, the next fade begins at 0.4.
    fade_->stop();
    from = fade_->currentValue().toDouble();
  }
  auto* effect = new QGraphicsOpacityEffect(log_);
  effect->setOpacity(from);
  // Deletes the previous effect and, with it, the animation it owns. The old value must therefore
  // be read before this.
  log_->setGraphicsEffect(effect);
  // No start value is given, so the animation begins at the effect's present opacity, which was
  // set to the starting value above.
  fade_ = new QPropertyAnimation(effect, "opacity", effect);
  fade_->setDuration(200);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  fade_->setEndValue(show ? 1.0 : 0.0);
  if (show) {
    // Shown anew: zoom and pan start over, the offset stays.
    log_->miniGraph()->resetView();
    // Placed before it is shown, so the panel does not flash up at its old position.
    place();
    log_->show();
    log_->raise();
  }
  // Once fully shown the effect is dropped, so later repaints need not pass through an offscreen
  // picture. Hiding waits for the end, or the fade-out would not be seen.
  connect(fade_, &QPropertyAnimation::finished, log_, [this, show] {
    if (show) log_->setGraphicsEffect(nullptr);
    else log_->hide();
  });
  fade_->start();
}

}  // namespace korvantis
