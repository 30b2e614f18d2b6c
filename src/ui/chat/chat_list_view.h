#pragma once
// The chat's column of rows (the load-more button, the message bubbles, the
// typing bubble) as a scroll view that has widgets for the rows near sight
// only: the others are as tall as they were when last shown, or as they are
// estimated to be. Positions in the column are 64-bit and the scroll bar
// counts in steps of several pixels once the column is taller than it can
// count in pixels, so a chat of long replies scrolls through all of itself;
// a row taller than a widget may be (a reply of many megabytes) shows the
// part of itself near sight (ChatListRow). The rows' widgets are children
// of the viewport, placed by the view.
#include <QAbstractScrollArea>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace korvantis {

// A row widget that shows a window of itself: told what band of the row is
// in sight, it shows the part of itself around that band, and says where
// that part lies in the row and how tall the whole row is.
class ChatListRow {
 public:
  virtual ~ChatListRow() = default;
  // The part of the row in sight, in pixels from the row's top; it may lie
  // partly or wholly outside the row (above it, or below).
  virtual void setSight(qint64 top, qint64 bottom) = 0;
  struct Extent {
    qint64 shownTop = 0;  // where the widget's top lies in the row
    int shownHeight = 0;  // the widget's height
    qint64 height = 0;    // the whole row's
  };
  // At the given width.
  virtual Extent extent(int width) = 0;
};

class ChatListView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kPadding = 14;
  static constexpr int kSpacing = 8;

  struct Rows {
    // The widget of row `index`, a child of the viewport (made, or one kept).
    std::function<QWidget*(int index)> make;
    // The row's widget is not needed any more (out of sight, or its row gone).
    std::function<void(const QString& key, QWidget* widget)> release;
    // About how tall the row is at that width, while it has no widget.
    std::function<qint64(int index, int width)> estimate;
  };
  explicit ChatListView(Rows rows, QWidget* parent = nullptr);
  ~ChatListView() override;

  // The rows, by their keys, in order. A row whose key stays keeps its
  // widget and height; the position in the column stays where it was.
  void setRows(const QStringList& keys);
  const QStringList& keys() const { return keys_; }
  int rowCount() const { return int(rows_.size()); }
  QWidget* rowWidget(int index) const;
  int indexOf(const QString& key) const;
  // The widgets of the rows that have one, in order.
  QList<QWidget*> rowWidgets() const;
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

  qint64 contentHeight() const;
  qint64 scrollTop() const { return top_; }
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
    ChatListRow* windowed = nullptr;  // the widget, when it shows a window of itself
    qint64 height = -1;               // -1: not known yet
    int width = 0;                    // the width it is known at
    ChatListRow::Extent shown;        // of the widget, as last measured
  };
  int columnWidth() const;
  int screen() const;
  // Heights of every row: measured with a widget, else estimated (or
  // scaled from another width). True when one changed.
  bool measure(int width);
  void layOut();
  // The row at the top of the view and how far into it the top lies.
  struct Anchor {
    int row = -1;
    qint64 offset = 0;
    bool end = false;     // the kept row's end at the bottom
    bool columnEnd = false;  // the column's end at the bottom
  };
  Anchor anchor() const;
  void follow(const Anchor& anchor);
  void clampTop();
  bool makeNearSight(int width);
  void releaseFarOff();
  void giveSight(Row& row, qint64 rowTop);
  void position(int width);
  void syncBar();
  void scrollTo(qint64 top, bool byUser);
  void placeLater();
  void releaseRow(Row& row);
  // Page Up and Down, Home and End (with Ctrl too) move the view as in any
  // list, whichever of its widgets has the focus. True when it moved.
  bool moveByKey(QKeyEvent* event);

  Rows rowsSource_;
  QStringList keys_;
  std::vector<Row> rows_;
  std::vector<qint64> y_;  // top of each row in the column; y_[n]: the column's height
  qint64 top_ = 0;         // the column's pixel at the view's top
  qint64 unit_ = 1;
  std::optional<QString> keptEnd_;
  struct KeptPlace {
    QString key;
    std::function<qint64(qint64)> offset;
  };
  std::optional<KeptPlace> kept_;
  QWidget* focusInside_ = nullptr;  // compared only: it may be gone
  bool placing_ = false;
  bool placeAgain_ = false;
  bool placePending_ = false;
  bool syncingBar_ = false;
  // The user took the view to the column's end: it stays there while the
  // rows near sight are made and measured, until released.
  bool toColumnEnd_ = false;
};

}  // namespace korvantis
