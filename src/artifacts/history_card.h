#pragma once
// One past task in the history: the agent, a failure badge, the creation
// time, the task text and, expanded, the start of its output; with buttons
// to mark it a favourite, run it again and expand it.
#include "artifacts/card_widgets.h"
#include "model/app_language.h"
#include "model/task_item.h"

#include <functional>

class QLabel;
class QToolButton;

namespace korvantis {

class HistoryCard : public CardFrame {
  Q_OBJECT
 public:
  static constexpr int kCollapsedTextLines = 2;
  static constexpr int kPreviewLines = 20;

  HistoryCard(const TaskItem& item, std::function<void()> onReuse,
              std::function<void()> onBookmark, AppLanguage lang, QWidget* parent = nullptr);

  // Follows a change of the task (favourite mark, state, texts).
  void setItem(const TaskItem& item);
  const TaskItem& item() const { return item_; }
  bool isExpanded() const { return expanded_; }
  void toggleExpanded();

  QToolButton* bookmarkButton() const { return bookmark_; }
  QToolButton* retryButton() const { return retry_; }
  QToolButton* expandButton() const { return expand_; }
  QLabel* failBadge() const { return badge_; }
  QLabel* taskText() const { return text_; }
  QLabel* outputPreview() const { return preview_; }
  QString createdText() const;

 private:
  void refresh();

  TaskItem item_;
  std::function<void()> onReuse_;
  std::function<void()> onBookmark_;
  AppLanguage lang_;
  bool expanded_ = false;
  QLabel* icon_;
  QLabel* agent_;
  QLabel* badge_;
  QLabel* created_;
  QToolButton* bookmark_ = nullptr;
  QToolButton* retry_;
  QToolButton* expand_;
  QLabel* text_;
  QWidget* previewBox_;
  QLabel* preview_;
};

}  // namespace korvantis
