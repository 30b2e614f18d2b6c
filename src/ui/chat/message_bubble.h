#pragma once
// One chat message: avatar, author and time, the text as light Markdown, the
// error row with its retry, image attachments, the hover actions (copy,
// export, reactions) and the context menu. Everything it changes outside
// itself goes through the actions it is given.
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "model/app_language.h"
#include "model/chat_message.h"
#include "model/patch_highlight.h"
#include "ui/common/lazy_column.h"

#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class MarkdownTextView;
class MessageAttachmentsView;

struct MessageBubbleActions {
  std::function<void()> onExport;      // assistant messages
  std::function<void()> onRetry;       // user messages
  std::function<void()> onRetryError;  // failed assistant messages
  std::function<void(MessageReaction)> onReaction;  // assistant messages
};

// In the chat's list it shows the part of its text near sight: a reply of
// any length is then a widget a few screens tall, its header and its end
// out of sight while its middle is shown.
class MessageBubble : public QWidget, public WindowedRow {
  Q_OBJECT
 public:
  MessageBubble(const ChatMessage& message, MessageBubbleActions actions, AppLanguage lang,
                std::optional<PatchHighlight> patchHighlight, Clock& clock = Clock::system(),
                QWidget* parent = nullptr);

  // A changed text, reaction or attachment list of the same message version.
  void update(const ChatMessage& message, MessageBubbleActions actions, AppLanguage lang,
              std::optional<PatchHighlight> patchHighlight);
  // The message shown, its text aside (an empty string): the text is text().
  const ChatMessage& message() const { return message_; }
  QString text() const;
  // The message's text, the rest of it unchanged (`stamp` as the text view
  // takes it).
  void setText(const QString& text, quint64 stamp = 0);
  const std::optional<PatchHighlight>& patchHighlight() const { return patchHighlight_; }
  // A long text on its way: parsed on a worker, given by setPreparedText.
  // Until then the bubble shows no text, and text() is this one (or the one
  // given since by setText, taken once the parse is in).
  void setTextOnItsWay(const QString& text);
  // The text made ready ahead (parsed on a worker), taken as it is.
  void setPreparedText(PreparedMarkdown prepared);
  MarkdownTextView* textView() const { return textView_; }
  // A found place in the text (see MarkdownTextView::setMark), and where it
  // lies in the bubble (-1 while not known).
  void setMark(qsizetype from, qsizetype length);
  qint64 markTop() const;

  // WindowedRow
  void setSight(qint64 top, qint64 bottom) override;
  Extent extent(int width) override;
  // A place in the text: its section (the header above it: none).
  Spot spotAt(qint64 offset) override;
  qint64 offsetOf(const Spot& spot) override;

  // Test hooks: the hover state and what a press or the menu would do.
  void setHovered(bool hovered);
  bool isHovered() const { return hovered_; }
  bool justCopied() const { return justCopied_; }
  QStringList hoverActionNames() const;
  QStringList contextMenuTexts() const;
  bool hasErrorRow() const;
  void pressCopy();
  void pressReaction(MessageReaction reaction);
  void pressRetryError();
  QString iconSymbol() const { return symbol_; }
  // Where the round shape lies, in the widget.
  QRect bubbleRect() const;
  // The shape's fill over the shape's rect, and its outline's colour
  // (clear for the user's own messages).
  static QBrush shapeBrush(MessageRole role, const QRectF& shape);
  static QColor outlineColour(MessageRole role);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void buildErrorRow();
  void refresh();
  void fillMenu(QMenu& menu);
  // Where the text begins in the bubble.
  int textTop() const;
  // Its layouts brought up to date, inner ones first, so that its size hint
  // is that of what it holds now.
  void settleLayouts();
  // The code cards in sight are built before they are painted (a card not
  // built yet is an empty frame, and one that comes into sight with the
  // view moved to it would show so for a moment). True when one was.
  bool buildCodeInSight();

  ChatMessage message_;
  MessageBubbleActions actions_;
  AppLanguage lang_;
  std::optional<PatchHighlight> patchHighlight_;
  Clock& clock_;
  bool hovered_ = false;
  bool justCopied_ = false;
  QString symbol_;
  std::optional<QString> textOnItsWay_;
  // The band of the text in sight, as last given (from the text's top).
  std::optional<std::pair<qint64, qint64>> sight_;
  bool markFollowed_ = false;

  QWidget* bubble_ = nullptr;
  QLabel* avatar_ = nullptr;
  QLabel* author_ = nullptr;
  QLabel* time_ = nullptr;
  QWidget* hoverActions_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QToolButton* exportButton_ = nullptr;
  QToolButton* upButton_ = nullptr;
  QToolButton* downButton_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QHBoxLayout* header_ = nullptr;
  MarkdownTextView* textView_ = nullptr;
  QWidget* errorRow_ = nullptr;
  QLabel* errorText_ = nullptr;
  QToolButton* retryButton_ = nullptr;
  MessageAttachmentsView* attachments_ = nullptr;
};

}  // namespace korvantis
