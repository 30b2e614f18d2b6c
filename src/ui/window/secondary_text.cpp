/*
 * Draws item texts in two colours, with a known ending set apart from the rest. For a menu the
 * ending is a property of the action, for a combo box it is item data. While drawing a menu item,
 * the style looks the ending up and leaves the item to the base style unless the shown text really
 * ends with it. On a match, the base style paints the item without text, textLeft finds where the
 * text would have begun, and drawTextWithSecondaryEnd fills it in. The closed combo box is painted
 * along similar lines by its own paintEvent, which takes the position from the edit field.
 */
#include "secondary_text.h"

#include "ui/window/theme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStylePainter>

namespace korvantis {

namespace {

const char* const kSecondaryProperty = "secondaryText";

// A menu item's text as shown: "&&" is "&", a lone "&" marks a shortcut.
QString withoutMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Stepping past the "&" copies whatever follows it: "A&&B" gives "A&B" and "&File" gives
    // "File". A "&" in last place has nothing after it and is kept, so the index stays within the
    // text.
    if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text.at(i);
  }
  return out;
}

}  // namespace

void setSecondaryText(QAction* action, const QString& end) { action->setProperty(kSecondaryProperty, end); }

QString secondaryText(const QAction* action) { return action->property(kSecondaryProperty).toString(); }

// QWidget::setStyle does not take ownership, so the style is made a child of the menu and is
// deleted with it.
void useSecondaryTexts(QMenu* menu) { menu->setStyle(new SecondaryTextMenuStyle(menu)); }

void drawTextWithSecondaryEnd(QPainter& painter, const QRect& rect, const QString& text, const QString& end,
                              const QColor& color, const QColor& endColor) {
  const QFontMetrics metrics(painter.font());
  const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
  // Where the ending starts in the uncut text. "Delivery — plan" with the end " — plan" has 15 - 7
  // = 8. Cut to "Delivery — p…", it is still divided at 8; cut to "Deli…", it is shorter than 8
  // and is drawn whole in the main colour.
  const qsizetype split = text.endsWith(end) ? text.size() - end.size() : text.size();
  // Cut: the part of the end that is left, and the ellipsis, stay secondary.
  const QString first = shown.left(std::min(split, shown.size()));
  const QString second = shown.mid(first.size());
  painter.save();
  painter.setPen(color);
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  painter.drawText(rect, flags, first);
  if (!second.isEmpty()) {
    painter.setPen(endColor);
    // Only the left edge moves, by the width of the first part, so both parts share one baseline
    // and one right edge.
    painter.drawText(rect.adjusted(metrics.horizontalAdvance(first), 0, 0, 0), flags, second);
  }
  painter.restore();
}

// QProxyStyle takes ownership of its base style, so it gets a new instance created by name and not
// the application's own style object, which must outlive it.
SecondaryTextMenuStyle::SecondaryTextMenuStyle(QObject* parent)
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {
  setParent(parent);
}

