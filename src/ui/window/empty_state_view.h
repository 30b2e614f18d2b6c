#pragma once
// The shared empty state of a list: a symbol, a title, a subtitle and an
// optional action button.
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace korvantis {

class EmptyStateView : public QWidget {
  Q_OBJECT
 public:
  EmptyStateView(const QString& icon, const QString& title, const QString& subtitle,
                 std::optional<QString> actionLabel = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);

  QString icon() const { return icon_; }
  QString title() const;
  QString subtitle() const;
  QPushButton* actionButton() const { return button_; }

 private:
  QString icon_;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* button_ = nullptr;
};

}  // namespace korvantis
