#include "message_bubble.h"

#include "artifacts/markdown_text_view.h"
#include "artifacts/smart_code_block.h"
#include "base/dates.h"
#include "chat_list_logic.h"
#include "message_attachments_view.h"
#include "ui/window/symbol_icon.h"
#include "view_palette.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvantis {

namespace {

constexpr int kBubblePadding = 11;
constexpr int kColumnSpacing = 5;

QColor roleColour(MessageRole role) {
  switch (role) {
    case MessageRole::user: return theme::accent();
    case MessageRole::assistant: return theme::violet();
    case MessageRole::system: break;
  }
  return theme::orange();
}

QToolButton* iconButton(QWidget* parent, int side, const QString& tooltip = QString()) {
  auto* button = new QToolButton(parent);
  button->setFixedSize(side, side);
  button->setAutoRaise(true);
  button->setIconSize(QSize(12, 12));
  button->setToolTip(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void styleChip(QToolButton* button, const QColor& background) {
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 5px; }")
                            .arg(theme::css(background)));
}

// The message as the bubble keeps it: its text is kept by the text view
// alone, which holds a copy of its own while the text grows, so that a
// reply still streaming into the chat is never shared with the view, and
// each piece appended to it there costs the piece, not a copy of the whole
// reply.
ChatMessage withoutText(const ChatMessage& message) {
  ChatMessage kept = message;
  kept.text.clear();
  return kept;
}

}  // namespace

MessageBubble::MessageBubble(const ChatMessage& message, MessageBubbleActions actions, AppLanguage lang,
                             std::optional<PatchHighlight> patchHighlight, Clock& clock, QWidget* parent)
    : QWidget(parent),
      message_(withoutText(message)),
      actions_(std::move(actions)),
      lang_(lang),
      patchHighlight_(std::move(patchHighlight)),
      clock_(clock) {
  build();
  refresh();
  textView_->setText(message.text);
}

