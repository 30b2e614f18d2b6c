#include "chat_list_view.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// The scroll bar counts to at most this; a taller column is counted in
// steps of several pixels.
constexpr qint64 kBarLimit = qint64(1) << 30;
// Only rows near sight have widgets, so none lies further than a few
// screens from the view; this bounds a widget's place all the same.
constexpr qint64 kFarthest = qint64(1) << 22;
// Place passes in one go: new widgets and new heights move the rows, which
// may bring other rows near sight. Two or three settle it.
constexpr int kPasses = 6;

int heightOf(QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

ChatListView::ChatListView(Rows rows, QWidget* parent) : QAbstractScrollArea(parent), rowsSource_(std::move(rows)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QScrollBar* bar = verticalScrollBar();
  // Any move of the bar but the view's own is the user's (or a test's):
  // the row kept at the bottom is let go.
  connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (syncingBar_) return;
    keptEnd_.reset();
    kept_.reset();
    const qint64 range = std::max<qint64>(0, contentHeight() - viewport()->height());
    scrollTo(value >= verticalScrollBar()->maximum() ? range : qint64(value) * unit_, true);
  });
  // A click in a row gives the focus to the text clicked, which would take
  // the keys that move the list: the list looks at them first.
  // A text that had the focus and goes out of sight with its part of a
  // row (hidden, or gone) hands it back to the list, which keeps taking
  // those keys; a click elsewhere takes it as usual.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now && viewport()->isAncestorOf(now)) {
      now->installEventFilter(this);
      focusInside_ = now;
      return;
    }
    if (!old || old != focusInside_) return;
    focusInside_ = nullptr;
    if (!old->isVisible() || (!now && window()->isActiveWindow())) setFocus(Qt::OtherFocusReason);
  });
  connect(bar, &QScrollBar::actionTriggered, this, [this] {
    keptEnd_.reset();
    kept_.reset();
    Q_EMIT userScrolled();
  });
}

ChatListView::~ChatListView() = default;

int ChatListView::columnWidth() const { return std::max(1, viewport()->width() - 2 * kPadding); }

int ChatListView::screen() const { return std::max(viewport()->height(), 200); }

qint64 ChatListView::contentHeight() const {
  if (rows_.empty() || y_.size() != rows_.size() + 1) return 2 * kPadding;
  return y_.back() - kSpacing + kPadding;
}

QWidget* ChatListView::rowWidget(int index) const {
  return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)].widget.data() : nullptr;
}

int ChatListView::indexOf(const QString& key) const { return int(keys_.indexOf(key)); }

QList<QWidget*> ChatListView::rowWidgets() const {
  QList<QWidget*> out;
  for (const Row& row : rows_)
    if (row.widget) out << row.widget;
  return out;
}

void ChatListView::setRows(const QStringList& keys) {
  if (keys == keys_ && rows_.size() == size_t(keys.size())) return;
  QHash<QString, int> was;
  was.reserve(qsizetype(rows_.size()));
  for (int i = 0; i < int(rows_.size()); ++i) was.insert(rows_[size_t(i)].key, i);
  std::vector<Row> old = std::exchange(rows_, {});
  rows_.reserve(size_t(keys.size()));
  for (const QString& key : keys) {
    const auto found = was.constFind(key);
    if (found != was.constEnd() && !old[size_t(*found)].key.isNull()) {
      rows_.push_back(std::move(old[size_t(*found)]));
      old[size_t(*found)].key = QString();  // taken
    } else {
      Row row;
      row.key = key;
      rows_.push_back(std::move(row));
    }
  }
  keys_ = keys;
  for (Row& row : old)
    if (!row.key.isNull() && row.widget) releaseRow(row);
  // The rows take their places; the view's top stays where it was in the
  // column (rows added above it push the rows shown down).
  measure(columnWidth());
  layOut();
  clampTop();
  place();
}

void ChatListView::releaseWidgets() {
  for (Row& row : rows_)
    if (row.widget) releaseRow(row);
}

void ChatListView::forgetHeight(const QString& key) {
  const int index = indexOf(key);
  if (index < 0 || rows_[size_t(index)].widget) return;
  rows_[size_t(index)].height = -1;
  placeLater();
}

void ChatListView::releaseRow(Row& row) {
  QWidget* widget = row.widget;
  row.widget = nullptr;
  row.windowed = nullptr;
  if (widget && rowsSource_.release) rowsSource_.release(row.key, widget);
}

bool ChatListView::measure(int width) {
  bool changed = false;
  for (int i = 0; i < int(rows_.size()); ++i) {
    Row& row = rows_[size_t(i)];
    qint64 height = row.height;
    if (row.widget) {
      if (row.windowed) {
        row.shown = row.windowed->extent(width);
      } else {
        const int h = heightOf(row.widget, width);
        row.shown = {0, h, h};
      }
      height = row.shown.height;
    } else if (row.height >= 0 && row.width == width) {
      continue;
    } else if (row.height >= 0 && row.width > 0 && row.height > 4 * screen()) {
      // A tall row known at another width: its text wraps at about the
      // ratio of the widths more or less often.
      height = std::max<qint64>(1, std::llround(double(row.height) * row.width / width));
    } else {
      height = rowsSource_.estimate ? std::max<qint64>(0, rowsSource_.estimate(i, width)) : 0;
    }
    if (height != row.height) changed = true;
    row.height = height;
    row.width = width;
  }
  return changed;
}

