#include "popover_placement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace korvantis {

namespace {

struct Span {
  int start = 0;
  int length = 0;
  int end() const { return start + length; }
};

// Where a span of `length` starting at `wanted` goes inside `room`: shifted
// into it, or at its start when it is longer than the room.
int shiftedInto(int wanted, int length, Span room) {
  if (length >= room.length) return room.start;
  return std::clamp(wanted, room.start, room.end() - length);
}

// The popover's start across the anchor's edge: after the anchor when it
// fits there, else before it, else on the side with more room, shifted in.
int besideAnchor(int length, Span anchor, Span room, int gap) {
  const int after = anchor.end() + gap;
  const int before = anchor.start - gap - length;
  if (after + length <= room.end()) return after;
  if (before >= room.start) return before;
  const bool moreAfter = room.end() - anchor.end() >= anchor.start - room.start;
  return shiftedInto(moreAfter ? after : before, length, room);
}

// Along the anchor's edge: centred on the anchor, shifted in.
int alongAnchor(int length, Span anchor, Span room) {
  return shiftedInto(anchor.start + (anchor.length - length) / 2, length, room);
}

// A little room kept between a popover and the window's edges when it fits.
constexpr int kEdgeMargin = 6;

// The room along one axis: the window's less `margin` at each end when the
// popover fits in that, the whole window's, or the screen's when the popover
// is longer than the window.
Span roomFor(int length, Span window, Span screen, int margin) {
  if (length <= window.length - 2 * margin) return {window.start + margin, window.length - 2 * margin};
  if (length <= window.length) return window;
  return screen.length > 0 ? screen : window;
}

}  // namespace

// Across the anchor's edge the popover keeps the margin from the window's
// edges; along it, one shifted in goes right up to the window's edge. A
// margin there would leave a strip of what lies beneath beside the popover,
// and at the window's edges that is mostly a view's scroll bar: a sliver of
// it would stand beside the popover's own, as a second one.
QRect popoverGeometry(const QSize& size, const QRect& anchor, const QRect& window, const QRect& screen,
                      PopoverSide side, int gap) {
  const bool trailing = side == PopoverSide::trailing;
  const Span roomX = roomFor(size.width(), {window.x(), window.width()}, {screen.x(), screen.width()},
                             trailing ? kEdgeMargin : 0);
  const Span roomY = roomFor(size.height(), {window.y(), window.height()}, {screen.y(), screen.height()},
                             trailing ? 0 : kEdgeMargin);
  const Span anchorX{anchor.x(), anchor.width()}, anchorY{anchor.y(), anchor.height()};
  if (trailing)
    return {QPoint(besideAnchor(size.width(), anchorX, roomX, gap), alongAnchor(size.height(), anchorY, roomY)), size};
  return {QPoint(alongAnchor(size.width(), anchorX, roomX), besideAnchor(size.height(), anchorY, roomY, gap)), size};
}

namespace {

// Keeps a popover beside its anchor: placed when shown and whenever its
// size changes while shown.
class PopoverPlacer final : public QObject {
 public:
  static inline const QString kName = QStringLiteral("korvantisPopoverPlacer");

  explicit PopoverPlacer(QWidget* popover) : QObject(popover), popover_(popover) {
    setObjectName(kName);
    popover->installEventFilter(this);
  }

  void set(const QWidget* anchor, PopoverSide side, int gap) {
    anchor_ = anchor;
    side_ = side;
    gap_ = gap;
  }

  void place() {
    if (!anchor_) return;
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QScreen* screen = anchor_->screen();
    const QRect screenArea = screen ? screen->availableGeometry() : QRect();
    const QRect at = popoverGeometry(popover_->size(), anchor, popoverArea(anchor_), screenArea, side_, gap_);
    if (popover_->pos() != at.topLeft()) popover_->move(at.topLeft());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == popover_ &&
        (event->type() == QEvent::Show || (event->type() == QEvent::Resize && popover_->isVisible())))
      place();
    return false;
  }

 private:
  QWidget* popover_;
  QPointer<const QWidget> anchor_;
  PopoverSide side_ = PopoverSide::below;
  int gap_ = 4;
};

}  // namespace

QRect popoverArea(const QWidget* anchor) {
  const QWidget* window = anchor->window();
  QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (const QScreen* screen = window->screen()) {
    const QRect available = screen->availableGeometry();
    if (available.intersects(area)) area &= available;
  }
  return area;
}

void placePopover(QWidget* popover, const QWidget* anchor, PopoverSide side, int gap) {
  auto* placer = static_cast<PopoverPlacer*>(
      popover->findChild<QObject*>(PopoverPlacer::kName, Qt::FindDirectChildrenOnly));
  if (!placer) placer = new PopoverPlacer(popover);
  placer->set(anchor, side, gap);
  placer->place();
}

}  // namespace korvantis