void MessageBubble::build() {
  const bool isUser = message_.role == MessageRole::user;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  bubble_ = new QWidget(this);
  bubble_->setMaximumWidth(620);
  bubble_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  if (isUser) row->addSpacing(60), row->addStretch(1);
  row->addWidget(bubble_, 4);
  if (!isUser) row->addStretch(1), row->addSpacing(60);

  auto* inner = new QHBoxLayout(bubble_);
  inner->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
  inner->setSpacing(10);
  if (!isUser) {
    avatar_ = new QLabel(bubble_);
    avatar_->setFixedSize(28, 28);
    avatar_->setAlignment(Qt::AlignCenter);
    inner->addWidget(avatar_, 0, Qt::AlignTop);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(kColumnSpacing);
  inner->addLayout(column, 1);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  if (isUser) header->addStretch(1);
  author_ = new QLabel(bubble_);
  author_->setTextFormat(Qt::PlainText);
  author_->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  header->addWidget(author_);
  time_ = new QLabel(bubble_);
  time_->setFont(theme::font(theme::TextStyle::caption2));
  time_->setStyleSheet(colourStyle(theme::muted()));
  header->addWidget(time_);
  header->addStretch(1);

  hoverActions_ = new QWidget(bubble_);
  hoverActions_->setFixedHeight(22);
  auto* actionsRow = new QHBoxLayout(hoverActions_);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  actionsRow->setSpacing(4);
  copyButton_ = iconButton(hoverActions_, 22);
  connect(copyButton_, &QToolButton::clicked, this, &MessageBubble::pressCopy);
  actionsRow->addWidget(copyButton_);
  if (message_.role == MessageRole::assistant) {
    exportButton_ = iconButton(hoverActions_, 22);
    connect(exportButton_, &QToolButton::clicked, this, [this] {
      if (actions_.onExport) actions_.onExport();
    });
    actionsRow->addWidget(exportButton_);
    upButton_ = iconButton(hoverActions_, 22);
    connect(upButton_, &QToolButton::clicked, this, [this] { pressReaction(MessageReaction::thumbsUp); });
    actionsRow->addWidget(upButton_);
    downButton_ = iconButton(hoverActions_, 22);
    connect(downButton_, &QToolButton::clicked, this, [this] { pressReaction(MessageReaction::thumbsDown); });
    actionsRow->addWidget(downButton_);
  }
  hoverActions_->setVisible(false);
  header->addWidget(hoverActions_);
  column->addLayout(header);
  header_ = header;

  textView_ = new MarkdownTextView(QString(), std::nullopt, clock_, bubble_);
  column->addWidget(textView_);

  column_ = column;
  // The error row and the attachment strip are made when a message has them.
  if (!message_.attachments.isEmpty()) {
    attachments_ = new MessageAttachmentsView(message_.attachments, bubble_);
    column_->addWidget(attachments_);
  }
}

void MessageBubble::buildErrorRow() {
  errorRow_ = new QWidget(bubble_);
  errorRow_->setObjectName(QStringLiteral("errorRow"));
  errorRow_->setAttribute(Qt::WA_StyledBackground);
  errorRow_->setStyleSheet(QStringLiteral("#errorRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(theme::css(theme::withAlpha(theme::red(), 0.08)),
                                    theme::css(theme::withAlpha(theme::red(), 0.2))));
  auto* errorLayout = new QHBoxLayout(errorRow_);
  errorLayout->setContentsMargins(10, 7, 10, 7);
  errorLayout->setSpacing(8);
  auto* warn = new QLabel(errorRow_);
  warn->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(12, 12));
  errorLayout->addWidget(warn);
  errorText_ = new QLabel(errorRow_);
  errorText_->setFont(theme::font(theme::TextStyle::footnote));
  errorText_->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;")
                                .arg(theme::css(theme::withAlpha(theme::red(), 0.8))));
  errorLayout->addWidget(errorText_);
  errorLayout->addStretch(1);
  retryButton_ = new QToolButton(errorRow_);
  retryButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  retryButton_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
  retryButton_->setFont(theme::font(theme::TextStyle::footnote, QFont::DemiBold));
  retryButton_->setStyleSheet(
      QStringLiteral("QToolButton { color: white; background: %1; border: none; border-radius: 11px; padding: 5px 12px; }")
          .arg(theme::css(theme::withAlpha(theme::red(), 0.75))));
  connect(retryButton_, &QToolButton::clicked, this, &MessageBubble::pressRetryError);
  errorLayout->addWidget(retryButton_);
  // Under the text, above the attachments.
  column_->insertWidget(column_->indexOf(textView_) + 1, errorRow_);
}

void MessageBubble::update(const ChatMessage& message, MessageBubbleActions actions, AppLanguage lang,
                           std::optional<PatchHighlight> patchHighlight) {
  const bool attachmentsChanged = message.attachments != message_.attachments;
  // A streamed piece changes the text only: the rest keeps its styles.
  const bool textOnly = !attachmentsChanged && lang == lang_ && patchHighlight == patchHighlight_ &&
                        message.author == message_.author && message.reaction == message_.reaction &&
                        message.isError == message_.isError && message.timestamp == message_.timestamp &&
                        message.role == message_.role && bool(actions.onExport) == bool(actions_.onExport) &&
                        bool(actions.onRetryError) == bool(actions_.onRetryError);
  message_ = withoutText(message);
  actions_ = std::move(actions);
  lang_ = lang;
  patchHighlight_ = std::move(patchHighlight);
  if (attachmentsChanged && attachments_) {
    attachments_->setAttachments(message_.attachments);
  } else if (attachmentsChanged) {
    attachments_ = new MessageAttachmentsView(message_.attachments, bubble_);
    column_->addWidget(attachments_);
  }
  if (!textOnly) refresh();
  setText(message.text);
}

QString MessageBubble::text() const { return textOnItsWay_ ? *textOnItsWay_ : textView_->text(); }

void MessageBubble::setText(const QString& text, quint64 stamp) {
  if (textOnItsWay_) {
    textOnItsWay_ = text;
    return;
  }
  textView_->setText(text, stamp);
}

void MessageBubble::setTextOnItsWay(const QString& text) { textOnItsWay_ = text; }

