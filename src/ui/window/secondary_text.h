#pragma once
// Item texts whose end is shown in the secondary style: a menu item
// "Delivery — plan, build, review" or a picker entry "iPhone 15 (iOS 17.2)".
// The whole text stays the item's text (what is read out, searched and
// compared); only the drawing of its end differs.
#include <QComboBox>
#include <QHash>
#include <QProxyStyle>

class QAction;
class QMenu;

namespace korvantis {

// The secondary end of an action's text, drawn so by a menu that uses
// useSecondaryTexts.
void setSecondaryText(QAction* action, const QString& end);
QString secondaryText(const QAction* action);
// The menu draws its actions' secondary ends in the secondary style.
void useSecondaryTexts(QMenu* menu);

// `text` on one line in `rect`, at its leading edge and centred in height,
// cut with "…" at its end where it does not fit; its last characters, when
// they are `end`, in `endColor`, the rest in `color`.
void drawTextWithSecondaryEnd(QPainter& painter, const QRect& rect, const QString& text, const QString& end,
                              const QColor& color, const QColor& endColor);

// Draws the menu items of actions with a secondary end, and the list items
// of a SecondaryTextComboBox (which its list draws as menu items): the item
// as the style draws it, without its text, then the text in two colours
// where the style puts a menu item's text.
class SecondaryTextMenuStyle : public QProxyStyle {
  Q_OBJECT
 public:
  explicit SecondaryTextMenuStyle(QObject* parent = nullptr);
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

 private:
  int textLeft(const QStyleOption* option, const QWidget* widget) const;
  mutable QHash<QString, int> textLefts_;
};

// A combo box whose items may carry a secondary end (the item data under
// kSecondaryTextRole), drawn so in the box and in its list.
class SecondaryTextComboBox : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kSecondaryTextRole = Qt::UserRole + 40;
  explicit SecondaryTextComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvantis
