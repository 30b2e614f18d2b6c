#pragma once
// The changed files of the git tab as an item view: group captions and file
// rows (stage toggle, status badge, path), painted by one delegate. The
// view is as tall as its rows; the tab's column scrolls it. Also the
// status badge's colours and the card shown when nothing has changed.
#include "git/git_file_list_model.h"
#include "model/app_language.h"

#include <QColor>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;

namespace korvantis {

class GitStatusBadge {
 public:
  struct Look {
    QString text;
    QColor color;
  };
  // "M" orange, "A" green, "D" red, "R" indigo, "U" (a conflict) red,
  // anything else in the secondary colour; the text is the status unchanged.
  static Look color(const QString& status);
};

class GitFileListView : public QListView {
  Q_OBJECT
 public:
  // Geometry of one row, in device-independent pixels.
  static constexpr int kRowHeight = 22;   // 18-pixel badge and 2 above and below
  static constexpr int kRowSpacing = 12;  // between the rows of the changes section
  static constexpr int kToggleSize = 14;
  static constexpr int kItemSpacing = 8;
  static constexpr int kBadgeSize = 18;

  explicit GitFileListView(GitFileListModel* model, QWidget* parent = nullptr);

  void setLanguage(AppLanguage language);
  AppLanguage language() const { return language_; }
  GitFileListModel* fileModel() const { return model_; }

  // Where a row's stage toggle and its path are drawn, in view coordinates.
  QRect toggleRect(int row) const;
  QRect pathRect(int row) const;
  // The toggle's accessibility label and the path's tooltip of a file row.
  QString toggleLabel(int row) const;
  QString pathToolTip() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void toggleStageRequested(const GitFileEntry& entry);
  void showDiffRequested(const GitFileEntry& entry);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void fitHeight();

  GitFileListModel* model_;
  AppLanguage language_ = AppLanguage::ru;
};

// One caption or file row of the list.
class GitFileRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit GitFileRowDelegate(GitFileListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The path as drawn in `width` pixels: cut in its middle when too long.
  QString elidedPath(const QString& path, int width) const;
  // The width of the path as drawn in a row of `rowWidth` pixels.
  int pathWidth(const QString& path, int rowWidth) const;

 private:
  void paintCaption(QPainter* painter, const QRect& rect, GitFileListModel::RowKind kind) const;
  void paintFile(QPainter* painter, const QRect& rect, const QModelIndex& index) const;

  GitFileListView* view_;
  QFont pathFont_;
  QFont badgeFont_;
  QFont captionFont_;
};

// The card shown when the working copy has no changes.
class GitEmptyChangesView : public QWidget {
  Q_OBJECT
 public:
  explicit GitEmptyChangesView(QWidget* parent = nullptr);
  void setLanguage(AppLanguage language);
  QString title() const;
  QString subtitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace korvantis