// Where the style begins a menu item's text: found once per kind of item by
// drawing a block in a colour of its own and seeing where it lands.
int SecondaryTextMenuStyle::textLeft(const QStyleOption* option, const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  // The text is not part of the key, so items that differ only in text share one measurement.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                          .arg(item->maxIconWidth)
                          .arg(item->icon.isNull())
                          .arg(int(item->checkType))
                          .arg(item->menuHasCheckableItems)
                          .arg(item->rect.height())
                          .arg(item->font.key());
  if (auto it = textLefts_.constFind(key); it != textLefts_.constEnd()) return *it;
  QStyleOptionMenuItem probe(*item);
  // Moved to the origin, so the x found below counts from the item's left edge and the caller has
  // to add the item's own x. The extra 200 pixels leave room for the block in a narrow item.
  probe.rect = QRect(QPoint(0, 0), item->rect.size() + QSize(200, 0));
  probe.text = QString(QChar(0x2588));  // the item's icon stays: it may push the text along
  probe.checked = false;
  // A selected item would be drawn in the highlight's text colour, which is not among the roles
  // marked below.
  probe.state &= ~(State_Selected | State_Sunken);
  probe.state |= State_Enabled;
  const QColor mark(255, 0, 255);
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    probe.palette.setColor(role, mark);
  QImage image(probe.rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    QProxyStyle::drawControl(CE_MenuItem, &probe, &painter, widget);
  }
  // Scans column by column from the left, so the first hit is the block's left edge. The limits
  // accept nearly pure magenta and skip faint antialiased pixels: one with alpha 128 does not
  // count.
  int left = -1;
  for (int x = 0; x < image.width() && left < 0; ++x)
    for (int y = 0; y < image.height(); ++y) {
      const QColor c = QColor::fromRgba(image.pixel(x, y));
      if (c.alpha() > 200 && c.red() > 200 && c.blue() > 200 && c.green() < 60) {
        left = x;
        break;
      }
    }
  // The block was not found, so the place is estimated: an icon width of 16 gives 20 + 8 = 28, one
  // of 32 gives 40.
  if (left < 0) left = std::max(item->maxIconWidth, 20) + 8;
  textLefts_.insert(key, left);
  return left;
}

void SecondaryTextMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const {
  const auto* item = element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
  const QString text = item ? withoutMnemonics(item->text) : QString();
  QString end;
  // The option carries no pointer to its action, so the action is found by the item's position in
  // the menu.
  if (const auto* menu = item ? qobject_cast<const QMenu*>(widget) : nullptr) {
    if (const QAction* action = menu->actionAt(item->rect.center())) end = secondaryText(action);
  } else if (const auto* combo = item ? qobject_cast<const SecondaryTextComboBox*>(widget) : nullptr) {
    // The list draws the combo box's items as menu items, by their text.
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index >= 0) end = combo->itemData(index, SecondaryTextComboBox::kSecondaryTextRole).toString();
  }
  // Other control elements arrive here with an empty end too, so they pass through unchanged.
  if (end.isEmpty() || !text.endsWith(end)) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QStyleOptionMenuItem blank(*item);
  blank.text.clear();
  QProxyStyle::drawControl(element, &blank, painter, widget);
  const bool selected = item->state & State_Selected;
  const bool enabled = item->state & State_Enabled;
  const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
  const QColor color = item->palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
  const QColor endColor = selected ? theme::withAlpha(color, 0.7) : theme::muted();
  const int left = textLeft(option, widget);
  // Keeps 12 pixels free on the right. An item at x 4, 200 wide, with a left of 28 gets its text
  // from x 32, 160 wide.
  const QRect textRect(item->rect.x() + left, item->rect.y(), item->rect.width() - left - 12, item->rect.height());
  painter->save();
  painter->setFont(item->font);
  drawTextWithSecondaryEnd(*painter, textRect, text, end, color, endColor);
  painter->restore();
}

SecondaryTextComboBox::SecondaryTextComboBox(QWidget* parent) : QComboBox(parent) {
  setStyle(new SecondaryTextMenuStyle(this));
}

void SecondaryTextComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QString end = currentData(kSecondaryTextRole).toString();
  const QString text = option.currentText;
  if (end.isEmpty() || !text.endsWith(end)) {
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    return;
  }
  // The text has been copied above; clearing it here keeps the label from drawing it in one colour
  // underneath the two-coloured one.
  option.currentText.clear();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);  // the icon
  QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // Begins the text after the icon and a gap of 4: a 16 pixel icon moves it by 20.
  if (!option.currentIcon.isNull()) field.setLeft(field.left() + option.iconSize.width() + 4);
  drawTextWithSecondaryEnd(painter, field, text, end, palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled,
                                                                          QPalette::ButtonText),
                           theme::muted());
}

}  // namespace korvantis
