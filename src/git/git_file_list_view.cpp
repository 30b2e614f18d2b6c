/*
 * Draws the model's rows through one delegate and turns mouse positions back into actions on a
 * file. The size constants place toggle, badge and path; paintFile draws by them, and toggleRect
 * and pathRect rebuild the same boxes for clicks, the hover cursor and tooltips, so painting and
 * hit testing must be changed together. The view takes its height from the row count on each model
 * reset. Clicks leave as signals carrying a copy of the entry; nothing here stages a file or opens
 * a diff. The card for an empty working copy shares no state with the list.
 */
#include "git_file_list_view.h"

#include "git/git_texts.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Left edges inside a row: the badge at 14 + 8 = 22, the path at 22 + 18 + 8 = 48.
constexpr int kBadgeX = GitFileListView::kToggleSize + GitFileListView::kItemSpacing;
constexpr int kPathX = kBadgeX + GitFileListView::kBadgeSize + GitFileListView::kItemSpacing;
constexpr int kCaptionIcon = 10;
constexpr int kCaptionSpacing = 5;

// Tinted symbols drawn once per look, not in every paint.
const QPixmap& cachedSymbol(const QString& symbol, const QColor& color, int size) {
  // The key holds the colour with its alpha, so a faint and a full tint stay apart. Entries are
  // never dropped, and the returned reference is for immediate use, since a later insert may move
  // the stored pixmaps.
  static QHash<QString, QPixmap> cache;
  const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, tintedSymbol(symbol, color, size));
  return *it;
}

}  // namespace

GitStatusBadge::Look GitStatusBadge::color(const QString& status) {
  if (status == QLatin1String("M")) return {status, theme::orange()};
  if (status == QLatin1String("A")) return {status, theme::green()};
  if (status == QLatin1String("D")) return {status, theme::red()};
  if (status == QLatin1String("R")) return {status, theme::accent()};
  if (status == QLatin1String("U")) return {status, theme::red()};
  return {status, theme::muted()};
}

GitFileRowDelegate::GitFileRowDelegate(GitFileListView* view)
    : QStyledItemDelegate(view),
      view_(view),
      pathFont_(theme::systemFont(12, QFont::Normal, true)),
      badgeFont_(theme::systemFont(10, QFont::Bold, true)),
      captionFont_(theme::font(theme::TextStyle::caption, QFont::DemiBold)) {}

QSize GitFileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Every row has the same height: its content and the spacing below it.
  return {kPathX + 40, GitFileListView::kRowHeight + GitFileListView::kRowSpacing};
}

// The width is clamped because a row narrower than kPathX leaves a negative one. paintFile and
// pathWidth both go through here, so the clickable width matches the drawn text.
QString GitFileRowDelegate::elidedPath(const QString& path, int width) const {
  return QFontMetrics(pathFont_).elidedText(GitTexts::oneLinePath(path), Qt::ElideMiddle, std::max(0, width));
}

// Takes the whole row's width and deducts toggle and badge itself: a 300-pixel row leaves 252 for
// the path. A shorter path returns its own width.
int GitFileRowDelegate::pathWidth(const QString& path, int rowWidth) const {
  const QString shown = elidedPath(path, rowWidth - kPathX);
  return QFontMetrics(pathFont_).horizontalAdvance(shown);
}

void GitFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The item is 34 pixels high, but the content is laid out in the upper 22; the rest is the gap
  // to the next row.
  const QRect rect(option.rect.left(), option.rect.top(), option.rect.width(), GitFileListView::kRowHeight);
  const auto kind = GitFileListModel::RowKind(index.data(GitFileListModel::RowKindRole).toInt());
  painter->save();
  if (kind == GitFileListModel::RowKind::file)
    paintFile(painter, rect, index);
  else
    paintCaption(painter, rect, kind);
  painter->restore();
}