void MessageBubble::setPreparedText(PreparedMarkdown prepared) {
  const std::optional<QString> latest = std::exchange(textOnItsWay_, std::nullopt);
  const bool same = !latest || *latest == prepared.text;
  textView_->setPrepared(std::move(prepared));
  // What came since the parse began (a reply still streaming) follows.
  if (!same) textView_->setText(*latest);
}

// The bubble's margin, its header and the spacing under it.
int MessageBubble::textTop() const { return kBubblePadding + header_->sizeHint().height() + kColumnSpacing; }

void MessageBubble::settleLayouts() {
  // Outer first, so that each part has its width; then inner first, so
  // that what changed with those widths reaches the bubble's size hint.
  const std::initializer_list<QWidget*> outerFirst{this, bubble_, textView_};
  for (QWidget* w : outerFirst)
    if (QLayout* l = w->layout()) l->activate();
  for (auto it = std::rbegin(outerFirst); it != std::rend(outerFirst); ++it)
    if (QLayout* l = (*it)->layout()) l->activate();
}

void MessageBubble::setMark(qsizetype from, qsizetype length) {
  if (!markFollowed_) {
    markFollowed_ = true;
    // Placed exactly once its section is written: the host places the
    // rows again.
    connect(textView_, &MarkdownTextView::markShown, this, [this] {
      if (QWidget* host = parentWidget()) QCoreApplication::postEvent(host, new QEvent(QEvent::LayoutRequest));
    });
  }
  textView_->setMark(from, length);
}

qint64 MessageBubble::markTop() const {
  const qint64 inText = textView_->markTop();
  return inText < 0 ? -1 : textTop() + inText;
}

void MessageBubble::setSight(qint64 top, qint64 bottom) {
  // At the width its host gives it: the text's sections are placed at the
  // width they are shown at.
  settleLayouts();
  const int textAt = textTop();
  sight_ = {top - textAt, bottom - textAt};
  textView_->setSight(sight_->first, sight_->second);
}

WindowedRow::Spot MessageBubble::spotAt(qint64 offset) {
  const qint64 inText = offset - textTop();
  if (inText < 0 || textOnItsWay_ || !textView_->isHosted()) return {-1, offset};
  // Where its sections are laid out now.
  settleLayouts();
  const auto [section, into] = textView_->sectionAt(inText);
  return {section, into};
}

qint64 MessageBubble::offsetOf(const Spot& spot) {
  if (spot.part < 0 || textOnItsWay_ || !textView_->isHosted() || spot.part >= textView_->sectionCount())
    return spot.into;
  settleLayouts();
  // Within the section as tall as it is now: one not laid out yet (out of
  // sight) comes into sight, and is laid out, at its top.
  const qint64 top = textView_->sectionTop(spot.part);
  qint64 into = spot.into;
  if (spot.part + 1 < textView_->sectionCount())
    into = std::min(into, std::max<qint64>(0, textView_->sectionTop(spot.part + 1) - top - MarkdownTextView::kBlockSpacing - 1));
  return textTop() + top + into;
}

bool MessageBubble::buildCodeInSight() {
  if (!sight_ || !textView_->isHosted()) return false;
  const qint64 start = textView_->windowStart();
  bool built = false;
  for (SmartCodeBlock* card : textView_->findChildren<SmartCodeBlock*>(Qt::FindDirectChildrenOnly)) {
    if (card->isBuilt()) continue;
    const qint64 top = start + card->y();
    if (top + card->height() <= sight_->first || top >= sight_->second) continue;
    card->build();
    built = true;
  }
  return built;
}

// Placed by its host, the text view is as tall as its sections near sight,
// with the rest of the text above and below it: the bubble's header sits
// right above those sections, out of sight, as its end sits right below.
WindowedRow::Extent MessageBubble::extent(int width) {
  settleLayouts();
  if (buildCodeInSight()) settleLayouts();
  const int shown = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
  // A text on its way has no height yet: the host keeps its estimate
  // rather than take the empty bubble's.
  if (textOnItsWay_) return {0, shown, -1};
  if (!textView_->isHosted()) return {0, shown, shown};
  return {textView_->windowStart(), shown, shown + textView_->windowStart() + textView_->hiddenBelow()};
}

