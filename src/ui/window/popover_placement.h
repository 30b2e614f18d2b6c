#pragma once
// Where a popover opens: beside the control it belongs to, on the side it
// prefers when it fits there, else on the opposite side, and shifted along
// the control's edge so that it stays inside the window (within the screen's
// available area), up to the window's edge where it has to be shifted. A
// popover larger than the window stays inside the screen.
// Once placed, it keeps its place whenever its size changes while it shows.
#include <QRect>

class QWidget;

namespace korvantis {

enum class PopoverSide {
  below,     // under the control, centred on it; above when it does not fit
  trailing,  // after the control's right edge, centred on it; before its left edge when it does not fit
};

// The popover's rectangle (global coordinates) for its size, the control's
// rectangle, the window's area and the screen's. `gap` is the room between
// the control and the popover.
QRect popoverGeometry(const QSize& size, const QRect& anchor, const QRect& window, const QRect& screen,
                      PopoverSide side, int gap);

// The area the popovers of the anchor's window stay in: the window within
// its screen's available area.
QRect popoverArea(const QWidget* anchor);

// Places `popover` (a window) beside `anchor` now, and again whenever it is
// shown or its size changes, as long as the anchor lives. Calling it again
// changes the anchor or the side.
void placePopover(QWidget* popover, const QWidget* anchor, PopoverSide side = PopoverSide::below, int gap = 4);

}  // namespace korvantis
