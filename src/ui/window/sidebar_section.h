#pragma once
// The one card shape of the sidebar: a rounded translucent card whose header
// (icon, title, optional badge, optional trailing controls, chevron) folds
// the content below it. The collapsed flag belongs to the caller: the card
// reports a header press and shows whatever the caller sets.
#include <QColor>
#include <QHash>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace korvantis {

class SidebarSection : public QWidget {
  Q_OBJECT
 public:
  SidebarSection(const QString& title, const QString& icon, const QColor& accentColor,
                 QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setBadge(std::optional<QString> badge, const QColor& badgeColor);
  // The card takes ownership of the widget, placed before the chevron.
  void setTrailing(QWidget* trailing);
  // The content below the header, shown only while the card is open; the
  // caller keeps it up to date (and may skip that while collapsed).
  void setContentWidget(QWidget* content);
  void setCollapsed(bool collapsed);
  bool isCollapsed() const { return collapsed_; }

  QString chevronSymbol() const;
  std::optional<QString> badge() const;
  QWidget* header() const { return header_; }
  QWidget* contentBlock() const { return contentBlock_; }

 Q_SIGNALS:
  // The header was pressed: the caller flips its flag.
  void toggleRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshChevron();

  QColor accent_;
  bool collapsed_ = false;
  QWidget* header_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* badge_;
  QColor badgeColor_;  // of the badge's style sheet
  QWidget* trailingSlot_;
  QLabel* chevron_;
  QWidget* contentBlock_;
  QVBoxLayout* contentLayout_;
};

// Rows kept by key between updates of a section. `dropRowsNotIn` deletes the
// rows whose key is not kept; `placeRows` puts the given rows at the top of
// the layout in that order and shows them.
template <typename Key, typename Row, typename Keys>
void dropRowsNotIn(QHash<Key, Row*>& rows, const Keys& keep) {
  for (auto it = rows.begin(); it != rows.end();) {
    if (!keep.contains(it.key())) {
      it.value()->deleteLater();
      it = rows.erase(it);
    } else {
      ++it;
    }
  }
}
void placeRows(QVBoxLayout* layout, const QList<QWidget*>& ordered);

}  // namespace korvantis
