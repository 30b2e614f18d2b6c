/*
 * Builds the widgets of a task card once, in the constructor, and leaves their changing content to
 * refresh. setItem and toggleExpanded change only the stored task or the expanded flag and then
 * call refresh, which rewrites whatever depends on them; anything new that varies with the task
 * belongs there too. Clicks on the star and on retry go to the callbacks given by the owner. The
 * card does not alter its own task on such a click, so a changed favourite mark appears only after
 * setItem.
 */
#include "history_card.h"

#include "artifacts/text_styles.h"
#include "artifacts/theme.h"
#include "base/dates.h"
#include "base/text_head.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Keeps at most count lines, without a trailing line feed: two lines of "a\nb\nc" give "a\nb". A
// shorter text comes back unchanged.
QString firstLines(const QString& text, int count) {
  return text.split(QLatin1Char('\n')).mid(0, count).join(QLatin1Char('\n'));
}

}  // namespace

HistoryCard::HistoryCard(const TaskItem& item, std::function<void()> onReuse,
                         std::function<void()> onBookmark, AppLanguage lang, QWidget* parent)
    : CardFrame(Theme::cardBackground(), Theme::rule(), 10, parent),
      item_(item),
      onReuse_(std::move(onReuse)),
      onBookmark_(std::move(onBookmark)),
      lang_(lang) {
  // Maximum makes the size hint the upper limit for the height, so spare room in the surrounding
  // layout does not stretch the card.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  // The icon, like the agent, time and text labels, starts empty and is filled by refresh at the
  // end of the constructor.
  icon_ = new QLabel(this);
  agent_ = plainLabel(QString(), textStyleFont(TextStyle::caption, QFont::DemiBold), Theme::white(), this);
  agent_->setObjectName(QStringLiteral("agentName"));
  badge_ = new CapsuleLabel(bilingual(lang, QStringLiteral("FAIL"), QStringLiteral("ОШИБКА")),
                            textStyleFont(TextStyle::caption2, QFont::Bold), Theme::red(),
                            withOpacity(Theme::red(), 0.15), 5, 2, this);
  // Sets the badge text to 8 pixels, in place of the size that the caption2 style gives.
  badge_->setFont([] {
    QFont f = textStyleFont(TextStyle::caption2, QFont::Bold);
    f.setPixelSize(8);
    return f;
  }());
  badge_->setObjectName(QStringLiteral("failBadge"));
  created_ = plainLabel(QString(), textStyleFont(TextStyle::caption2), Theme::grey(), this);
  header->addWidget(icon_);
  header->addWidget(agent_);
  header->addWidget(badge_);
  header->addWidget(created_);
  // The stretch takes up the free width and pushes the buttons to the right edge.
  header->addStretch(1);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(6);
  // Without a bookmark callback there is no star button and bookmark_ stays null, so code that
  // uses it must check first, as refresh does.
  if (onBookmark_) {
    bookmark_ = makeSymbolButton(QStringLiteral("star"), Theme::grey(), 12, QString(), this);
    bookmark_->setObjectName(QStringLiteral("bookmarkButton"));
    connect(bookmark_, &QToolButton::clicked, this, [this] { onBookmark_(); });
    actions->addWidget(bookmark_);
  }
  retry_ = new QToolButton(this);
  retry_->setObjectName(QStringLiteral("retryButton"));
  retry_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  retry_->setText(bilingual(lang, QStringLiteral("Retry"), QStringLiteral("Повторить")));
  retry_->setIcon(QIcon(symbolPixmap(QStringLiteral("arrow.counterclockwise"), Theme::indigo(), 10)));
  retry_->setIconSize(QSize(10, 10));
  retry_->setFont(textStyleFont(TextStyle::caption2));
  retry_->setAccessibleName(
      bilingual(lang, QStringLiteral("Retry task"), QStringLiteral("Повторить задачу")));
  retry_->setCursor(Qt::PointingHandCursor);
  const QColor indigo = Theme::indigo();
  // The background is passed to the style sheet channel by channel because QColor::name() gives
  // only red, green and blue by default and would lose the alpha.
  const QColor tint = withOpacity(indigo, 0.12);
  retry_->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: rgba(%2,%3,%4,%5);"
                                       " border: none; border-radius: 9px; padding: 2px 8px; }")
                            .arg(indigo.name())
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alpha()));
  // The retry button exists even without a callback, so the callback is tested at the click;
  // calling an empty std::function would throw.
  connect(retry_, &QToolButton::clicked, this, [this] {
    if (onReuse_) onReuse_();
  });
  actions->addWidget(retry_);
  expand_ = makeSymbolButton(QStringLiteral("chevron.down"), Theme::grey(), 10, QString(), this);
  expand_->setObjectName(QStringLiteral("expandButton"));
  connect(expand_, &QToolButton::clicked, this, &HistoryCard::toggleExpanded);
  actions->addWidget(expand_);
  header->addLayout(actions);
  column->addLayout(header);

  text_ = plainLabel(QString(), textStyleFont(TextStyle::callout), withOpacity(Theme::white(), 0.88), this);
  text_->setObjectName(QStringLiteral("taskText"));
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(text_);

  // The rule and the preview share one container, so a single setVisible in refresh shows or hides
  // both.
  previewBox_ = new QWidget(this);
  auto* previewColumn = new QVBoxLayout(previewBox_);
  previewColumn->setContentsMargins(0, 0, 0, 0);
  previewColumn->setSpacing(4);
  previewColumn->addWidget(new RuleLine(Qt::Horizontal, 0.8, previewBox_));
  preview_ = plainLabel(QString(), monospacedFont(11), Theme::grey(), previewBox_);
  preview_->setObjectName(QStringLiteral("outputPreview"));
  preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Ignored keeps a long output line from dictating the card's width through the label's size
  // hint; the line is cut off at the edge instead.
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  previewColumn->addWidget(preview_);
  column->addWidget(previewBox_);
  // Has to come last: refresh uses the labels and buttons created above, and tests only bookmark_
  // for null.
  refresh();
}

