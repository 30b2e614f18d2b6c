#include "lazy_column.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

// Rows built beyond the view, above and below.
constexpr int kOverscan = 200;
// The height a row counts with before any row was measured.
constexpr double kFirstGuess = 80.0;

}  // namespace

LazyColumn::LazyColumn(Source source, QMargins insets, int spacing, QWidget* parent)
    : QAbstractScrollArea(parent), source_(std::move(source)), insets_(insets), spacing_(spacing) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  // The column's keys, also while a part of a row (a selectable text) has
  // the focus: those parts leave them to the column.
  const std::pair<QKeySequence, QAbstractSlider::SliderAction> moves[] = {
      {QKeySequence(Qt::Key_Home), QAbstractSlider::SliderToMinimum},
      {QKeySequence(Qt::CTRL | Qt::Key_Home), QAbstractSlider::SliderToMinimum},
      {QKeySequence(Qt::Key_End), QAbstractSlider::SliderToMaximum},
      {QKeySequence(Qt::CTRL | Qt::Key_End), QAbstractSlider::SliderToMaximum},
      {QKeySequence(Qt::Key_PageUp), QAbstractSlider::SliderPageStepSub},
      {QKeySequence(Qt::Key_PageDown), QAbstractSlider::SliderPageStepAdd},
  };
  for (const auto& [sequence, action] : moves) {
    auto* shortcut = new QShortcut(sequence, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, action] { verticalScrollBar()->triggerAction(action); });
  }
}

LazyColumn::~LazyColumn() = default;  // spare widgets are children of the viewport

int LazyColumn::rowWidth() const { return std::max(1, viewport()->width() - insets_.left() - insets_.right()); }

int LazyColumn::measure(QWidget* widget) const {
  const int width = rowWidth();
  const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max({height, widget->minimumHeight(), 1});
}

double LazyColumn::estimate() const {
  if (heights_.isEmpty()) return guess_ > 0 ? guess_ : kFirstGuess;
  return double(measuredTotal_) / double(heights_.size());
}

void LazyColumn::setRows(const QList<QUuid>& keys) {
  keys_ = keys;
  positions_.clear();
  positions_.reserve(keys.size());
  for (int i = 0; i < keys.size(); ++i) positions_.insert(keys.at(i), i);
  for (auto it = built_.begin(); it != built_.end();) {
    if (positions_.contains(it.key())) {
      if (source_.update) source_.update(it.value(), positions_.value(it.key()));
      ++it;
      continue;
    }
    release(it.value());
    it = built_.erase(it);
  }
  rebuildOffsets();
  layoutRows();
}

