#pragma once
// A scrolling column of rows of different heights that builds only the rows
// in view (and a few around them). Rows are identified by a key: a row
// widget is kept while its key stays in view and brought up to date instead
// of being built again. Heights are measured at the column's width when a
// row is built; rows not built yet count with the average height measured
// when the rows were last set. The scroll bar spans the whole column: a row
// measured on the way keeps the rows in view where they are (and the end of
// the column at the bottom when the view was there), so the thumb says where
// the view is and a drag to the bottom shows the last row. Home and End (with
// Ctrl too), Page Up and Page Down move the column from anywhere in it.
#include <QAbstractScrollArea>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMargins>
#include <QUuid>
#include <functional>
#include <vector>

namespace korvantis {

class LazyColumn : public QAbstractScrollArea {
  Q_OBJECT
 public:
  struct Source {
    // Builds the widget of row `row`.
    std::function<QWidget*(int row, QWidget* parent)> make;
    // Brings a kept widget up to date with row `row`.
    std::function<void(QWidget* widget, int row)> update;
    // A widget to keep when it leaves the view (it holds state of its own).
    std::function<bool(QWidget* widget)> keep;
    // Shows row `row` in a widget that another row no longer needs; without
    // it such widgets go and new ones are built.
    std::function<void(QWidget* widget, int row)> reuse;
  };

  LazyColumn(Source source, QMargins insets, int spacing, QWidget* parent = nullptr);
  ~LazyColumn() override;

  // The rows by key, in order. Widgets whose key stays are kept and brought
  // up to date; the others go.
  void setRows(const QList<QUuid>& keys);
  // Brings every built widget up to date.
  void refreshRows();
  const QList<QUuid>& rows() const { return keys_; }
  // The built widget of a key, or none.
  QWidget* widgetFor(const QUuid& key) const { return built_.value(key); }
  int builtCount() const { return int(built_.size()); }
  // Widgets built so far (for the benchmarks and tests).
  int madeCount() const { return made_; }
  int contentHeight() const;
  void scrollTo(int y);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int rowWidth() const;
  int measure(QWidget* widget) const;
  double estimate() const;
  void rebuildOffsets();
  void reflow(int from);
  void updateRange();
  void layoutRows();
  void scheduleLayout();
  // Hides a row out of view (see release).
  void hideRow(QWidget* widget);
  void release(QWidget* widget);

  Source source_;
  QMargins insets_;
  int spacing_;
  QList<QUuid> keys_;
  QHash<QUuid, int> positions_;
  QHash<QUuid, QWidget*> built_;
  QList<QWidget*> spare_;  // widgets no row needs now, for `reuse`
  int made_ = 0;
  QHash<QUuid, int> heights_;  // measured at heightsWidth_
  int heightsWidth_ = -1;
  qint64 measuredTotal_ = 0;
  double guess_ = 0;             // the height of a row not measured yet
  std::vector<double> rowHeights_;  // the height each row counts with
  std::vector<double> offsets_;  // top of each row, and the end
  bool layoutPending_ = false;
  bool laying_ = false;
};

}  // namespace korvantis
