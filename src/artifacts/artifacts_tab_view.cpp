#include "artifacts_tab_view.h"

#include "artifacts/artifact_card.h"
#include "artifacts/card_widgets.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"
#include "artifacts/widget_file_dialogs.h"
#include "ui/common/lazy_column.h"
#include "orchestration/app_view_model.h"
#include "ui/window/empty_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

namespace korvantis {

namespace {

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The list's first row (the header and the chips) and the namespace of the
// empty states' keys, one per filter and language.
const QUuid kTopKey(QStringLiteral("{6f1c2a52-3d0e-4b8f-9a51-0c7d2e4b9a11}"));
const QUuid kEmptyKeys(QStringLiteral("{0b9e4c7a-58d2-4f36-b1a0-7e3c95d2f604}"));

// A card with the pin button at its top trailing corner, beside the card so
// that it never covers the card's own buttons. It shows one artifact at a
// time: given another one, or another language, it makes its card again.
class ArtifactRow : public QWidget {
 public:
  ArtifactRow(const TaskArtifact& artifact, AppLanguage lang, QWidget* parent)
      : QWidget(parent), artifact_(artifact), lang_(lang) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    pin_ = makeSymbolButton(QStringLiteral("pin"), Theme::grey(), 11, QString(), this);
    pin_->setObjectName(QStringLiteral("pinButton"));
    pin_->setFixedSize(24, 24);
    pin_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; background: %1; }")
                            .arg(rgba(withOpacity(Theme::white(), 0.08))));
    layout_->addWidget(pin_, 0, Qt::AlignTop);
    makeCard();
  }
  const TaskArtifact& artifact() const { return artifact_; }
  QToolButton* pin() const { return pin_; }

  void showArtifact(const TaskArtifact& artifact, AppLanguage lang, bool pinned) {
    if (artifact != artifact_ || lang != lang_) {
      artifact_ = artifact;
      lang_ = lang;
      delete card_;
      makeCard();
    }
    if (pinned_ == pinned && lookLang_ == lang) return;
    pinned_ = pinned;
    lookLang_ = lang;
    setSymbol(pin_, pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
              pinned ? Theme::accentOrange() : withOpacity(Theme::grey(), 0.6));
    pin_->setToolTip(pinned ? bilingual(lang, QStringLiteral("Unpin"), QStringLiteral("Убрать пин"))
                            : bilingual(lang, QStringLiteral("Pin artifact"),
                                        QStringLiteral("Закрепить артефакт")));
    pin_->setAccessibleName(pin_->toolTip());
  }

  // A diff card collapsed, applied or telling the outcome of an apply holds
  // what the artifact alone does not: it is kept while out of sight.
  bool holdsState() const {
    auto* diff = qobject_cast<DiffCardView*>(card_);
    if (!diff) return false;
    const DiffCardModel& model = diff->model();
    return model.collapsed() || model.canUndo() || model.copied() ||
           model.applyState().kind != DiffCardModel::ApplyStateKind::idle;
  }

 private:
  void makeCard() {
    if (artifact_.kind == ArtifactKind::diff)
      card_ = new DiffCardView(artifact_, lang_, WidgetFileDialogs::shared(), Clock::system(), this);
    else card_ = new ArtifactCard(artifact_, this);
    layout_->insertWidget(0, card_);
  }

  TaskArtifact artifact_;
  AppLanguage lang_;
  std::optional<bool> pinned_;
  std::optional<AppLanguage> lookLang_;
  QHBoxLayout* layout_;
  QWidget* card_ = nullptr;
  QToolButton* pin_;
};

}  // namespace

