#include "lazy_column.h"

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
// The height a row counts with before any row was measured.
constexpr qint64 kFirstGuess = 80;

int heightOf(QWidget* widget, int width) {
  const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max({height, widget->minimumHeight(), 0});
}

}  // namespace

LazyColumn::LazyColumn(Source source, QMargins insets, int spacing, QWidget* parent)
    : QAbstractScrollArea(parent), source_(std::move(source)), insets_(insets), spacing_(spacing) {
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
    moveTo(value >= verticalScrollBar()->maximum() ? range : stepTop(value), true);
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

LazyColumn::~LazyColumn() = default;  // spare and kept widgets are children of the viewport

void LazyColumn::setReach(int pixels) {
  reach_ = std::max(0, pixels);
  placeLater();
}

int LazyColumn::columnWidth() const { return std::max(1, viewport()->width() - insets_.left() - insets_.right()); }

int LazyColumn::reach() const { return reach_ > 0 ? reach_ : std::max(viewport()->height(), 200); }

qint64 LazyColumn::contentHeight() const {
  if (rows_.empty() || y_.size() != rows_.size() + 1) return insets_.top() + insets_.bottom();
  return y_.back() - spacing_ + insets_.bottom();
}

QWidget* LazyColumn::rowWidget(int index) const {
  return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)].widget.data() : nullptr;
}

QWidget* LazyColumn::widgetFor(const QString& key) const {
  if (QWidget* widget = rowWidget(indexOf(key))) return widget;
  return keptWidgets_.value(key);
}

QList<QWidget*> LazyColumn::rowWidgets() const {
  QList<QWidget*> out;
  for (const Row& row : rows_)
    if (row.widget) out << row.widget;
  return out;
}

