/*
 * Builds a card for one archived session: a header made once in the constructor and, below it, a
 * body that is there only when there is something to put in it. setSession writes the header's
 * texts and hands over to rebuildBody, which compares a key of the wanted body with the last one
 * and then leaves the body alone, refills its hit rows through fillHits, or drops it and builds
 * another. Texts put into the body are also recorded in two lists, which the accessors return. A
 * click does not change the card by itself: it calls one of the given actions, and the new state
 * comes in with a later setSession.
 */
#include "history_session_card.h"

#include "base/dates.h"
#include "onboarding/view_buttons.h"
#include "ui/window/line_limited_label.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// There are two looks: any role other than user shares the second colour and symbol.
QColor roleColor(MessageRole role) { return role == MessageRole::user ? theme::accent() : theme::violet(); }
QString roleSymbol(MessageRole role) { return role == MessageRole::user ? QStringLiteral("person.fill") : QStringLiteral("cpu"); }

// A symbol followed by its text, as one meta label.
QWidget* metaLabel(const QString& symbol, QLabel** text, QWidget* parent) {
  // Two widgets go back to the caller: the label, whose text setSession changes later, and the box
  // around it, which can be hidden together with its symbol as tasksBox_ is.
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  auto* icon = new QLabel(box);
  icon->setPixmap(onboardingSymbol(symbol, theme::muted(), 9));
  icon->setProperty("symbol", symbol);
  *text = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::muted(), box);
  row->addWidget(icon);
  row->addWidget(*text);
  return box;
}


}  // namespace