void GitFileRowDelegate::paintCaption(QPainter* painter, const QRect& rect, GitFileListModel::RowKind kind) const {
  QColor color = theme::orange();
  QString icon = QStringLiteral("circle.dotted");
  QString title = GitTexts::unstagedGroup(view_->language());
  if (kind == GitFileListModel::RowKind::conflictCaption) {
    color = theme::red();
    icon = QStringLiteral("exclamationmark.triangle.fill");
    title = GitTexts::conflictsGroup(view_->language());
  } else if (kind == GitFileListModel::RowKind::stagedCaption) {
    color = theme::green();
    icon = QStringLiteral("checkmark.circle.fill");
    title = GitTexts::stagedGroup(view_->language());
  }
  // 2 pixels of padding above the caption.
  const QRect line = rect.adjusted(0, 2, 0, 0);
  painter->drawPixmap(line.left(), line.center().y() - kCaptionIcon / 2, cachedSymbol(icon, color, kCaptionIcon));
  painter->setFont(captionFont_);
  painter->setPen(color);
  painter->drawText(line.adjusted(kCaptionIcon + kCaptionSpacing, 0, 0, 0),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void GitFileRowDelegate::paintFile(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  const bool staged = index.data(GitFileListModel::ToggleStagedRole).toBool();
  const int size = GitFileListView::kToggleSize;
  // The + 1 makes up for QRect::center() rounding down: with a top of 0 and a height of 22 the
  // centre is 10, and 10 - 7 + 1 = 4, the offset toggleRect computes as (22 - 14) / 2.
  painter->drawPixmap(rect.left(), rect.center().y() - size / 2 + 1,
                      staged ? cachedSymbol(QStringLiteral("checkmark.square.fill"), theme::green(), size)
                             : cachedSymbol(QStringLiteral("square"), theme::muted(), size));

  const GitStatusBadge::Look look = GitStatusBadge::color(index.data(GitFileListModel::StatusRole).toString());
  const QRectF badge(rect.left() + kBadgeX, rect.top() + 2, GitFileListView::kBadgeSize, GitFileListView::kBadgeSize);
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath rounded;
  rounded.addRoundedRect(badge, 4, 4);
  painter->fillPath(rounded, theme::withAlpha(look.color, 0.15));
  painter->setFont(badgeFont_);
  painter->setPen(look.color);
  painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, look.text);

  painter->setFont(pathFont_);
  painter->setPen(theme::primaryText());
  const QRect path(rect.left() + kPathX, rect.top(), rect.width() - kPathX, rect.height());
  painter->drawText(path, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    elidedPath(index.data(Qt::DisplayRole).toString(), path.width()));
}

GitFileListView::GitFileListView(GitFileListModel* model, QWidget* parent) : QListView(parent), model_(model) {
  setObjectName(QStringLiteral("gitFileList"));
  setModel(model);
  // setItemDelegate takes no ownership; the delegate is freed as the view's child. pathRect casts
  // itemDelegate() back to this class, so no other kind of delegate may be installed.
  setItemDelegate(new GitFileRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without tracking, move events would arrive just while a button is held, and the hover cursor
  // would not follow the mouse.
  setMouseTracking(true);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The model changes its row count in resets alone; toggles send dataChanged and need no new
  // height.
  connect(model, &QAbstractItemModel::modelReset, this, &GitFileListView::fitHeight);
  fitHeight();
}

void GitFileListView::setLanguage(AppLanguage language) {
  if (language_ == language) return;
  language_ = language;
  viewport()->update();
}

void GitFileListView::fitHeight() {
  const int rows = model_->rowCount();
  // The spacing after the last row is the column's, not the list's.
  setFixedHeight(rows == 0 ? 0 : rows * (kRowHeight + kRowSpacing) - kRowSpacing);
  updateGeometry();
}

QSize GitFileListView::sizeHint() const { return {320, height()}; }
QSize GitFileListView::minimumSizeHint() const { return {kPathX + 40, height()}; }

// Must match where paintFile draws the toggle, 4 pixels below the item's top.
QRect GitFileListView::toggleRect(int row) const {
  const QRect item = visualRect(model_->index(row));
  return {item.left(), item.top() + (kRowHeight - kToggleSize) / 2, kToggleSize, kToggleSize};
}

// Covers the text as drawn, not the whole column, so the blank space right of a short path does
// not react. A caption gives an empty rectangle, which contains no point.
QRect GitFileListView::pathRect(int row) const {
  const QRect item = visualRect(model_->index(row));
  const GitFileEntry* entry = model_->entry(row);
  if (!entry) return {};
  const auto* delegate = static_cast<GitFileRowDelegate*>(itemDelegate());
  return {item.left() + kPathX, item.top(), delegate->pathWidth(entry->path, item.width()), kRowHeight};
}

// The row must exist, as toggleShowsStaged throws out of range; viewportEvent asks entry() first.
// The label names what a click would do, hence "unstage" for a staged file.
QString GitFileListView::toggleLabel(int row) const {
  return model_->toggleShowsStaged(row) ? GitTexts::unstage(language_) : GitTexts::stage(language_);
}

QString GitFileListView::pathToolTip() const { return GitTexts::showDiff(language_); }

void GitFileListView::mousePressEvent(QMouseEvent* event) {
  // Clicks act on release; the list keeps no selection.
  event->accept();
}

void GitFileListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListView::mouseReleaseEvent(event);
  const QPoint at = event->position().toPoint();
  // Outside the rows indexAt gives an invalid index with row -1, for which entry() returns null.
  // The gap under a row still belongs to that row's item, and the rectangle tests below rule it
  // out.
  const int row = indexAt(at).row();
  const GitFileEntry* entry = model_->entry(row);
  if (!entry) return;
  // The signal's receiver may change the model: hand over a copy.
  const GitFileEntry chosen = *entry;
  if (toggleRect(row).contains(at))
    Q_EMIT toggleStageRequested(chosen);
  else if (pathRect(row).contains(at))
    Q_EMIT showDiffRequested(chosen);
}

void GitFileListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const int row = indexAt(at).row();
  const bool active = model_->entry(row) && (toggleRect(row).contains(at) || pathRect(row).contains(at));
  viewport()->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Tooltips are worked out from the mouse position, as the model's data() has no tooltip role.
// Returning true ends the event here, before the base class would ask for that role.
bool GitFileListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int row = indexAt(help->pos()).row();
    if (model_->entry(row) && pathRect(row).contains(help->pos()))
      QToolTip::showText(help->globalPos(), pathToolTip(), viewport());
    else if (model_->entry(row) && toggleRect(row).contains(help->pos()))
      QToolTip::showText(help->globalPos(), toggleLabel(row), viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return QListView::viewportEvent(event);
}

GitEmptyChangesView::GitEmptyChangesView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GitEmptyChangesView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), theme::withAlpha(theme::green(), 0.6), 18, this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = plainLabel(QString(), theme::font(theme::TextStyle::callout, QFont::Medium),
                      theme::withAlpha(theme::muted(), 0.7), this);
  subtitle_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::withAlpha(theme::muted(), 0.4), this);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts);
  // Maximum keeps the card from growing wider than its content.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setLanguage(AppLanguage::ru);
}

void GitEmptyChangesView::setLanguage(AppLanguage language) {
  title_->setText(GitTexts::noChanges(language));
  subtitle_->setText(GitTexts::workingDirectoryClean(language));
}

QString GitEmptyChangesView::title() const { return title_->text(); }
QString GitEmptyChangesView::subtitle() const { return subtitle_->text(); }

void GitEmptyChangesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // Half a pixel of inset puts the 1-pixel outline on pixel centres: a 200-pixel card runs from
  // 0.5 to 199.5, and no edge is cut off.
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(card, theme::withAlpha(theme::green(), 0.06));
  painter.setPen(QPen(theme::withAlpha(theme::green(), 0.15), 1));
  painter.drawPath(card);
}

}  // namespace korvantis