ArtifactsTabView::ArtifactsTabView(ArtifactCenterSource source, ArtifactCenterFilter filter,
                                   QWidget* parent)
    : QWidget(parent), source_(std::move(source)), filter_(filter) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  LazyColumn::Source rows;
  rows.make = [this](int row, QWidget* parent) { return makeRow(row, parent); };
  rows.update = [this](QWidget* widget, int row) { updateRow(widget, row); };
  // The header and the empty state stay while scrolled away; so do cards
  // with state of their own. Other cards go and are made again.
  rows.keep = [](QWidget* widget) {
    const auto* row = dynamic_cast<const ArtifactRow*>(widget);
    return !row || row->holdsState();
  };
  list_ = new LazyColumn(std::move(rows), QMargins(14, 14, 14, 14), 10, this);
  list_->setObjectName(QStringLiteral("artifactList"));
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The tab's own background, as a scroll area's content has it.
  list_->viewport()->setBackgroundRole(QPalette::Window);
  list_->viewport()->setAutoFillBackground(true);
  outer->addWidget(list_);

  top_ = new QWidget(list_->viewport());
  top_->hide();
  auto* column = new QVBoxLayout(top_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* symbol = new QLabel(top_);
  symbol->setPixmap(symbolPixmap(QStringLiteral("tray.full.fill"), Theme::accentOrange(), 11));
  title_ = plainLabel(QString(), textStyleFont(TextStyle::subheadline, QFont::DemiBold), Theme::white(), top_);
  title_->setObjectName(QStringLiteral("artifactCenterTitle"));
  pinnedCount_ = plainLabel(QString(), textStyleFont(TextStyle::caption2), Theme::grey(), top_);
  pinnedCount_->setObjectName(QStringLiteral("pinnedCount"));
  header->addWidget(symbol);
  header->addSpacing(-2);
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(pinnedCount_);
  column->addLayout(header);

  auto* chipScroll = new QScrollArea(top_);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setWidgetResizable(true);
  auto* chipBar = new QWidget(chipScroll);
  auto* chipRow = new QHBoxLayout(chipBar);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(6);
  for (ArtifactCenterFilter f : allArtifactCenterFilters()) {
    auto* chip = new QToolButton(chipBar);
    chip->setObjectName(QStringLiteral("chip-") + artifactCenterFilterRawValue(f));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setCheckable(true);
    connect(chip, &QToolButton::clicked, this, [this, f, chip] {
      setArtifactFilter(f);
      chip->setChecked(filter_ == f);  // a click on the chosen chip leaves it chosen
    });
    chipRow->addWidget(chip);
    chips_ << chip;
  }
  chipRow->addStretch(1);
  chipScroll->setWidget(chipBar);
  chipScroll->viewport()->setAutoFillBackground(false);
  chipBar->setAutoFillBackground(false);
  chipScroll->setFixedHeight(chipBar->sizeHint().height() + 12);
  column->addWidget(chipScroll);
  refresh();
}

ArtifactsTabView::ArtifactsTabView(AppViewModel& viewModel, ArtifactCenterFilter filter,
                                   QWidget* parent)
    : ArtifactsTabView(
          ArtifactCenterSource{
              [&viewModel](ArtifactCenterFilter f) { return viewModel.artifactCenterItems(f); },
              [&viewModel] { return viewModel.pinnedArtifactKeys(); },
              [&viewModel](const TaskArtifact& a) { viewModel.togglePinnedArtifact(a); },
              [&viewModel] { return viewModel.appLanguage(); }},
          filter, parent) {
  // A pin changes the view model's pins, which refresh the view.
  followsViewModel_ = true;
  for (auto signal : {&AppViewModel::appLanguageChanged, &AppViewModel::pinnedArtifactKeysChanged,
                      &AppViewModel::cachedArtifactCenterItemsChanged})
    connect(&viewModel, signal, this, &ArtifactsTabView::refresh);
}

void ArtifactsTabView::setArtifactFilter(ArtifactCenterFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  refresh();
  Q_EMIT artifactFilterChanged(filter);
}

QString ArtifactsTabView::headerTitle() const { return title_->text(); }

QString ArtifactsTabView::pinnedCountText() const {
  return pinnedCount_->isVisibleTo(top_) ? pinnedCount_->text() : QString();
}