HistorySessionCard::HistorySessionCard(AppLanguage lang, Actions actions, QWidget* parent)
    : QWidget(parent), lang_(lang), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("HistorySessionCard"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  header_ = new QWidget(this);
  // A fixed vertical policy keeps the header at its own height, so that extra height is not spread
  // into it.
  header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  header_->setCursor(Qt::PointingHandCursor);
  // The header is a plain QWidget, so its clicks are caught in this card's eventFilter instead of
  // in a subclass.
  header_->installEventFilter(this);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_ = new ElidedLabel(theme::font(theme::TextStyle::callout, QFont::Medium), Qt::white, header_);
  title_->setObjectName(QStringLiteral("title"));
  texts->addWidget(title_);
  auto* meta = new QHBoxLayout;
  meta->setSpacing(8);
  meta->addWidget(metaLabel(QStringLiteral("calendar"), &date_, header_));
  meta->addWidget(metaLabel(QStringLiteral("bubble.left"), &messages_, header_));
  tasksBox_ = metaLabel(QStringLiteral("checkmark.circle"), &tasks_, header_);
  meta->addWidget(tasksBox_);
  meta->addStretch(1);
  texts->addLayout(meta);
  // The stretch gives spare width to the texts and leaves the buttons at the right edge.
  row->addLayout(texts, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  expand_ = plainSymbolButton(QStringLiteral("chevron.down"), theme::muted(), 10, header_);
  expand_->setObjectName(QStringLiteral("expandButton"));
  expand_->setFixedSize(24, 24);
  restore_ = plainSymbolButton(QStringLiteral("arrow.uturn.backward.circle.fill"), theme::cyan(), 15, header_);
  restore_->setObjectName(QStringLiteral("restoreButton"));
  restore_->setToolTip(bilingual(lang, QStringLiteral("Restore session"), QStringLiteral("Восстановить сессию")));
  // The button has no text of its own, so a screen reader needs this name.
  restore_->setAccessibleName(restore_->toolTip());
  delete_ = plainSymbolButton(QStringLiteral("trash"), theme::withAlpha(theme::red(), 0.6), 11, header_);
  delete_->setObjectName(QStringLiteral("deleteButton"));
  delete_->setAccessibleName(bilingual(lang, QStringLiteral("Delete session"), QStringLiteral("Удалить сессию")));
  buttons->addWidget(expand_);
  buttons->addWidget(restore_);
  buttons->addWidget(delete_);
  row->addLayout(buttons);
  column_->addWidget(header_);

  // Calling an empty std::function throws, so each of the three handlers tests its action first;
  // an action left out makes its button do nothing.
  connect(expand_, &QPushButton::clicked, this, [this] {
    if (actions_.toggleExpanded) actions_.toggleExpanded();
  });
  connect(restore_, &QPushButton::clicked, this, [this] {
    if (actions_.restore) actions_.restore();
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (actions_.remove) actions_.remove();
  });
}

QString HistorySessionCard::title() const { return title_->fullText(); }

QString HistorySessionCard::metaText() const {
  QStringList parts = {date_->text(), messages_->text()};
  // isVisibleTo ignores whether the card itself is on screen, so the task count is reported for a
  // card that has not been shown yet, too.
  if (tasksBox_->isVisibleTo(this)) parts << tasks_->text();
  return parts.join(QStringLiteral(" · "));
}

QStringList HistorySessionCard::hitTexts() const { return hitTexts_; }
QStringList HistorySessionCard::messageTexts() const { return messageTexts_; }

void HistorySessionCard::setSession(const ArchivedSession& session, bool expanded, const HistoryHits& hits) {
  id_ = session.id;
  // Has to be stored before rebuildBody runs, which reads it to choose between the hit preview and
  // the message list.
  expanded_ = expanded;
  title_->setFullText(session.title);
  date_->setText(dateAndShortTimeText(session.createdAt));
  messages_->setText(QString::number(session.messageCount) + QLatin1Char(' ') +
                     bilingual(lang_, QStringLiteral("msgs"), QStringLiteral("сообщ.")));
  tasks_->setText(QString::number(session.taskCount) + QLatin1Char(' ') +
                  bilingual(lang_, QStringLiteral("tasks"), QStringLiteral("задач")));
  // With no tasks the whole box goes, symbol included, and metaText leaves the count out by the
  // same state.
  tasksBox_->setVisible(session.taskCount >= 1);
  setSymbol(expand_, expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
  expand_->setAccessibleName(expanded ? bilingual(lang_, QStringLiteral("Collapse"), QStringLiteral("Свернуть"))
                                      : bilingual(lang_, QStringLiteral("Expand"), QStringLiteral("Развернуть")));
  rebuildBody(session, hits);
}

void HistorySessionCard::setSymbol(QPushButton* button, const QString& symbol) {
  button->setIcon(QIcon(onboardingSymbol(symbol, theme::muted(), 10)));
}

void HistorySessionCard::rebuildBody(const ArchivedSession& session, const HistoryHits& hits) {
  // The summary's address stands for its contents, so no message texts are compared. A collapsed
  // card with the hits "alpha" and "beta" and 4 more gets the id, the address, "/c", the two texts
  // on lines of their own and "+4". The title is not part of the key, as the header is written on
  // every call.
  QString key = session.id.toString() + QLatin1Char('/') + QString::number(quintptr(session.summary.get()));
  key += expanded_ ? QStringLiteral("/e") : QStringLiteral("/c");
  for (const HistoryHitLine& hit : hits.lines) key += QLatin1Char('\n') + hit.text;
  key += QLatin1Char('+') + QString::number(hits.more);
  // A summary made on the spot (no stored one) is told apart by its size.
  if (!session.summary) key += QLatin1Char('#') + QString::number(session.messageCount);
  if (key == bodyKey_) return;
  // Describes the body that still stands, so it has to be read before bodyKey_ is replaced.
  const bool hadHits = !bodyKey_.isEmpty() && bodyKey_.contains(QStringLiteral("/c")) && !hitRows_.isEmpty();
  bodyKey_ = key;
  // Every way on from here records its texts anew. The early return above leaves both lists as
  // they are, since they still match the body.
  hitTexts_.clear();
  messageTexts_.clear();
  // A collapsed card whose preview only changes keeps its rows.
  if (!expanded_ && !hits.lines.isEmpty() && hadHits && body_) {
    fillHits(hits);
    return;
  }
  if (body_) {
    // The old body lives on until the event loop deletes it; taken out of the layout, it gets no
    // place beside its successor.
    column_->removeWidget(body_);
    body_->deleteLater();
    body_ = nullptr;
  }
  // The rows and the more-label are children of the old body and go with it; pointers kept here
  // would dangle in the next fillHits.
  hitRows_.clear();
  moreHits_ = nullptr;
  // A collapsed card without hits is its header alone, with body_ left null.
  if (!expanded_ && hits.lines.isEmpty()) return;

  body_ = new QWidget(this);
  auto* box = new QVBoxLayout(body_);
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 0, 0);
  if (!expanded_) {
    // Up to three matching messages, and how many more there are.
    auto* list = new QVBoxLayout;
    list->setContentsMargins(10, 0, 10, 8);
    list->setSpacing(4);
    // All the rows are made even for a single hit, so that going from one hit to three later needs
    // no new widgets, just a fillHits.
    for (int n = 0; n < kHistoryHitLines; ++n) {
      HitRow hit;
      hit.row = new QWidget(body_);
      auto* line = new QHBoxLayout(hit.row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(6);
      hit.symbol = new QLabel(hit.row);
      line->addWidget(hit.symbol, 0, Qt::AlignTop);
      hit.text = new LineLimitedLabel(2, theme::font(theme::TextStyle::caption2), theme::muted(), hit.row);
      hit.text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      line->addWidget(hit.text, 1);
      list->addWidget(hit.row);
      hitRows_.append(hit);
    }
    moreHits_ = plainLabel(QString(), theme::font(theme::TextStyle::caption2), theme::accent(), body_);
    list->addWidget(moreHits_);
    box->addLayout(list);
    column_->addWidget(body_);
    fillHits(hits);
    return;
  } else {
    auto* divider = new QWidget(body_);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, theme::hairline());
    divider->setPalette(palette);
    box->addWidget(divider);
    // Held by value for the rest of this branch, because `previews` refers into it.
    const ArchivedSessionSummary summary = session.conversationSummary();
    const QList<ArchivedMessagePreview>& previews = summary.firstMessages;
    // With 57 messages in the conversation and 20 previews, 37 are left to announce. The lower
    // bound keeps a total smaller than the previews from giving a negative count.
    const qint64 more = std::max<qint64>(0, summary.conversationMessages - previews.size());
    auto* list = new QVBoxLayout;
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(6);
    if (previews.isEmpty()) {
      const QString none = bilingual(lang_, QStringLiteral("No messages"), QStringLiteral("Нет сообщений"));
      list->addWidget(plainLabel(none, theme::font(theme::TextStyle::caption), theme::muted(), body_));
      messageTexts_ << none;
    }
    for (const ArchivedMessagePreview& m : previews) {
      auto* line = new QHBoxLayout;
      line->setSpacing(8);
      QLabel* icon = symbolLabel(roleSymbol(m.role), roleColor(m.role), 10, body_);
      // One width for both symbols lets the texts of all messages start at the same place.
      icon->setFixedWidth(14);
      icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      line->addWidget(icon, 0, Qt::AlignTop);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      auto* head = new QHBoxLayout;
      head->setSpacing(4);
      head->addWidget(plainLabel(m.author, theme::font(theme::TextStyle::caption2, QFont::DemiBold), roleColor(m.role), body_));
      // The time is taken after the change to local time, and without its date.
      head->addWidget(plainLabel(shortTimeText(m.timestamp.toLocalTime().time()),
                                 theme::systemFont(9, QFont::Normal, true), theme::withAlpha(theme::muted(), 0.4), body_));
      head->addStretch(1);
      texts->addLayout(head);
      const QString text = historyMessageText(m.text);
      auto* shown = new LineLimitedLabel(4, theme::font(theme::TextStyle::caption), theme::withAlpha(Qt::white, 0.8), body_);
      shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      shown->setText(text);
      texts->addWidget(shown);
      line->addLayout(texts, 1);
      list->addLayout(line);
      // The text is recorded as it was given to the label, whatever part of it the label has room
      // for.
      messageTexts_ << text;
    }
    if (more > 0) {
      const QString moreText = historyMoreMessagesText(int(more), lang_);
      QLabel* label = plainLabel(moreText, theme::font(theme::TextStyle::caption2), theme::accent(), body_);
      label->setContentsMargins(0, 2, 0, 0);
      list->addWidget(label);
      messageTexts_ << moreText;
    }
    box->addLayout(list);
  }
  // Reached by the expanded branch; the collapsed one has added its body and returned.
  column_->addWidget(body_);
}

// Expects the rows and moreHits_ to exist and hitTexts_ to be empty, as it appends to it;
// rebuildBody sees to both. With two hits and three rows, the first two rows are filled and the
// third is hidden.
void HistorySessionCard::fillHits(const HistoryHits& hits) {
  for (int n = 0; n < hitRows_.size(); ++n) {
    const HitRow& hit = hitRows_.at(n);
    const bool used = n < hits.lines.size();
    if (used) {
      const HistoryHitLine& line = hits.lines.at(n);
      const QString symbol = line.role == MessageRole::user ? QStringLiteral("person.fill") : QStringLiteral("cpu");
      // The pixmap is drawn again only for another symbol. A new label has no such property, which
      // reads as an empty string, so its first fill draws it.
      if (hit.symbol->property("symbol").toString() != symbol) {
        hit.symbol->setPixmap(onboardingSymbol(symbol, theme::muted(), 8));
        hit.symbol->setProperty("symbol", symbol);
      }
      hit.text->setText(line.text);
      hitTexts_ << line.text;
    }
    // The two are equal just when the row is in the wrong state: hidden but used, or shown but
    // unused. Other rows are left alone, which spares the layout needless work.
    if (hit.row->isHidden() == used) hit.row->setVisible(used);
  }
  const QString more = hits.more > 0 ? historyMoreHitsText(hits.more, lang_) : QString();
  moreHits_->setText(more);
  if (moreHits_->isHidden() == (hits.more > 0)) moreHits_->setVisible(hits.more > 0);
  // Added last, so that hitTexts() has the order seen on the card.
  if (hits.more > 0) hitTexts_ << more;
}

// The class says that its height depends on its width, so it has to answer even when nothing in
// the layout does, as can be with the header alone; then the larger of the layout's hint and
// minimum is used.
int HistorySessionCard::heightForWidth(int width) const {
  if (column_->hasHeightForWidth()) return column_->totalHeightForWidth(width);
  return std::max(column_->totalSizeHint().height(), column_->totalMinimumSize().height());
}

bool HistorySessionCard::eventFilter(QObject* watched, QEvent* event) {
  // A click anywhere on the header (buttons aside) toggles the card.
  if (watched == header_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    return true;  // the release comes to the header too
  // The widget that took the press also gets the release, wherever the pointer is by then. Testing
  // the position lets the user drag off the header to cancel the click.
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint()) &&
        actions_.toggleExpanded) {
      actions_.toggleExpanded();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void HistorySessionCard::paintEvent(QPaintEvent*) {
  // The card's shape is drawn once per size and kept.
  if (background_.size() != size() * devicePixelRatioF()) {
    // The pixmap is measured in device pixels: a card of 300 by 50 at a ratio of 2 needs 600 by
    // 100. With the ratio set on it, the painting below still works in the card's own units.
    background_ = QPixmap(size() * devicePixelRatioF());
    background_.setDevicePixelRatio(devicePixelRatioF());
    background_.fill(Qt::transparent);
    QPainter p(&background_);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on its path, so half a unit of inset keeps the outline inside
    // the card.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.fillPath(shape, theme::panel());
    p.setPen(QPen(theme::hairline(), 1));
    p.drawPath(shape);
  }
  QPainter(this).drawPixmap(0, 0, background_);
}

}  // namespace korvantis