void MessageBubble::refresh() {
  const QColor colour = roleColour(message_.role);
  symbol_ = authorSymbol(message_.author, message_.role);
  if (avatar_) {
    avatar_->setPixmap(symbolIcon(symbol_).pixmap(14, 14));
    avatar_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                               .arg(theme::css(theme::withAlpha(colour, 0.15))));
  }
  author_->setText(message_.author);
  author_->setStyleSheet(colourStyle(colour));
  time_->setText(shortTimeText(message_.timestamp.toLocalTime().time()));

  copyButton_->setIcon(symbolIcon(justCopied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
  copyButton_->setToolTip(bilingual(lang_, QStringLiteral("Copy"), QStringLiteral("Копировать")));
  styleChip(copyButton_, theme::deepest());
  if (exportButton_) {
    exportButton_->setVisible(bool(actions_.onExport));
    exportButton_->setIcon(symbolIcon(QStringLiteral("arrow.down.doc")));
    exportButton_->setToolTip(bilingual(lang_, QStringLiteral("Export"), QStringLiteral("Экспорт")));
    styleChip(exportButton_, theme::deepest());
    const bool up = message_.reaction == MessageReaction::thumbsUp;
    const bool down = message_.reaction == MessageReaction::thumbsDown;
    upButton_->setIcon(symbolIcon(up ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsup")));
    styleChip(upButton_, up ? theme::withAlpha(theme::green(), 0.15) : theme::deepest());
    downButton_->setIcon(
        symbolIcon(down ? QStringLiteral("hand.thumbsdown.fill") : QStringLiteral("hand.thumbsdown")));
    styleChip(downButton_, down ? theme::withAlpha(theme::red(), 0.15) : theme::deepest());
  }
  textView_->setPatchHighlight(patchHighlight_);
  const bool showsError = message_.isError && bool(actions_.onRetryError);
  if (showsError && !errorRow_) buildErrorRow();
  if (errorRow_) {
    errorText_->setText(bilingual(lang_, QStringLiteral("Request failed"), QStringLiteral("Ошибка запроса")));
    retryButton_->setText(bilingual(lang_, QStringLiteral("Retry"), QStringLiteral("Повторить")));
    errorRow_->setVisible(showsError);
  }
  QWidget::update();
}

void MessageBubble::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  hoverActions_->setVisible(hovered);
}

void MessageBubble::enterEvent(QEnterEvent* event) {
  setHovered(true);
  QWidget::enterEvent(event);
}

void MessageBubble::leaveEvent(QEvent* event) {
  setHovered(false);
  QWidget::leaveEvent(event);
}

QStringList MessageBubble::hoverActionNames() const {
  QStringList names{QStringLiteral("copy")};
  if (exportButton_ && actions_.onExport) names << QStringLiteral("export");
  if (upButton_) names << QStringLiteral("thumbsUp") << QStringLiteral("thumbsDown");
  return names;
}

bool MessageBubble::hasErrorRow() const { return errorRow_ && !errorRow_->isHidden(); }

void MessageBubble::pressCopy() {
  QApplication::clipboard()->setText(text());
  justCopied_ = true;
  refresh();
  // Every press schedules its own reset; a later press does not delay it.
  QPointer<MessageBubble> self(this);
  clock_.schedule(1500, this, [self] {
    if (!self) return;
    self->justCopied_ = false;
    self->refresh();
  });
}

void MessageBubble::pressReaction(MessageReaction reaction) {
  if (actions_.onReaction) actions_.onReaction(reaction);
}

void MessageBubble::pressRetryError() {
  if (actions_.onRetryError) actions_.onRetryError();
}

void MessageBubble::fillMenu(QMenu& menu) {
  menu.addAction(bilingual(lang_, QStringLiteral("Copy text"), QStringLiteral("Копировать текст")),
                 [this] { QApplication::clipboard()->setText(text()); });
  if (message_.role == MessageRole::user)
    menu.addAction(bilingual(lang_, QStringLiteral("Reuse as task"), QStringLiteral("Повторить как задачу")),
                   [this] {
                     if (actions_.onRetry) actions_.onRetry();
                   });
  if (message_.role == MessageRole::assistant && actions_.onExport)
    menu.addAction(bilingual(lang_, QStringLiteral("Export…"), QStringLiteral("Экспорт…")),
                   [this] { actions_.onExport(); });
}

QStringList MessageBubble::contextMenuTexts() const {
  QMenu menu;
  const_cast<MessageBubble*>(this)->fillMenu(menu);
  QStringList texts;
  for (QAction* action : menu.actions()) texts << action->text();
  return texts;
}

void MessageBubble::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  fillMenu(menu);
  menu.exec(event->globalPos());
}

QRect MessageBubble::bubbleRect() const { return bubble_->geometry(); }

// The gradient spans the whole shape, as the object-relative gradient
// would.
QBrush MessageBubble::shapeBrush(MessageRole role, const QRectF& shape) {
  QLinearGradient gradient = messageRoleBubbleGradient(role);
  gradient.setCoordinateMode(QGradient::LogicalMode);
  QBrush brush(gradient);
  brush.setTransform(QTransform(shape.width(), 0, 0, shape.height(), shape.left(), shape.top()));
  return brush;
}

QColor MessageBubble::outlineColour(MessageRole role) {
  return theme::withAlpha(roleColour(role), role == MessageRole::user ? 0.0 : 0.1);
}

// The raster engine hands a fill of a hundred rows or more to its thread
// pool in parts and waits for them; a reply's bubble is repainted at every
// frame step while it grows, so its straight middle is filled in bands
// below that, and the round shape is drawn only over its corners' rows.
constexpr int kBubbleBandRows = 80;

void MessageBubble::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect box = bubbleRect();
  const QRectF r = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
  const QBrush brush = shapeBrush(message_.role, r);
  const QColor border = outlineColour(message_.role);
  const bool outlined = border.alpha() > 0;
  const QRect painted = event->rect() & box;
  if (painted.isEmpty()) return;
  constexpr int kRadius = 14;
  // Rows at the top and the bottom that the round corners reach.
  const int cornerRows = kRadius + 1;
  const int middleTop = box.top() + cornerRows;
  const int middleBottom = box.bottom() - cornerRows;  // inclusive
  const auto shapeOver = [&](int top, int bottom) {
    const QRect rows(box.left(), top, box.width(), bottom - top + 1);
    const QRect clip = rows & painted;
    if (clip.isEmpty()) return;
    p.save();
    p.setClipRect(clip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(brush);
    p.setPen(outlined ? QPen(border, 1) : QPen(Qt::NoPen));
    // The shape is cut to a little beyond the rows, its cut edges out of
    // sight: the rasterizer walks every row of the shape's edges.
    QRectF shape = r;
    shape.setTop(std::max(shape.top(), double(clip.top() - 2 * kRadius)));
    shape.setBottom(std::min(shape.bottom(), double(clip.bottom() + 1 + 2 * kRadius)));
    p.drawRoundedRect(shape, kRadius, kRadius);
    p.restore();
  };
  if (middleTop > middleBottom) {
    shapeOver(box.top(), box.bottom());
    return;
  }
  shapeOver(box.top(), middleTop - 1);
  shapeOver(middleBottom + 1, box.bottom());
  // The straight middle: the inside whole, the outer columns half covered
  // (the shape's edges lie on the pixels' middles), and the border over them.
  const int top = std::max(middleTop, painted.top());
  const int bottom = std::min(middleBottom, painted.bottom());
  for (int y = top; y <= bottom; y += kBubbleBandRows) {
    const int rows = std::min(kBubbleBandRows, bottom - y + 1);
    p.fillRect(QRect(box.left() + 1, y, box.width() - 2, rows), brush);
    const QRect left(box.left(), y, 1, rows);
    const QRect right(box.right(), y, 1, rows);
    p.setOpacity(0.5);
    p.fillRect(left, brush);
    p.fillRect(right, brush);
    p.setOpacity(1);
    if (outlined) {
      p.fillRect(left, border);
      p.fillRect(right, border);
    }
  }
}

}  // namespace korvantis