QUuid ArtifactsTabView::emptyKey() const {
  return QUuid::createUuidV5(kEmptyKeys, artifactCenterFilterRawValue(filter_) + QLatin1Char('/') +
                                             appLanguageRawValue(lang_));
}

void ArtifactsTabView::refresh() {
  const AppLanguage lang = source_.language ? source_.language() : appLanguageCurrent();
  const bool newLook = lang != lang_ || chips_.first()->text().isEmpty();
  lang_ = lang;
  title_->setText(bilingual(lang, QStringLiteral("Artifact Center"), QStringLiteral("Центр артефактов")));
  pinned_ = source_.pinnedKeys ? source_.pinnedKeys() : QSet<QString>();
  pinnedCount_->setVisible(!pinned_.isEmpty());
  pinnedCount_->setText(bilingual(lang, QStringLiteral("Pinned:"), QStringLiteral("Закреплено:")) +
                        QLatin1Char(' ') + QString::number(pinned_.size()));
  const QList<ArtifactCenterFilter> filters = allArtifactCenterFilters();
  for (int i = 0; i < chips_.size(); ++i) {
    const bool selected = filters[i] == filter_;
    QToolButton* chip = chips_[i];
    // A chip is styled again only when its look changes (a click has
    // already toggled its checked state, so the look is noted apart).
    chip->setChecked(selected);
    const QVariant styled = chip->property("styledSelected");
    if (!newLook && styled.isValid() && styled.toBool() == selected) continue;
    chip->setProperty("styledSelected", selected);
    chip->setText(artifactCenterFilterTitle(filters[i], lang).replace(QLatin1Char('&'), QStringLiteral("&&")));
    chip->setAccessibleName(bilingual(lang, QStringLiteral("Filter: "), QStringLiteral("Фильтр: ")) +
                            artifactCenterFilterTitle(filters[i], lang));
    chip->setFont(textStyleFont(TextStyle::caption2, selected ? QFont::DemiBold : QFont::Normal));
    chip->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 11px; padding: 4px 10px; }")
            .arg(rgba(selected ? Theme::white() : Theme::grey()),
                 rgba(selected ? withOpacity(Theme::accentOrange(), 0.85) : Theme::nearBlack()),
                 rgba(selected ? Theme::accentOrange() : withOpacity(Theme::rule(), 0.8))));
  }

  // The rows by id: the list keeps the cards whose artifacts stay and builds
  // only those that come into sight.
  QList<TaskArtifact> items = source_.items ? source_.items(filter_) : QList<TaskArtifact>();
  const bool sameRows = items.isSharedWith(items_) && !items.isEmpty() && !list_->keys().isEmpty();
  items_ = std::move(items);
  if (sameRows) {
    list_->refreshRows();
    return;
  }
  QList<QUuid> ids;
  ids.reserve(items_.size() + 1);
  ids.append(kTopKey);
  if (items_.isEmpty()) {
    // An empty state of another filter or language goes with its key.
    const QUuid key = emptyKey();
    if (key != emptyKey_) empty_ = nullptr;
    emptyKey_ = key;
    ids.append(key);
  } else {
    empty_ = nullptr;
    emptyKey_ = QUuid();
    // Read only: a copy of the view model's list of every artifact would be
    // made otherwise.
    for (const TaskArtifact& artifact : std::as_const(items_)) ids.append(artifact.id);
  }
  // The same rows (a pin toggled, say): the cards are brought up to date
  // without spelling out every key again.
  if (ids == rowIds_ && !list_->keys().isEmpty()) {
    list_->refreshRows();
    return;
  }
  if (takeRun(ids)) {
    rowIds_ = std::move(ids);
    return;
  }
  QStringList keys;
  keys.reserve(ids.size());
  for (const QUuid& id : std::as_const(ids)) keys.append(LazyColumn::keyOf(id));
  rowIds_ = std::move(ids);
  list_->setRows(keys);
}