void LazyColumn::hideRow(QWidget* widget) {
  // A text clicked in a row that leaves the view hands the focus to the
  // column, which keeps taking the keys that move it.
  if (widget->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  widget->hide();
}

void LazyColumn::release(QWidget* widget) {
  hideRow(widget);
  if (source_.reuse && !(source_.keep && source_.keep(widget))) {
    spare_.append(widget);
    return;
  }
  widget->deleteLater();
}

void LazyColumn::refreshRows() {
  if (source_.update)
    for (auto it = built_.begin(); it != built_.end(); ++it) source_.update(it.value(), positions_.value(it.key()));
  scheduleLayout();
}

void LazyColumn::rebuildOffsets() {
  // The guess stays until the rows are set again: a row measured later
  // moves the rows after it by its own difference only.
  guess_ = estimate();
  rowHeights_.resize(size_t(keys_.size()));
  for (int i = 0; i < keys_.size(); ++i) {
    const auto h = heights_.constFind(keys_.at(i));
    rowHeights_[size_t(i)] = h == heights_.cend() ? guess_ : double(*h);
  }
  offsets_.assign(size_t(keys_.size()) + 1, 0.0);
  reflow(0);
}

void LazyColumn::reflow(int from) {
  const size_t count = rowHeights_.size();
  double y = offsets_[size_t(from)];
  for (size_t i = size_t(from); i < count; ++i) {
    offsets_[i] = y;
    y += rowHeights_[i] + (i + 1 < count ? spacing_ : 0);
  }
  offsets_.back() = y;
  updateRange();
}

void LazyColumn::updateRange() {
  verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

int LazyColumn::contentHeight() const {
  if (keys_.isEmpty()) return 0;
  return int(std::ceil(offsets_.back())) + insets_.top() + insets_.bottom();
}

void LazyColumn::scrollTo(int y) { verticalScrollBar()->setValue(y); }

void LazyColumn::layoutRows() {
  if (laying_) return;
  laying_ = true;
  layoutPending_ = false;
  QScrollBar* bar = verticalScrollBar();
  const int width = rowWidth();
  if (width != heightsWidth_) {
    heights_.clear();
    measuredTotal_ = 0;
    heightsWidth_ = width;
    rebuildOffsets();
  }
  // Measuring can change heights and so positions: a few passes settle it.
  // The view stays on the row at its top (or at the column's end when it
  // was there), so the rows measured above or under it do not move it. A
  // jump far into a long list may not settle in those passes: the rows
  // built so far are placed, and the next turn goes on.
  for (int pass = 0;; ++pass) {
    const int value = bar->value();
    const bool atEnd = value > 0 && value >= bar->maximum();
    const double top = value - insets_.top() - kOverscan;
    const double bottom = value + viewport()->height() - insets_.top() + kOverscan;
    const auto first = std::upper_bound(offsets_.begin(), offsets_.end() - 1, top);
    const int from = std::max(0, int(first - offsets_.begin()) - 1);
    const auto atTop = std::upper_bound(offsets_.begin(), offsets_.end() - 1, double(value - insets_.top()));
    const int anchor = std::max(0, int(atTop - offsets_.begin()) - 1);
    const double into = value - offsets_[size_t(anchor)];
    int firstChanged = -1;
    QSet<QUuid> inView;
    for (int i = from; i < keys_.size() && offsets_[size_t(i)] < bottom; ++i) {
      const QUuid& key = keys_.at(i);
      inView.insert(key);
      QWidget* widget = built_.value(key);
      bool fresh = false;
      if (!widget) {
        fresh = true;
        if (!spare_.isEmpty()) {
          widget = spare_.takeLast();
          source_.reuse(widget, i);
        } else {
          widget = source_.make(i, viewport());
          widget->installEventFilter(this);
          ++made_;
        }
        built_.insert(key, widget);
      }
      // Heights are measured once per row and width, and again when the
      // row's contents change (see eventFilter).
      const auto known = heights_.constFind(key);
      if (!fresh && known != heights_.cend()) continue;
      const int h = measure(widget);
      if (known == heights_.cend() || *known != h) {
        measuredTotal_ += h - (known == heights_.cend() ? 0 : *known);
        heights_.insert(key, h);
      }
      if (rowHeights_[size_t(i)] != h) {
        rowHeights_[size_t(i)] = h;
        if (firstChanged < 0) firstChanged = i;
      }
    }
    if (firstChanged >= 0) {
      reflow(firstChanged);
      bar->setValue(atEnd ? bar->maximum() : int(std::lround(offsets_[size_t(anchor)] + into)));
      if (pass < 3) continue;
      scheduleLayout();
    }
    const int scroll = bar->value();
    for (auto it = built_.begin(); it != built_.end();) {
      QWidget* widget = it.value();
      if (!inView.contains(it.key())) {
        if (source_.keep && source_.keep(widget)) {
          hideRow(widget);
          ++it;
          continue;
        }
        release(widget);
        it = built_.erase(it);
        continue;
      }
      const int row = positions_.value(it.key());
      widget->setGeometry(insets_.left(), insets_.top() + int(std::lround(offsets_[size_t(row)])) - scroll, width,
                          heights_.value(it.key()));
      widget->show();
      ++it;
    }
    break;
  }
  laying_ = false;
}

void LazyColumn::scheduleLayout() {
  if (layoutPending_) return;
  layoutPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (layoutPending_) layoutRows();
  });
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateRange();
  layoutRows();
}

void LazyColumn::scrollContentsBy(int, int) { layoutRows(); }

bool LazyColumn::viewportEvent(QEvent* event) { return QAbstractScrollArea::viewportEvent(event); }

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
  // A row whose contents changed asks for a new height.
  if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const QUuid key = built_.key(widget);
    if (!key.isNull() && heights_.contains(key) && heights_.value(key) != measure(widget)) {
      // Measured again where it is laid out next.
      measuredTotal_ -= heights_.value(key);
      heights_.remove(key);
      scheduleLayout();
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace korvantis
