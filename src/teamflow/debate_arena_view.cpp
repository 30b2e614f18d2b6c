#include "debate_arena_view.h"

#include "preview/web_preview_panel.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace korvantis {

QString debateArenaTitle(const std::optional<QString>& winnerName, AppLanguage language) {
  if (winnerName)
    return bilingual(language, QStringLiteral("Winner: "), QStringLiteral("Победитель: ")) + *winnerName;
  return bilingual(language, QStringLiteral("Debate Arena"), QStringLiteral("Арена дебатов"));
}

// One debater's page under a header with its name.
struct DebateArenaView::Panel {
  RoundedFrame* frame;
  Dot* dot;
  QLabel* name;
  QLabel* crown;
  QWidget* header;
  WebPreviewPanel* page;
};

DebateArenaView::DebateArenaView(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                                 WebDeviceFrame deviceFrame, QWidget* parent)
    : QWidget(parent), deviceFrame_(deviceFrame) {
  setObjectName(QStringLiteral("DebateArenaView"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::deepest());
  setPalette(palette);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* card = new RoundedFrame(this);
  card->setRadius(8);
  card->setOutline(theme::hairline());
  outer->addWidget(card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* header = new RoundedFrame(card);
  header->setRadius(7);
  header->setFill(theme::bar());
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(8, 8, 8, 8);
  headerRow->setSpacing(6);
  headerRow->addStretch(1);
  headerRow->addWidget(symbolLabel(QStringLiteral("flame.fill"), theme::orange(), 12, header));
  title_ = plainLabel(QString(), theme::font(theme::TextStyle::caption, QFont::Bold), theme::primaryText(), header);
  headerRow->addWidget(title_);
  headerRow->addStretch(1);
  column->addWidget(header);
  auto* rowHost = new QWidget(card);
  row_ = new QHBoxLayout(rowHost);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(2);
  column->addWidget(rowHost, 1);
  setInputs(std::move(panels), std::move(winnerName), deviceFrame);
}

DebateArenaView::~DebateArenaView() { qDeleteAll(shown_); }

void DebateArenaView::setInputs(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                                WebDeviceFrame deviceFrame) {
  const bool sameDebaters = [&] {
    if (panels.size() != panels_.size()) return false;
    for (qsizetype i = 0; i < panels.size(); ++i)
      if (panels.at(i).name != panels_.at(i).name) return false;
    return true;
  }();
  panels_ = std::move(panels);
  winnerName_ = std::move(winnerName);
  deviceFrame_ = deviceFrame;
  if (!sameDebaters || shown_.size() != panels_.size()) rebuildPanels();
  for (qsizetype i = 0; i < panels_.size(); ++i) {
    shown_.at(i)->page->setDeviceFrame(deviceFrame_);
    shown_.at(i)->page->setHTML(panels_.at(i).html);
  }
  refreshMarks();
}

void DebateArenaView::rebuildPanels() {
  for (Panel* panel : shown_) {
    delete panel->frame;
    delete panel;
  }
  shown_.clear();
  for (const DebateAgentPanel& entry : panels_) {
    auto* panel = new Panel;
    panel->frame = new RoundedFrame(this);
    panel->frame->setRadius(6);
    auto* column = new QVBoxLayout(panel->frame);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    panel->header = new QWidget(panel->frame);
    panel->header->setAutoFillBackground(true);
    auto* header = new QHBoxLayout(panel->header);
    header->setContentsMargins(6, 5, 6, 5);
    header->setSpacing(4);
    header->addStretch(1);
    panel->dot = new Dot(8, 0, panel->header);
    header->addWidget(panel->dot);
    panel->name = plainLabel(entry.name, theme::font(theme::TextStyle::footnote, QFont::DemiBold),
                             theme::primaryText(), panel->header);
    header->addWidget(panel->name);
    panel->crown = symbolLabel(QStringLiteral("crown.fill"), QColor(Qt::yellow), 12, panel->header);
    header->addWidget(panel->crown);
    header->addStretch(1);
    column->addWidget(panel->header);
    panel->page = new WebPreviewPanel(entry.html, deviceFrame_, panel->frame);
    column->addWidget(panel->page, 1);
    row_->addWidget(panel->frame, 1);
    shown_.append(panel);
  }
}

void DebateArenaView::refreshMarks() {
  refreshTitle();
  for (qsizetype i = 0; i < shown_.size(); ++i) {
    Panel* panel = shown_.at(i);
    const bool winner = winnerName_ && *winnerName_ == panels_.at(i).name;
    const bool loser = winnerName_ && !winner;
    panel->frame->setVisible(!loser);
    panel->dot->setColor(winner ? theme::green() : loser ? theme::withAlpha(theme::red(), 0.4) : QColor(0, 122, 255));
    setLabelColor(panel->name, loser ? theme::muted() : theme::primaryText());
    panel->crown->setVisible(winner);
    QPalette palette = panel->header->palette();
    palette.setColor(QPalette::Window, winner ? theme::withAlpha(theme::green(), 0.08) : QColor(Qt::transparent));
    panel->header->setPalette(palette);
    panel->frame->setOutline(winner ? theme::withAlpha(theme::green(), 0.5) : theme::hairline());
  }
}

void DebateArenaView::refreshTitle() { title_->setText(debateArenaTitle(winnerName_, appLanguageCurrent())); }

QString DebateArenaView::titleText() const { return title_->text(); }

QStringList DebateArenaView::shownPanelNames() const {
  QStringList names;
  for (qsizetype i = 0; i < shown_.size(); ++i)
    if (!shown_.at(i)->frame->isHidden()) names.append(panels_.at(i).name);
  return names;
}

}  // namespace korvantis