bool ArtifactsTabView::takeRun(const QList<QUuid>& ids) {
  if (list_->keys().isEmpty() || list_->rowCount() != rowIds_.size()) return false;
  const qsizetype before = rowIds_.size(), after = ids.size();
  const qsizetype shorter = std::min(before, after);
  qsizetype head = 0;
  while (head < shorter && rowIds_.at(head) == ids.at(head)) ++head;
  qsizetype tail = 0;
  while (tail < shorter - head && rowIds_.at(before - 1 - tail) == ids.at(after - 1 - tail)) ++tail;
  // Only a run of rows came (a reply's artifacts, newest first) or went
  // (its task left): the list takes or drops that run alone. Otherwise one
  // run gave way to another (a reply's streamed artifacts to the same ones
  // stored when it ends, an artifact repeated moving to the top): the list
  // takes that in one step, the rows around it left as they are.
  if (head + tail == shorter && after < before) return list_->removeRows(int(head), int(before - after));
  QStringList keys;
  keys.reserve(after - tail - head);
  for (qsizetype i = head; i < after - tail; ++i) keys.append(LazyColumn::keyOf(ids.at(i)));
  if (head + tail == shorter) return list_->insertRows(int(head), keys);
  return list_->replaceRows(int(head), int(before - tail - head), keys);
}

ListPlace ArtifactsTabView::shownPlace() const { return list_->shownPlace(); }

void ArtifactsTabView::showPlace(const ListPlace& place) { list_->showPlace(place); }

QWidget* ArtifactsTabView::makeRow(int row, QWidget* parent) {
  if (row == 0) return top_;
  if (items_.isEmpty()) {
    empty_ = new EmptyStateView(
        artifactCenterFilterEmptySymbol(filter_), artifactCenterFilterEmptyTitle(filter_, lang_),
        bilingual(lang_,
                  QStringLiteral("When the agent outputs code, diffs or commands — they will appear here"),
                  QStringLiteral("Когда агент напечатает код, diff или команды — они появятся здесь")),
        std::nullopt, {}, parent);
    empty_->setContentsMargins(0, 80, 0, 0);
    return empty_;
  }
  const TaskArtifact& artifact = items_.at(row - 1);
  auto* widget = new ArtifactRow(artifact, lang_, parent);
  widget->showArtifact(artifact, lang_, pinned_.contains(AppViewModel::artifactKey(artifact)));
  connect(widget->pin(), &QToolButton::clicked, this, [this, widget] { togglePin(widget); });
  return widget;
}

void ArtifactsTabView::updateRow(QWidget* widget, int row) {
  auto* artifactRow = dynamic_cast<ArtifactRow*>(widget);
  if (!artifactRow || row < 1 || row > items_.size()) return;
  const TaskArtifact& artifact = items_.at(row - 1);
  artifactRow->showArtifact(artifact, lang_, pinned_.contains(AppViewModel::artifactKey(artifact)));
}

void ArtifactsTabView::togglePin(const QWidget* row) {
  const TaskArtifact artifact = rowArtifact(row);
  if (source_.togglePinned) source_.togglePinned(artifact);
  if (!followsViewModel_) refresh();
}

QList<QWidget*> ArtifactsTabView::rows() const {
  QList<QWidget*> built;
  for (QWidget* widget : list_->builtWidgets())
    if (dynamic_cast<ArtifactRow*>(widget)) built << widget;
  return built;
}

QList<QToolButton*> ArtifactsTabView::pinButtons() const {
  QList<QToolButton*> pins;
  for (QWidget* widget : rows()) pins << static_cast<ArtifactRow*>(widget)->pin();
  return pins;
}

TaskArtifact ArtifactsTabView::rowArtifact(const QWidget* row) {
  const auto* artifactRow = dynamic_cast<const ArtifactRow*>(row);
  return artifactRow ? artifactRow->artifact() : TaskArtifact();
}

}  // namespace korvantis