void ChatListView::layOut() {
  y_.resize(rows_.size() + 1);
  y_[0] = kPadding;
  for (size_t i = 0; i < rows_.size(); ++i) y_[i + 1] = y_[i] + std::max<qint64>(0, rows_[i].height) + kSpacing;
}

ChatListView::Anchor ChatListView::anchor() const {
  Anchor a;
  if (keptEnd_) {
    a.row = indexOf(*keptEnd_);
    a.end = a.row >= 0;
    if (a.end) return a;
  }
  const int n = int(rows_.size());
  if (n == 0 || y_.size() != rows_.size() + 1) return a;
  if (kept_) {
    a.row = indexOf(kept_->key);
    if (a.row >= 0) {
      a.offset = kept_->offset(std::max<qint64>(0, rows_[size_t(a.row)].height)) - viewport()->height() / 3;
      return a;
    }
  }
  if (toColumnEnd_) {
    a.columnEnd = true;
    return a;
  }
  // The last row that begins at or above the view's top.
  const auto it = std::upper_bound(y_.begin(), y_.begin() + n, top_);
  a.row = std::max(0, int(it - y_.begin()) - 1);
  a.offset = top_ - y_[size_t(a.row)];
  return a;
}

void ChatListView::follow(const Anchor& a) {
  if (a.columnEnd) {
    top_ = contentHeight() - viewport()->height();
    clampTop();
    return;
  }
  if (a.row < 0 || a.row >= int(rows_.size())) return;
  const qint64 rowTop = y_[size_t(a.row)];
  top_ = a.end ? rowTop + rows_[size_t(a.row)].height + kPadding - viewport()->height() : rowTop + a.offset;
  clampTop();
}

void ChatListView::clampTop() {
  top_ = std::clamp<qint64>(top_, 0, std::max<qint64>(0, contentHeight() - viewport()->height()));
}

void ChatListView::giveSight(Row& row, qint64 rowTop) {
  if (row.windowed) row.windowed->setSight(top_ - rowTop, top_ + viewport()->height() - rowTop);
}

bool ChatListView::makeNearSight(int width) {
  const int n = int(rows_.size());
  if (n == 0 || !rowsSource_.make) return false;
  const qint64 from = top_ - screen(), to = top_ + viewport()->height() + screen();
  // The first row that ends below `from`.
  int i = std::max(0, int(std::upper_bound(y_.begin(), y_.begin() + n, from) - y_.begin()) - 1);
  bool made = false;
  for (; i < n && y_[size_t(i)] < to; ++i) {
    Row& row = rows_[size_t(i)];
    if (row.widget || y_[size_t(i)] + row.height <= from) continue;
    QWidget* widget = rowsSource_.make(i);
    if (!widget) continue;
    row.widget = widget;
    row.windowed = dynamic_cast<ChatListRow*>(widget);
    // At its width, its layout done, so that it is placed and measured as
    // it will be shown.
    widget->resize(width, std::max(1, heightOf(widget, width)));
    if (QLayout* layout = widget->layout()) layout->activate();
    giveSight(row, y_[size_t(i)]);
    made = true;
  }
  return made;
}

void ChatListView::releaseFarOff() {
  const qint64 from = top_ - 2 * screen(), to = top_ + viewport()->height() + 2 * screen();
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    if (row.widget && (y_[i] + row.height <= from || y_[i] >= to)) releaseRow(row);
  }
}

void ChatListView::position(int width) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    if (!row.widget) continue;
    const qint64 at = std::clamp(y_[i] + row.shown.shownTop - top_, -kFarthest, kFarthest);
    const QRect r(kPadding, int(at), width, std::max(0, row.shown.shownHeight));
    if (row.widget->geometry() != r) row.widget->setGeometry(r);
    if (row.widget->isHidden()) row.widget->show();
  }
}

void ChatListView::syncBar() {
  QScrollBar* bar = verticalScrollBar();
  const int vh = viewport()->height();
  const qint64 range = std::max<qint64>(0, contentHeight() - vh);
  unit_ = range <= kBarLimit ? 1 : (range + kBarLimit - 1) / kBarLimit;
  syncingBar_ = true;
  bar->setRange(0, int(range / unit_));
  bar->setPageStep(int(std::max<qint64>(1, vh / unit_)));
  bar->setSingleStep(int(std::max<qint64>(1, 20 / unit_)));
  bar->setValue(top_ >= range ? bar->maximum() : int(top_ / unit_));
  syncingBar_ = false;
}

