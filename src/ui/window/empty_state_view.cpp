#include "empty_state_view.h"

#include "ui/window/symbol_icon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvantis {

EmptyStateView::EmptyStateView(const QString& icon, const QString& title, const QString& subtitle,
                               std::optional<QString> actionLabel, std::function<void()> action,
                               QWidget* parent)
    : QWidget(parent), icon_(icon) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  auto* symbol = new QLabel(this);
  symbol->setObjectName(QStringLiteral("emptyStateIcon"));
  symbol->setPixmap(symbolIcon(icon).pixmap(36, 36));
  symbol->setAlignment(Qt::AlignCenter);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setText(title);
  title_->setAlignment(Qt::AlignCenter);
  QFont titleFont = title_->font();
  titleFont.setPixelSize(14);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  subtitle_ = new QLabel(this);
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setText(subtitle);
  subtitle_->setWordWrap(true);
  subtitle_->setAlignment(Qt::AlignCenter);
  QPalette pal = subtitle_->palette();
  pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText));
  subtitle_->setPalette(pal);
  column->addWidget(symbol);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  if (actionLabel) {
    QString label = *actionLabel;
    button_ = new QPushButton(label.replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    if (action) connect(button_, &QPushButton::clicked, this, [action] { action(); });
    column->addWidget(button_, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
}

QString EmptyStateView::title() const { return title_->text(); }
QString EmptyStateView::subtitle() const { return subtitle_->text(); }

}  // namespace korvantis
