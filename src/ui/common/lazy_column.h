#pragma once
// The scrolling column every long list of the window is shown in (the chat,
// the Artifacts tab, History): rows of different heights, with widgets for
// the rows near sight only. The others count with the height they had when
// last shown, or with an estimate. Rows are known by a key: a row whose key
// stays keeps its widget and height, and the view stays on what it showed
// (rows measured, added or taken away above it move the column, not the
// view; at the column's end it stays at the end, and follows it as the
// column grows). Positions are 64-bit and the scroll bar
// counts in steps of several pixels once the column is taller than it can
// count in pixels, so the thumb says where the view is in any column and a
// drag to the bottom shows the last row. A row taller than a widget may be
// (a reply of many megabytes) shows the part of itself near sight
// (WindowedRow). Page Up, Page Down, Home and End (with Ctrl too) move the
// column whichever of its widgets has the focus. The rows' widgets are
// children of the viewport, placed by the column.
#include "ui/common/list_place.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace korvantis {

// A row widget that shows a window of itself: told what band of the row is
// in sight, it shows the part of itself around that band, and says where
// that part lies in the row and how tall the whole row is.
class WindowedRow {
 public:
  virtual ~WindowedRow() = default;
  // The part of the row in sight, in pixels from the row's top; it may lie
  // partly or wholly outside the row (above it, or below).
  virtual void setSight(qint64 top, qint64 bottom) = 0;
  struct Extent {
    qint64 shownTop = 0;  // where the widget's top lies in the row
    int shownHeight = 0;  // the widget's height
    qint64 height = 0;    // the whole row's; below 0 while not known (the
                          // widget waits for its content): the row keeps
                          // its estimate until it is
  };
  // At the given width.
  virtual Extent extent(int width) = 0;
  // A place in the row that stays on the same content however the heights
  // of its parts become known: a part of it and how far into that part,
  // for what lies `offset` pixels below the row's top; and where such a
  // place lies now. A part below 0: pixels from the row's top.
  struct Spot {
    int part = -1;
    qint64 into = 0;
  };
  virtual Spot spotAt(qint64 offset) { return {-1, offset}; }
  virtual qint64 offsetOf(const Spot& spot) { return spot.into; }
};

class LazyColumn : public QAbstractScrollArea {
  Q_OBJECT
 public:
  struct Source {
    // The widget of row `row`, a child of `parent` (the viewport): made, or
    // one its owner holds.
    std::function<QWidget*(int row, QWidget* parent)> make;
    // Brings a widget up to date with row `row` (when the rows are set
    // again or refreshed).
    std::function<void(QWidget* widget, int row)> update;
    // A widget to keep, hidden, when it goes out of sight, for when its row
    // comes back (it holds state of its own).
    std::function<bool(QWidget* widget)> keep;
    // Shows row `row` in a widget that another row no longer needs; without
    // it such widgets go and new ones are made.
    std::function<void(QWidget* widget, int row)> reuse;
    // Takes back a widget its row needs no more (out of sight, or the row
    // gone); without it the column keeps it for `reuse`, or lets it go.
    std::function<void(const QString& key, QWidget* widget)> release;
    // About how tall row `row` is at that width while it has no widget;
    // without it, as tall as the rows measured so far are on average.
    std::function<qint64(int row, int width)> estimate;
  };

  LazyColumn(Source source, QMargins insets, int spacing, QWidget* parent = nullptr);
  ~LazyColumn() override;