void ChatListView::place() {
  if (placing_) {
    placeAgain_ = true;
    return;
  }
  placing_ = true;
  placePending_ = false;
  const int width = columnWidth();
  bool settled = false;
  for (int pass = 0; pass < kPasses && !settled; ++pass) {
    placeAgain_ = false;
    const Anchor a = anchor();
    // The rows are given their sight from where the view is now; a pass
    // that moves the view gives it again from where it went.
    const qint64 sightFrom = top_;
    if (y_.size() == rows_.size() + 1)
      for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].widget) giveSight(rows_[i], y_[i]);
    const bool changed = measure(width);
    layOut();
    follow(a);
    clampTop();
    const bool made = makeNearSight(width);
    settled = !changed && !made && !placeAgain_ && top_ == sightFrom;
  }
  if (!settled) {
    // Out of passes: what was made last is measured, the rest waits for
    // the next turn.
    measure(width);
    layOut();
    clampTop();
    placeAgain_ = true;
  }
  releaseFarOff();
  position(width);
  syncBar();
  placing_ = false;
  if (placeAgain_) placeLater();
}

void ChatListView::placeLater() {
  if (placePending_) return;
  placePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (placePending_) place();
      },
      Qt::QueuedConnection);
}

void ChatListView::scrollTo(qint64 top, bool byUser) {
  if (byUser) keptEnd_.reset(), kept_.reset();
  if (byUser) toColumnEnd_ = top >= contentHeight() - viewport()->height();
  const qint64 old = top_;
  top_ = top;
  clampTop();
  const qint64 moved = old - top_;
  // The pixels in sight move with the rows; only what comes into sight is
  // painted.
  if (moved != 0 && std::abs(moved) < viewport()->height()) viewport()->scroll(0, int(moved));
  else if (moved != 0) viewport()->update();
  place();
}

void ChatListView::keepEndInSight(const QString& key) {
  keptEnd_ = key;
  toColumnEnd_ = false;
  kept_.reset();
  place();
}

void ChatListView::keepInSight(const QString& key, std::function<qint64(qint64 rowHeight)> offset) {
  keptEnd_.reset();
  toColumnEnd_ = false;
  kept_ = KeptPlace{key, std::move(offset)};
  // The view moves there at once: what was in sight is painted anew.
  viewport()->update();
  place();
}

void ChatListView::ensureWidgetVisible(QWidget* child, int xmargin, int ymargin) {
  Q_UNUSED(xmargin);
  if (!child || !viewport()->isAncestorOf(child)) return;
  const QRect r(child->mapTo(viewport(), QPoint(0, 0)), child->size());
  const int vh = viewport()->height();
  qint64 target = top_;
  if (r.height() + 2 * ymargin > vh || r.top() - ymargin < 0)
    target = top_ + r.top() - std::min(ymargin, std::max(0, (vh - r.height()) / 2));
  else if (r.top() + r.height() + ymargin > vh)
    target = top_ + r.top() + r.height() + ymargin - vh;
  Q_EMIT userScrolled();
  scrollTo(target, true);
}

bool ChatListView::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::LayoutRequest:
      // A row's widget changed its height, or the part of itself it shows.
      place();
      return true;
    case QEvent::Resize: {
      const bool handled = QAbstractScrollArea::viewportEvent(event);
      place();
      return handled;
    }
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// The rows are moved by the view itself, when the bar's value changes.
void ChatListView::scrollContentsBy(int, int) {}

void ChatListView::wheelEvent(QWheelEvent* event) {
  if (unit_ == 1) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  // The bar counts in steps of several pixels: the wheel moves by pixels.
  const QPoint pixels = event->pixelDelta();
  const qint64 dy = !pixels.isNull() ? pixels.y()
                                     : qint64(event->angleDelta().y()) * QApplication::wheelScrollLines() * 20 / 120;
  event->accept();
  if (dy == 0) return;
  Q_EMIT userScrolled();
  scrollTo(top_ - dy, true);
}

bool ChatListView::moveByKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool plain = modifiers == Qt::NoModifier;
  const bool control = modifiers == Qt::ControlModifier;
  const qint64 page = std::max(1, viewport()->height());
  const qint64 end = std::max<qint64>(0, contentHeight() - viewport()->height());
  qint64 target = 0;
  switch (event->key()) {
    case Qt::Key_PageDown:
      if (!plain) return false;
      target = top_ + page;
      break;
    case Qt::Key_PageUp:
      if (!plain) return false;
      target = top_ - page;
      break;
    case Qt::Key_Home:
      if (!plain && !control) return false;
      target = 0;
      break;
    case Qt::Key_End:
      if (!plain && !control) return false;
      target = end;
      break;
    default: return false;
  }
  event->accept();
  Q_EMIT userScrolled();
  scrollTo(std::clamp<qint64>(target, 0, end), true);
  return true;
}

void ChatListView::keyPressEvent(QKeyEvent* event) {
  if (!moveByKey(event)) QAbstractScrollArea::keyPressEvent(event);
}

bool ChatListView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType() &&
      viewport()->isAncestorOf(static_cast<QWidget*>(watched)) && moveByKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatListView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  place();
}

}  // namespace korvantis
