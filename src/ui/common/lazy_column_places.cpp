// The lazy column's places: what the view stays on while the rows take
// their heights (the row at its top, a row or the column's end at its
// bottom, a place kept in a row), and the places a tab keeps for its next
// view.
#include "lazy_column.h"

#include <algorithm>

namespace korvantis {

LazyColumn::Anchor LazyColumn::anchor() const {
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
      a.offset = kept_->offset(std::max<qint64>(0, rows_[size_t(a.row)].height)) -
                 (kept_->atTop ? 0 : viewport()->height() / 3);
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
  a.height = rows_[size_t(a.row)].height;
  a.measured = rows_[size_t(a.row)].measured;
  if (resting_ && resting_->top == top_ && resting_->key == rows_[size_t(a.row)].key && rows_[size_t(a.row)].windowed)
    a.spot = resting_->spot;
  return a;
}

void LazyColumn::noteRestingSpot() {
  resting_.reset();
  if (keptEnd_ || kept_ || toColumnEnd_) return;
  const Anchor a = anchor();
  if (a.row < 0 || a.offset <= 0) return;
  WindowedRow* windowed = rows_[size_t(a.row)].windowed;
  if (!windowed) return;
  const WindowedRow::Spot spot = windowed->spotAt(a.offset);
  if (spot.part >= 0) resting_ = RestingSpot{rows_[size_t(a.row)].key, spot, top_};
}

void LazyColumn::follow(const Anchor& a) {
  if (a.columnEnd) {
    top_ = contentHeight() - viewport()->height();
    clampTop();
    return;
  }
  if (a.row < 0 || a.row >= int(rows_.size())) return;
  const Row& row = rows_[size_t(a.row)];
  const qint64 rowTop = y_[size_t(a.row)];
  if (a.end) {
    top_ = rowTop + row.height + insets_.bottom() - viewport()->height();
    clampTop();
    return;
  }
  qint64 offset = a.offset;
  const qint64 height = std::max<qint64>(0, row.height);
  if (a.spot && row.windowed) {
    offset = row.windowed->offsetOf(*a.spot);
  } else if (!a.measured && row.measured && a.height > 0 && height != a.height && offset > 0) {
    // Measured for the first time: the view keeps its share of the row it
    // lay in, as the scroll bar did when the row was estimated.
    offset = qint64(double(offset) * double(height) / double(a.height));
  }
  // A row measured shorter than the view lay into keeps the view on it (or
  // on the gap after it, where it lay there).
  if (offset > 0) offset = std::min(offset, std::max<qint64>(0, height + spacing_ - 1));
  top_ = rowTop + offset;
  clampTop();
}

void LazyColumn::keepEndInSight(const QString& key) {
  keptEnd_ = key;
  toColumnEnd_ = false;
  kept_.reset();
  place();
}

void LazyColumn::keepInSight(const QString& key, std::function<qint64(qint64 rowHeight)> offset) {
  keptEnd_.reset();
  toColumnEnd_ = false;
  kept_ = KeptPlace{key, std::move(offset)};
  // The view moves there at once: what was in sight is painted anew.
  viewport()->update();
  place();
}

bool LazyColumn::followsEnd() const {
  if (keptEnd_ && indexOf(*keptEnd_) >= 0) return true;
  if (kept_ && indexOf(kept_->key) >= 0) return false;
  if (toColumnEnd_) return true;
  const qint64 range = std::max<qint64>(0, contentHeight() - viewport()->height());
  // A view that shows the whole column is at the end where the column grows.
  return top_ >= range && (range > 0 || growsAtEnd_);
}

LazyColumn::Place LazyColumn::shownPlace() const {
  Place shown;
  shown.chosen = movedByUser_;
  if (followsEnd()) {
    if (keptEnd_ && indexOf(*keptEnd_) >= 0) {
      shown.at = Place::At::rowEnd;
      shown.key = *keptEnd_;
    } else {
      shown.at = Place::At::end;
    }
    return shown;
  }
  const Anchor a = anchor();
  if (a.row < 0 || a.row >= int(rows_.size())) return shown;
  const Row& row = rows_[size_t(a.row)];
  shown.key = row.key;
  shown.offset = a.offset;
  if (row.windowed) {
    const WindowedRow::Spot spot = row.windowed->spotAt(a.offset);
    shown.part = spot.part;
    shown.partOffset = spot.into;
  }
  return shown;
}

void LazyColumn::showPlace(const Place& where) {
  if (where.at != Place::At::end && indexOf(where.key) < 0) return;
  movedByUser_ = where.chosen;
  switch (where.at) {
    case Place::At::end:
      keptEnd_.reset();
      kept_.reset();
      toColumnEnd_ = true;
      break;
    case Place::At::rowEnd:
      keepEndInSight(where.key);
      return;
    case Place::At::row: {
      keptEnd_.reset();
      toColumnEnd_ = false;
      // In a row that shows a part of itself, the same part: its place
      // follows as the heights around it become known.
      kept_ = KeptPlace{where.key,
                        [this, where](qint64) {
                          const int row = indexOf(where.key);
                          WindowedRow* windowed = row >= 0 ? rows_[size_t(row)].windowed : nullptr;
                          return where.part >= 0 && windowed ? windowed->offsetOf({where.part, where.partOffset})
                                                             : where.offset;
                        },
                        true};
      break;
    }
  }
  viewport()->update();
  place();
}

}  // namespace korvantis