QList<QWidget*> LazyColumn::builtWidgets() const {
  std::vector<std::pair<int, QWidget*>> built;
  for (int i = 0; i < int(rows_.size()); ++i)
    if (rows_[size_t(i)].widget) built.emplace_back(i, rows_[size_t(i)].widget.data());
  for (auto it = keptWidgets_.cbegin(); it != keptWidgets_.cend(); ++it) built.emplace_back(indexOf(it.key()), it.value());
  std::sort(built.begin(), built.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QWidget*> out;
  out.reserve(qsizetype(built.size()));
  for (const auto& entry : built) out << entry.second;
  return out;
}

int LazyColumn::builtCount() const {
  int count = int(keptWidgets_.size());
  for (const Row& row : rows_) count += row.widget ? 1 : 0;
  return count;
}

void LazyColumn::updateWidgets() {
  if (!source_.update) return;
  for (int i = 0; i < int(rows_.size()); ++i)
    if (QWidget* widget = rows_[size_t(i)].widget) source_.update(widget, i);
  for (auto it = keptWidgets_.cbegin(); it != keptWidgets_.cend(); ++it) source_.update(it.value(), indexOf(it.key()));
}

void LazyColumn::refreshRows() {
  updateWidgets();
  placeLater();
}

void LazyColumn::setRows(const QStringList& keys) {
  if (keys == keys_ && rows_.size() == size_t(keys.size())) {
    refreshRows();
    return;
  }
  // The row at the view's top: the view stays on it, wherever it goes in
  // the column (a place kept otherwise follows its own row, or the end).
  std::optional<std::pair<QString, qint64>> shown;
  if (!keptEnd_ && !kept_ && !toColumnEnd_) {
    const Anchor a = anchor();
    if (a.row >= 0 && a.row < int(rows_.size())) shown.emplace(rows_[size_t(a.row)].key, a.offset);
  }
  QHash<QString, int> positions;
  positions.reserve(keys.size());
  for (int i = 0; i < keys.size(); ++i) positions.insert(keys.at(i), i);
  std::vector<Row> old = std::exchange(rows_, {});
  rows_.reserve(size_t(keys.size()));
  for (const QString& key : keys) {
    const auto found = positions_.constFind(key);
    if (found != positions_.constEnd() && !old[size_t(*found)].key.isNull()) {
      rows_.push_back(std::move(old[size_t(*found)]));
      old[size_t(*found)].key = QString();  // taken
    } else {
      Row row;
      row.key = key;
      rows_.push_back(std::move(row));
    }
  }
  keys_ = keys;
  positions_ = std::move(positions);
  for (Row& row : old) {
    if (row.key.isNull()) continue;  // taken
    setHeight(row, -1, false);
    if (row.widget) releaseRow(row, true);
  }
  for (auto it = keptWidgets_.begin(); it != keptWidgets_.end();) {
    if (positions_.contains(it.key())) {
      ++it;
      continue;
    }
    QWidget* widget = it.value();
    const QString key = it.key();
    it = keptWidgets_.erase(it);
    letGo(key, widget);
  }
  updateWidgets();
  // The rows take their places; the view stays on the row it showed at its
  // top, or, when that row is gone, where it was in the column.
  measure(columnWidth());
  layOut();
  if (shown)
    if (const int row = indexOf(shown->first); row >= 0) top_ = y_[size_t(row)] + shown->second;
  clampTop();
  place();
}

void LazyColumn::releaseWidgets() {
  for (Row& row : rows_)
    if (row.widget) releaseRow(row, true);
}

void LazyColumn::forgetHeight(const QString& key) {
  const int index = indexOf(key);
  if (index < 0 || rows_[size_t(index)].widget) return;
  setHeight(rows_[size_t(index)], -1, false);
  placeLater();
}

void LazyColumn::releaseRow(Row& row, bool gone) {
  QWidget* widget = row.widget;
  row.widget = nullptr;
  row.windowed = nullptr;
  if (!widget) return;
  // A text clicked in the row hands the focus to the column, which keeps
  // taking the keys that move it.
  if (widget->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  widget->hide();
  if (!gone && source_.keep && source_.keep(widget)) {
    keptWidgets_.insert(row.key, widget);
    return;
  }
  letGo(row.key, widget);
}

void LazyColumn::letGo(const QString& key, QWidget* widget) {
  widget->hide();
  if (source_.release) {
    source_.release(key, widget);
  } else if (source_.reuse && !(source_.keep && source_.keep(widget))) {
    spare_.append(widget);
  } else {
    widget->deleteLater();
  }
}

qint64 LazyColumn::meanHeight() const {
  return measuredCount_ > 0 ? std::llround(double(measuredTotal_) / double(measuredCount_)) : kFirstGuess;
}
bool LazyColumn::measure(int width) {
  bool changed = false;
  for (int i = 0; i < int(rows_.size()); ++i) {
    Row& row = rows_[size_t(i)];
    qint64 height = row.height;
    bool measured = row.measured;
    if (row.widget) {
      if (row.windowed) {
        row.shown = row.windowed->extent(width);
      } else {
        const int h = heightOf(row.widget, width);
        row.shown = {0, h, h};
      }
      height = row.shown.height;
      measured = true;
      if (height < 0) {
        // Its widget does not know yet: the row keeps its estimate.
        height = row.height >= 0 && !row.measured && row.width == width
                     ? row.height
                     : (source_.estimate ? std::max<qint64>(0, source_.estimate(i, width)) : meanHeight());
        height = std::max<qint64>(height, row.shown.shownTop + row.shown.shownHeight);
        row.shown.height = height;
        measured = false;
      }
    } else if (!row.measured && !source_.estimate && row.height >= 0) {
      // Counted as tall as the rows measured so far, as they are measured.
      height = meanHeight();
    } else if (row.height >= 0 && row.width == width) {
      continue;
    } else if (row.measured && row.height >= 0 && row.width > 0 && row.height > 4 * std::max(viewport()->height(), 200)) {
      // A tall row shown at another width: its text wraps at about the
      // ratio of the widths more or less often (an estimate is made anew).
      height = std::max<qint64>(1, std::llround(double(row.height) * row.width / width));
    } else {
      height = source_.estimate ? std::max<qint64>(0, source_.estimate(i, width)) : meanHeight();
      measured = false;
    }
    if (height != row.height) changed = true;
    setHeight(row, height, measured);
    row.width = width;
  }
  return changed;
}

void LazyColumn::setHeight(Row& row, qint64 height, bool measured) {
  if (row.measured) measuredTotal_ -= row.height, --measuredCount_;
  row.height = height;
  row.measured = measured;
  if (measured) measuredTotal_ += height, ++measuredCount_;
}

void LazyColumn::layOut() {
  y_.resize(rows_.size() + 1);
  y_[0] = insets_.top();
  for (size_t i = 0; i < rows_.size(); ++i) y_[i + 1] = y_[i] + std::max<qint64>(0, rows_[i].height) + spacing_;
}

void LazyColumn::clampTop() {
  top_ = std::clamp<qint64>(top_, 0, std::max<qint64>(0, contentHeight() - viewport()->height()));
}

void LazyColumn::giveSight(Row& row, qint64 rowTop) {
  if (row.windowed) row.windowed->setSight(top_ - rowTop, top_ + viewport()->height() - rowTop);
}

bool LazyColumn::makeNearSight(int width) {
  const int n = int(rows_.size());
  if (n == 0 || !source_.make) return false;
  const qint64 from = top_ - reach(), to = top_ + viewport()->height() + reach();
  // The first row that ends below `from`.
  int i = std::max(0, int(std::upper_bound(y_.begin(), y_.begin() + n, from) - y_.begin()) - 1);
  bool made = false;
  for (; i < n && y_[size_t(i)] < to; ++i) {
    Row& row = rows_[size_t(i)];
    if (row.widget || y_[size_t(i)] + row.height <= from) continue;
    QWidget* widget = keptWidgets_.take(row.key);
    if (!widget && source_.reuse && !spare_.isEmpty()) {
      widget = spare_.takeLast();
      source_.reuse(widget, i);
    }
    if (!widget) {
      widget = source_.make(i, viewport());
      if (!widget) continue;
      ++made_;
    }
    row.widget = widget;
    row.windowed = dynamic_cast<WindowedRow*>(widget);
    // At its width, its layout done, so that it is placed and measured as
    // it will be shown.
    widget->resize(width, std::max(1, heightOf(widget, width)));
    if (QLayout* layout = widget->layout()) layout->activate();
    giveSight(row, y_[size_t(i)]);
    made = true;
  }
  return made;
}

void LazyColumn::releaseFarOff() {
  const qint64 from = top_ - 2 * reach(), to = top_ + viewport()->height() + 2 * reach();
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    if (row.widget && (y_[i] + row.height <= from || y_[i] >= to)) releaseRow(row, false);
  }
}

void LazyColumn::position(int width) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    if (!row.widget) continue;
    const qint64 at = std::clamp(y_[i] + row.shown.shownTop - top_, -kFarthest, kFarthest);
    const QRect r(insets_.left(), int(at), width, std::max(0, row.shown.shownHeight));
    if (row.widget->geometry() != r) row.widget->setGeometry(r);
    if (row.widget->isHidden()) row.widget->show();
  }
}