void HistoryCard::setItem(const TaskItem& item) {
  item_ = item;
  refresh();
}

void HistoryCard::toggleExpanded() {
  expanded_ = !expanded_;
  refresh();
}

QString HistoryCard::createdText() const { return created_->text(); }

// Sets each varying property for both of its cases, so it can be called again after any change
// without undoing an earlier state first.
void HistoryCard::refresh() {
  // The qualified name is needed because the local variable of the same name already hides the
  // function in its own initialiser.
  const QColor agentColor = korvantis::agentColor(item_.agent);
  const QColor orange = Theme::accentOrange();
  // A favourite gets an orange fill at 4% and an orange border at 30%; other cards return to the
  // neutral colours.
  setColors(item_.isBookmarked ? withOpacity(orange, 0.04) : Theme::cardBackground(),
            item_.isBookmarked ? withOpacity(orange, 0.3) : withOpacity(Theme::rule(), 0.8));
  icon_->setPixmap(symbolPixmap(item_.agent.icon, agentColor, 12));
  agent_->setText(item_.agent.name);
  setLabelColor(agent_, agentColor);
  badge_->setVisible(item_.state == TaskState::failed);
  created_->setText(dateAndShortTimeText(item_.createdAt));
  if (bookmark_) {
    setSymbol(bookmark_, item_.isBookmarked ? QStringLiteral("star.fill") : QStringLiteral("star"),
              item_.isBookmarked ? orange : withOpacity(Theme::grey(), 0.4));
    bookmark_->setToolTip(
        item_.isBookmarked
            ? bilingual(lang_, QStringLiteral("Remove from favorites"),
                        QStringLiteral("Убрать из избранного"))
            : bilingual(lang_, QStringLiteral("Add to favorites"), QStringLiteral("В избранное")));
    // The button shows only a symbol, so the tooltip doubles as its name for screen readers and
    // the two cannot drift apart.
    bookmark_->setAccessibleName(bookmark_->toolTip());
  }
  setSymbol(expand_, expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), Theme::grey());
  expand_->setAccessibleName(
      expanded_ ? bilingual(lang_, QStringLiteral("Collapse"), QStringLiteral("Свернуть"))
                : bilingual(lang_, QStringLiteral("Expand"), QStringLiteral("Развернуть")));
  expand_->setToolTip(expand_->accessibleName());

  // Collapsed, the task text shows at most two lines: the label is given
  // their head only, not the megabytes of a pasted task to lay out.
  text_->setText(expanded_ ? item_.text : textHead(item_.text, kCollapsedTextLines));
  const int lineHeight = text_->fontMetrics().lineSpacing();
  // The head holds at most two lines of source text, but these can wrap into more on screen, so
  // the height is capped as well: with a spacing of 17 pixels, at 34. QWIDGETSIZE_MAX lifts the
  // cap again.
  text_->setMaximumHeight(expanded_ ? QWIDGETSIZE_MAX : kCollapsedTextLines * lineHeight);
  // An empty output hides the whole box, so an expanded card shows no rule with nothing beneath
  // it.
  previewBox_->setVisible(expanded_ && !item_.outputPreview.isEmpty());
  preview_->setText(firstLines(item_.outputPreview, kPreviewLines));
}

}  // namespace korvantis