  // The key of a row that shows the item with that id.
  static QString keyOf(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

  // How far beyond the view, above and below, rows have widgets (they go
  // at twice that); 0: a screen. 200 pixels unless set.
  void setReach(int pixels);

  // The rows, by their keys, in order. A row whose key stays keeps its
  // widget and height (brought up to date); the view stays on what it
  // showed.
  void setRows(const QStringList& keys);
  // New rows with those keys, at `at` (the rows from there on come after
  // them); and the `count` rows from `at` taken away. The other rows are
  // left as they are (a run of rows costs the same in a column of any
  // length); the view stays on what it showed, as with setRows. False, and
  // nothing changed, for a place outside the rows or a key already there.
  bool insertRows(int at, const QStringList& keys);
  bool removeRows(int at, int count);
  // The `count` rows from `at` give way to rows with those keys, in one
  // step: a key among the rows given way takes its row along (its widget
  // and height); the view stays on what it showed, as with setRows, or,
  // when the row at its top gave way, on the row in its place in the run.
  // False, and nothing changed, for a place outside the rows or a key of a
  // row outside the run.
  bool replaceRows(int at, int count, const QStringList& keys);
  const QStringList& keys() const { return keys_; }
  int rowCount() const { return int(rows_.size()); }
  int indexOf(const QString& key) const { return positions_.value(key, -1); }
  // The widget of the row at `index` while it is near sight, or none.
  QWidget* rowWidget(int index) const;
  // The widget of a row near sight or kept, or none.
  QWidget* widgetFor(const QString& key) const;
  // The widgets of the rows that have one, in order.
  QList<QWidget*> rowWidgets() const;
  // Those and the kept ones, in the rows' order.
  QList<QWidget*> builtWidgets() const;
  int builtCount() const;
  // Widgets made so far (for the benchmarks and tests).
  int madeCount() const { return made_; }
  // Brings every widget up to date.
  void refreshRows();
  // Every row gives its widget back (made again when placed).
  void releaseWidgets();
  // What is known of the row's height is known no more: it is estimated
  // again, unless it has a widget.
  void forgetHeight(const QString& key);

  // Puts the end of the row at the bottom of the view, and keeps it there
  // while the rows take their heights, until the user scrolls or it is
  // released.
  void keepEndInSight(const QString& key);
  // Lets go of the row kept at the bottom, and of the column's end if the
  // user left the view there: a row that grows then grows out of sight.
  void releaseEnd() {
    keptEnd_.reset();
    toColumnEnd_ = false;
    kept_.reset();
  }
  // Puts the place `offset` gives in the row (pixels from its top, asked
  // again as the rows take their heights; given the row's height as known
  // now) a third of the view below its top, and keeps it there until the
  // user scrolls or it is released.
  void keepInSight(const QString& key, std::function<qint64(qint64 rowHeight)> offset);

  // Where the view is: the row at its top and how far into it, or the row
  // whose end it keeps at its bottom, or the column's end when the view is
  // there.
  using Place = ListPlace;
  Place shownPlace() const;
  // Shows that place and keeps it there while the rows take their heights,
  // until the user scrolls or it is released; a place at an end follows
  // it. A row no longer there: the view stays where it is.
  void showPlace(const Place& place);
  // Whether the view is at the column's end, or keeps a row's end at its
  // bottom: it then follows the column or that row as they grow.
  bool followsEnd() const;
  // A column that grows at its end (the chat, whose newest row comes
  // last): a view showing all of it is at its end, and follows it. Others
  // (newest first) are then at their top.
  void setGrowsAtEnd(bool grows) { growsAtEnd_ = grows; }
  // Whether the user has moved the view (or it shows a place they chose).
  bool movedByUser() const { return movedByUser_; }

  qint64 contentHeight() const;
  qint64 scrollTop() const { return top_; }
  // Moves the view's top there, as the user would.
  void scrollTo(qint64 top);
  // Scrolls as little as puts the child (a widget in a row) in sight, with
  // the margins around it where it fits.
  void ensureWidgetVisible(QWidget* child, int xmargin = 50, int ymargin = 50);
  // Pixels of the column per step of the scroll bar.
  qint64 barUnit() const { return unit_; }

  // Places the rows now; otherwise each change places them on the next turn.
  void place();

 Q_SIGNALS:
  // The user moved the view (the scroll bar, the wheel, the keys).
  void userScrolled();

 protected:
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QString key;
    QPointer<QWidget> widget;
    WindowedRow* windowed = nullptr;  // the widget, when it shows a window of itself
    qint64 height = -1;               // -1: not known yet
    int width = 0;                    // the width it is known at
    bool measured = false;            // the height is a widget's, not an estimate
    WindowedRow::Extent shown;        // of the widget, as last measured
  };
  int columnWidth() const;
  int reach() const;
  // Heights of every row: measured with a widget, else estimated (or
  // scaled from another width). True when one changed.
  bool measure(int width);
  // As tall as the rows measured are on average.
  qint64 meanHeight() const;
  // Keeps the sum of the measured heights.
  void setHeight(Row& row, qint64 height, bool measured);
  void layOut();
  // The row at the top of the view and how far into it the top lies.
  struct Anchor {
    int row = -1;
    qint64 offset = 0;
    bool end = false;        // the kept row's end at the bottom
    bool columnEnd = false;  // the column's end at the bottom
    // The row's height when the anchor was taken, and whether it was
    // measured then (rather than estimated).
    qint64 height = -1;
    bool measured = true;
    // In a row that shows a part of itself, the content at the view's top
    // when the view last came to rest there: the view stays on it while
    // the parts above it change their heights (a reply laid out anew as it
    // ends).
    std::optional<WindowedRow::Spot> spot;
  };
  Anchor anchor() const;
  // Notes the content at the view's top where the view came to rest.
  void noteRestingSpot();
  // The row at the view's top and how far into it, unless the view keeps
  // a place of its own (a row's end, a place, the column's end); and the
  // rows laid out again after a change, the view back on that row.
  std::optional<std::pair<QString, qint64>> shownRow() const;
  void settleRows(const std::optional<std::pair<QString, qint64>>& shown);
  void follow(const Anchor& anchor);
  void clampTop();
  bool makeNearSight(int width);
  void releaseFarOff();
  void giveSight(Row& row, qint64 rowTop);
  void position(int width);
  void syncBar();
  void moveTo(qint64 top, bool byUser);
  // Where the view's top goes for a value of the scroll bar.
  qint64 stepTop(int value) const;
  void placeLater();
  // The row's widget leaves it: kept (unless the row is gone), taken back
  // by the owner, kept for reuse, or let go.
  void releaseRow(Row& row, bool gone);
  void letGo(const QString& key, QWidget* widget);
  // Every widget, near sight or kept, brought up to date with its row.
  void updateWidgets();
  // Page Up and Down, Home and End (with Ctrl too) move the view as in any
  // list, whichever of its widgets has the focus. True when it moved.
  bool moveByKey(QKeyEvent* event);