void LazyColumn::syncBar() {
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

void LazyColumn::place() {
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
  if (settled) noteRestingSpot();
  else resting_.reset();
  placing_ = false;
  if (placeAgain_) placeLater();
}

void LazyColumn::placeLater() {
  if (placePending_) return;
  placePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (placePending_) place();
      },
      Qt::QueuedConnection);
}

void LazyColumn::scrollTo(qint64 top) { moveTo(top, true); }

qint64 LazyColumn::stepTop(int value) const {
  const qint64 top = qint64(value) * unit_;
  if (unit_ == 1 || rows_.empty() || y_.size() != rows_.size() + 1) return top;
  // A step of several pixels that holds the top of a row stands for that
  // row: the thumb dragged to the row shows it from its top.
  const auto next = std::lower_bound(y_.begin(), y_.end() - 1, top);
  return next != y_.end() - 1 && *next < top + unit_ ? *next : top;
}

void LazyColumn::moveTo(qint64 top, bool byUser) {
  if (byUser) keptEnd_.reset(), kept_.reset(), movedByUser_ = true;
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

void LazyColumn::ensureWidgetVisible(QWidget* child, int xmargin, int ymargin) {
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
  moveTo(target, true);
}

bool LazyColumn::viewportEvent(QEvent* event) {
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
void LazyColumn::scrollContentsBy(int, int) {}

void LazyColumn::wheelEvent(QWheelEvent* event) {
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
  moveTo(top_ - dy, true);
}

bool LazyColumn::moveByKey(QKeyEvent* event) {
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
  moveTo(std::clamp<qint64>(target, 0, end), true);
  return true;
}

void LazyColumn::keyPressEvent(QKeyEvent* event) {
  if (!moveByKey(event)) QAbstractScrollArea::keyPressEvent(event);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType() &&
      viewport()->isAncestorOf(static_cast<QWidget*>(watched)) && moveByKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QAbstractScrollArea::eventFilter(watched, event);
}

void LazyColumn::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  place();
}

}  // namespace korvantis
