// Rows coming and going in a run: the rows around it keep their widgets,
// heights and keys as they are, so that a few rows more or less cost the
// same in a column of any length (the artifacts of a new reply arriving in
// a list of tens of thousands, or giving way to the same artifacts stored
// under new ids when the reply ends).
#include "lazy_column.h"

#include <algorithm>
#include <iterator>

namespace korvantis {

std::optional<std::pair<QString, qint64>> LazyColumn::shownRow() const {
  // A place kept otherwise follows its own row, or the end.
  if (keptEnd_ || kept_ || toColumnEnd_) return std::nullopt;
  const Anchor a = anchor();
  if (a.row < 0 || a.row >= int(rows_.size())) return std::nullopt;
  return std::make_pair(rows_[size_t(a.row)].key, a.offset);
}

void LazyColumn::settleRows(const std::optional<std::pair<QString, qint64>>& shown) {
  // Each widget shows the row it now stands at.
  updateWidgets();
  measure(columnWidth());
  layOut();
  if (shown)
    if (const int row = indexOf(shown->first); row >= 0) top_ = y_[size_t(row)] + shown->second;
  clampTop();
  place();
}

bool LazyColumn::insertRows(int at, const QStringList& keys) {
  if (at < 0 || at > int(rows_.size()) || keys_.size() != qsizetype(rows_.size())) return false;
  if (keys.isEmpty()) return true;
  // Keys must be new, and new to one another.
  QHash<QString, int> added;
  added.reserve(keys.size());
  for (int i = 0; i < keys.size(); ++i) {
    if (positions_.contains(keys.at(i)) || added.contains(keys.at(i))) return false;
    added.insert(keys.at(i), at + i);
  }
  const auto shown = shownRow();
  const int count = int(keys.size());
  // The rows below move down by the run's length; their keys are not
  // hashed again.
  for (auto it = positions_.begin(); it != positions_.end(); ++it)
    if (*it >= at) *it += count;
  positions_.insert(added);
  std::vector<Row> fresh(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) fresh[size_t(i)].key = keys.at(i);
  rows_.insert(rows_.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  keys_.insert(at, count, QString());
  std::copy(keys.cbegin(), keys.cend(), keys_.begin() + at);
  settleRows(shown);
  return true;
}

bool LazyColumn::removeRows(int at, int count) {
  if (at < 0 || count < 0 || at + count > int(rows_.size()) || keys_.size() != qsizetype(rows_.size()))
    return false;
  if (count == 0) return true;
  const auto shown = shownRow();
  for (int i = at; i < at + count; ++i) {
    Row& row = rows_[size_t(i)];
    positions_.remove(row.key);
    if (QWidget* widget = keptWidgets_.take(row.key)) letGo(row.key, widget);
    setHeight(row, -1, false);
    if (row.widget) releaseRow(row, true);
  }
  rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
  keys_.remove(at, count);
  for (auto it = positions_.begin(); it != positions_.end(); ++it)
    if (*it >= at + count) *it -= count;
  settleRows(shown);
  return true;
}

bool LazyColumn::replaceRows(int at, int count, const QStringList& keys) {
  if (at < 0 || count < 0 || at + count > int(rows_.size()) || keys_.size() != qsizetype(rows_.size()))
    return false;
  // Keys must be new to the rows outside the run, and new to one another;
  // a key of the run itself takes its row along (widget and height).
  std::vector<int> from(static_cast<size_t>(keys.size()), -1);
  QHash<QString, int> added;
  added.reserve(keys.size());
  for (int i = 0; i < keys.size(); ++i) {
    const int now = positions_.value(keys.at(i), -1);
    if ((now >= 0 && (now < at || now >= at + count)) || added.contains(keys.at(i))) return false;
    from[size_t(i)] = now;
    added.insert(keys.at(i), at + i);
  }
  auto shown = shownRow();
  const int length = int(keys.size());
  // The row at the view's top given way: the view goes to the row that
  // takes its place in the run (the same artifact stored under a new id).
  if (shown && length > 0 && !added.contains(shown->first))
    if (const int row = indexOf(shown->first); row >= at && row < at + count)
      shown->first = keys.at(std::min(row - at, length - 1));
  std::vector<Row> fresh(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    if (const int now = from[size_t(i)]; now >= 0) {
      fresh[size_t(i)] = std::move(rows_[size_t(now)]);
      rows_[size_t(now)].key = QString();  // taken
    } else {
      fresh[size_t(i)].key = keys.at(i);
    }
  }
  for (int i = at; i < at + count; ++i) {
    Row& row = rows_[size_t(i)];
    if (row.key.isNull()) continue;  // taken
    positions_.remove(row.key);
    if (QWidget* widget = keptWidgets_.take(row.key)) letGo(row.key, widget);
    setHeight(row, -1, false);
    if (row.widget) releaseRow(row, true);
  }
  rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
  rows_.insert(rows_.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  if (const int moved = length - count; moved != 0)
    for (auto it = positions_.begin(); it != positions_.end(); ++it)
      if (*it >= at + count) *it += moved;
  positions_.insert(added);  // the run's keys, those taken along too
  keys_.remove(at, count);
  keys_.insert(at, length, QString());
  std::copy(keys.cbegin(), keys.cend(), keys_.begin() + at);
  settleRows(shown);
  return true;
}

}  // namespace korvantis