  Source source_;
  QMargins insets_;
  int spacing_;
  int reach_ = 200;
  QStringList keys_;
  QHash<QString, int> positions_;
  std::vector<Row> rows_;
  std::vector<qint64> y_;  // top of each row in the column; y_[n]: the column's end plus spacing
  QHash<QString, QWidget*> keptWidgets_;  // hidden, out of sight
  QList<QWidget*> spare_;                 // for `reuse`
  int made_ = 0;
  qint64 measuredTotal_ = 0;
  qint64 measuredCount_ = 0;
  qint64 top_ = 0;  // the column's pixel at the view's top
  qint64 unit_ = 1;
  std::optional<QString> keptEnd_;
  struct KeptPlace {
    QString key;
    std::function<qint64(qint64)> offset;
    bool atTop = false;  // the place at the view's top, not a third below it
  };
  std::optional<KeptPlace> kept_;
  // The content at the view's top where the view last came to rest, in a
  // row that shows a part of itself; good while the view stays at `top`.
  struct RestingSpot {
    QString key;
    WindowedRow::Spot spot;
    qint64 top = 0;
  };
  std::optional<RestingSpot> resting_;
  QWidget* focusInside_ = nullptr;  // compared only: it may be gone
  bool placing_ = false;
  bool placeAgain_ = false;
  bool placePending_ = false;
  bool syncingBar_ = false;
  // The user took the view to the column's end: it stays there while the
  // rows near sight are made and measured, until released.
  bool toColumnEnd_ = false;
  bool growsAtEnd_ = false;
  bool movedByUser_ = false;
};

}  // namespace korvantis
