#include "artifacts_tab_view.h"

#include "artifacts/artifact_card.h"
#include "artifacts/card_widgets.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"
#include "artifacts/widget_file_dialogs.h"
#include "orchestration/app_view_model.h"
#include "ui/window/empty_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A card with the pin button at its top trailing corner, beside the card so
// that it never covers the card's own buttons.
class ArtifactRow : public QWidget {
 public:
  ArtifactRow(const TaskArtifact& artifact, AppLanguage lang, QWidget* parent)
      : QWidget(parent), artifact_(artifact), lang_(lang) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (artifact.kind == ArtifactKind::diff) card_ = new DiffCardView(artifact, lang, WidgetFileDialogs::shared(), Clock::system(), this);
    else card_ = new ArtifactCard(artifact, this);
    layout->addWidget(card_);
    pin_ = makeSymbolButton(QStringLiteral("pin"), Theme::grey(), 11, QString(), this);
    pin_->setObjectName(QStringLiteral("pinButton"));
    pin_->setFixedSize(24, 24);
    pin_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; background: %1; }")
                            .arg(rgba(withOpacity(Theme::white(), 0.08))));
    layout->addWidget(pin_, 0, Qt::AlignTop);
  }
  const TaskArtifact& artifact() const { return artifact_; }
  AppLanguage language() const { return lang_; }
  QToolButton* pin() const { return pin_; }

  void setPinned(bool pinned, AppLanguage lang) {
    setSymbol(pin_, pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
              pinned ? Theme::accentOrange() : withOpacity(Theme::grey(), 0.6));
    pin_->setToolTip(pinned ? bilingual(lang, QStringLiteral("Unpin"), QStringLiteral("Убрать пин"))
                            : bilingual(lang, QStringLiteral("Pin artifact"),
                                        QStringLiteral("Закрепить артефакт")));
    pin_->setAccessibleName(pin_->toolTip());
  }

 private:
  TaskArtifact artifact_;
  AppLanguage lang_;
  QWidget* card_;
  QToolButton* pin_;
};

}  // namespace

ArtifactsTabView::ArtifactsTabView(ArtifactCenterSource source, ArtifactCenterFilter filter,
                                   QWidget* parent)
    : QWidget(parent), source_(std::move(source)), filter_(filter) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);

  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* symbol = new QLabel(content);
  symbol->setPixmap(symbolPixmap(QStringLiteral("tray.full.fill"), Theme::accentOrange(), 11));
  title_ = plainLabel(QString(), textStyleFont(TextStyle::subheadline, QFont::DemiBold),
                      Theme::white(), content);
  title_->setObjectName(QStringLiteral("artifactCenterTitle"));
  pinnedCount_ = plainLabel(QString(), textStyleFont(TextStyle::caption2), Theme::grey(), content);
  pinnedCount_->setObjectName(QStringLiteral("pinnedCount"));
  header->addWidget(symbol);
  header->addSpacing(-2);
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(pinnedCount_);
  column->addLayout(header);

  auto* chipScroll = new QScrollArea(content);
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
    connect(chip, &QToolButton::clicked, this, [this, f] { setArtifactFilter(f); });
    chipRow->addWidget(chip);
    chips_ << chip;
  }
  chipRow->addStretch(1);
  chipScroll->setWidget(chipBar);
  chipScroll->setFixedHeight(chipBar->sizeHint().height() + 12);
  column->addWidget(chipScroll);

  list_ = new QVBoxLayout();
  list_->setSpacing(10);
  column->addLayout(list_);
  column->addStretch(1);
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
  return pinnedCount_->isVisibleTo(this) ? pinnedCount_->text() : QString();
}

void ArtifactsTabView::refresh() {
  const AppLanguage lang = source_.language ? source_.language() : appLanguageCurrent();
  title_->setText(
      bilingual(lang, QStringLiteral("Artifact Center"), QStringLiteral("Центр артефактов")));
  const QSet<QString> pinned = source_.pinnedKeys ? source_.pinnedKeys() : QSet<QString>();
  pinnedCount_->setVisible(!pinned.isEmpty());
  pinnedCount_->setText(bilingual(lang, QStringLiteral("Pinned:"), QStringLiteral("Закреплено:")) +
                        QLatin1Char(' ') + QString::number(pinned.size()));
  const QList<ArtifactCenterFilter> filters = allArtifactCenterFilters();
  for (int i = 0; i < chips_.size(); ++i) {
    const bool selected = filters[i] == filter_;
    QToolButton* chip = chips_[i];
    chip->setText(artifactCenterFilterTitle(filters[i], lang).replace(QLatin1Char('&'), QStringLiteral("&&")));
    chip->setAccessibleName(
        bilingual(lang, QStringLiteral("Filter: "), QStringLiteral("Фильтр: ")) +
        artifactCenterFilterTitle(filters[i], lang));
    chip->setFont(textStyleFont(TextStyle::caption2, selected ? QFont::DemiBold : QFont::Normal));
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 11px; padding: 4px 10px; }")
            .arg(rgba(selected ? Theme::white() : Theme::grey()),
                 rgba(selected ? withOpacity(Theme::accentOrange(), 0.85) : Theme::nearBlack()),
                 rgba(selected ? Theme::accentOrange() : withOpacity(Theme::rule(), 0.8))));
  }
  rebuildList(lang);
}

// Rows are kept by artifact id; a row is made again only when the language
// changed under it.
void ArtifactsTabView::rebuildList(AppLanguage lang) {
  const QList<TaskArtifact> items = source_.items ? source_.items(filter_) : QList<TaskArtifact>();
  const QSet<QString> pinned = source_.pinnedKeys ? source_.pinnedKeys() : QSet<QString>();
  delete empty_;
  empty_ = nullptr;
  QHash<QUuid, ArtifactRow*> old;
  for (QWidget* w : rows_) {
    auto* row = static_cast<ArtifactRow*>(w);
    old.insert(row->artifact().id, row);
  }
  QList<QWidget*> next;
  pinButtons_.clear();
  for (const TaskArtifact& a : items) {
    ArtifactRow* row = old.take(a.id);
    if (row && (row->artifact() != a || row->language() != lang)) {
      delete row;
      row = nullptr;
    }
    if (!row) {
      row = new ArtifactRow(a, lang, list_->parentWidget());
      connect(row->pin(), &QToolButton::clicked, this, [this, a] {
        if (source_.togglePinned) source_.togglePinned(a);
        refresh();
      });
    }
    row->setPinned(pinned.contains(AppViewModel::artifactKey(a)), lang);
    list_->removeWidget(row);
    list_->insertWidget(int(next.size()), row);
    next << row;
    pinButtons_ << row->pin();
  }
  qDeleteAll(old);
  rows_ = next;
  if (items.isEmpty()) {
    empty_ = new EmptyStateView(
        artifactCenterFilterEmptySymbol(filter_), artifactCenterFilterEmptyTitle(filter_, lang),
        bilingual(
            lang,
            QStringLiteral(
                "When the agent outputs code, diffs or commands — they will appear here"),
            QStringLiteral("Когда агент напечатает код, diff или команды — они появятся здесь")),
        std::nullopt, {}, list_->parentWidget());
    empty_->setContentsMargins(0, 80, 0, 0);
    list_->addWidget(empty_);
  }
}

}  // namespace korvantis
