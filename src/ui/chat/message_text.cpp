#include "message_text.h"

#include "ui/window/theme.h"


#include <QLabel>

namespace korvantis {

QWidget* createMessageTextView(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(theme::font(theme::TextStyle::body));
  label->setStyleSheet(QStringLiteral("color: white;"));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return label;
}

void setMessageText(QWidget* view, const QString& text, const std::optional<PatchHighlight>&) {
  auto* label = static_cast<QLabel*>(view);
  if (label->text() != text) label->setText(text);
}

}  // namespace korvantis
