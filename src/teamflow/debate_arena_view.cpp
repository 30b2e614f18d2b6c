#include "debate_arena_view.h"

#include "preview/device_frame_view.h"
#include "preview/web_preview_panel.h"
#include "ui/window/frame_pacer.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace korvantis {

namespace {

const QColor kBlue = theme::rgb(0.0, 0.478, 1.0);
const QColor kCrownYellow = theme::rgb(1.0, 0.8, 0.0);

// A panel's rounded outline, 1 or 2 points wide, around its header and page,
// whose lower corners it rounds to the outline's.
class PanelFrame : public QWidget {
 public:
  explicit PanelFrame(QWidget* parent) : QWidget(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* page = static_cast<QWidget*>(watched);
      const QRectF r(QPointF(0, 0), QSizeF(page->size()));
      QPainterPath path;
      path.addRoundedRect(r.adjusted(0, -8, 0, 0), 4, 4);  // the top corners lie above, cut off
      page->setMask(QRegion(path.toFillPolygon().toPolygon()) & QRegion(page->rect()));
    }
    return QWidget::eventFilter(watched, event);
  }
  void setOutline(const QColor& color, double width) {
    // Set again at every panel's arrival: an unchanged outline repaints
    // nothing (the whole panel, page included, would be flushed again).
    if (color == outline_ && width == width_) return;
    outline_ = color;
    width_ = width;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DeviceFrameView::drawOutline(painter, size(), outline_, width_, 6);
  }

 private:
  QColor outline_;
  double width_ = 1;
};

}  // namespace

QString debateArenaTitle(const std::optional<QString>& winnerName, AppLanguage language) {
  if (winnerName)
    return bilingual(language, QStringLiteral("Winner: "), QStringLiteral("Победитель: ")) + *winnerName;
  return bilingual(language, QStringLiteral("Debate Arena"), QStringLiteral("Арена дебатов"));
}

// A loser leaving the row: the picture of its panel, fading, shrinking to
// 0.85 about its centre, its width running down to nothing.
class DebateArenaView::Ghost : public QWidget {
 public:
  Ghost(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)), width_(picture_.deviceIndependentSize().width()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setProgress(0);
  }
  void setProgress(double t) {
    progress_ = t;
    setMaximumWidth(std::max(0, int(width_ * (1 - t))));
    setMinimumWidth(maximumWidth());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setClipRect(rect());  // the frame's edge, not antialiased
    painter.setOpacity(1 - progress_);
    const double scale = 1 - 0.15 * progress_;
    const QSizeF size = picture_.deviceIndependentSize() * scale;
    const QPointF center(width() / 2.0, height() / 2.0);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(center - QPointF(size.width() / 2, size.height() / 2), size), picture_,
                       QRectF(picture_.rect()));
  }

 private:
  QPixmap picture_;
  double width_;
  double progress_ = 0;
};

// One debater's page under a header with its name.
struct DebateArenaView::Panel {
  PanelFrame* frame;
  Dot* dot;
  QLabel* name;
  QLabel* crown;
  QWidget* header;
  WebPreviewPanel* page;
  bool collapsed = false;
  bool spare = false;  // no debater of the inputs: hidden, its page kept for the next
};

DebateArenaView::DebateArenaView(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                                 WebDeviceFrame deviceFrame, QWidget* parent)
    : QWidget(parent), deviceFrame_(deviceFrame) {
  setObjectName(QStringLiteral("DebateArenaView"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme::rgb(0.04, 0.043, 0.059));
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
  header->setObjectName(QStringLiteral("arenaHeader"));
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

  collapse_ = new QVariantAnimation(this);
  collapse_->setStartValue(0.0);
  collapse_->setEndValue(1.0);
  collapse_->setDuration(800);
  collapse_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(collapse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    for (QWidget* ghost : ghosts_) static_cast<Ghost*>(ghost)->setProgress(value.toDouble());
  });
  connect(collapse_, &QVariantAnimation::finished, this, &DebateArenaView::finishCollapse);
  pacer_ = new FramePacer(this);
  pacer_->setFlushInATurnOfItsOwn(true);
  setInputs(std::move(panels), std::move(winnerName), deviceFrame);
}

DebateArenaView::~DebateArenaView() { qDeleteAll(shown_); }

void DebateArenaView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pacer_->watch(window());
}

void DebateArenaView::setInputs(QList<DebateAgentPanel> panels, std::optional<QString> winnerName,
                                WebDeviceFrame deviceFrame) {
  const bool sameDebaters = [&] {
    if (panels.size() != panels_.size()) return false;
    for (qsizetype i = 0; i < panels.size(); ++i)
      if (panels.at(i).name != panels_.at(i).name) return false;
    return true;
  }();
  const bool winnerChanged = winnerName != winnerName_;
  panels_ = std::move(panels);
  winnerName_ = std::move(winnerName);
  deviceFrame_ = deviceFrame;
  if (!sameDebaters) {
    // Pictures of the panels before would leave a row that has changed.
    collapse_->stop();
    finishCollapse();
  }
  // A panel, once made, stays: the next debater (of this debate or a later
  // one) takes its web view and page, so that a debate makes no web view
  // the arena had already; panels beyond the debaters wait hidden.
  while (shown_.size() < panels_.size()) shown_.append(makePanel(panels_.at(shown_.size()).name));
  for (qsizetype i = 0; i < shown_.size(); ++i) {
    Panel* panel = shown_.at(i);
    if (i >= panels_.size()) {
      panel->spare = true;
      panel->collapsed = false;
      panel->frame->hide();
      continue;
    }
    const DebateAgentPanel& entry = panels_.at(i);
    if (panel->name->text() != entry.name) panel->name->setText(entry.name);
    panel->page->setDeviceFrame(deviceFrame_);
    // Another page (another debater's, or a later debate's): it comes in
    // as into a new panel.
    if (panel->page->coordinator().lastHTML() != entry.html) panel->page->startOver();
    panel->page->setHTML(entry.html);
  }
  refreshMarks(winnerChanged);
}

DebateArenaView::Panel* DebateArenaView::makePanel(const QString& name) {
  auto* panel = new Panel;
  panel->frame = new PanelFrame(this);
  panel->frame->setObjectName(QStringLiteral("arenaPanel"));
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
  panel->name = plainLabel(name, theme::font(theme::TextStyle::footnote, QFont::DemiBold), theme::primaryText(),
                           panel->header);
  header->addWidget(panel->name);
  panel->crown = symbolLabel(QStringLiteral("crown.fill"), kCrownYellow, 12, panel->header);
  header->addWidget(panel->crown);
  header->addStretch(1);
  column->addWidget(panel->header);
  // The page comes with the panel's inputs. It fills the panel under the
  // header: the device frame is the page's to know, not drawn around it,
  // and a narrow panel shows no scroll bars.
  panel->page = new WebPreviewPanel(QString(), deviceFrame_, panel->frame);
  panel->page->setScrollBarsShown(false);
  panel->page->installEventFilter(panel->frame);
  column->addWidget(panel->page, 1);
  row_->addWidget(panel->frame, 1);
  return panel;
}

void DebateArenaView::refreshMarks(bool animate) {
  refreshTitle();
  QList<Panel*> leaving;
  for (qsizetype i = 0; i < panels_.size(); ++i) {
    Panel* panel = shown_.at(i);
    const PanelLook look = panelLook(i);
    const bool collapse = look.loser;
    panel->dot->setColor(look.dot);
    setLabelColor(panel->name, look.name);
    panel->crown->setVisible(look.crown);
    QPalette palette = panel->header->palette();
    palette.setColor(QPalette::Window, look.winner ? theme::withAlpha(theme::green(), 0.08) : QColor(Qt::transparent));
    panel->header->setPalette(palette);
    panel->frame->setOutline(look.winner ? theme::withAlpha(theme::green(), 0.5) : theme::hairline(), look.outlineWidth);
    // A spare panel that a loser takes stays hidden: it was not in the row.
    if (collapse && !panel->collapsed && !panel->spare) leaving << panel;
    if (!collapse && (panel->collapsed || panel->spare)) panel->frame->show();
    panel->collapsed = collapse;
    panel->spare = false;
  }
  if (leaving.isEmpty()) return;
  collapse_->stop();
  finishCollapse();
  const bool animated = animate && isVisible();
  for (Panel* panel : leaving) {
    if (animated && panel->frame->width() > 0) {
      auto* ghost = new Ghost(panel->frame->grab(), this);
      row_->insertWidget(row_->indexOf(panel->frame), ghost, 1);
      ghosts_ << ghost;
    }
    panel->frame->hide();
  }
  if (!ghosts_.isEmpty()) collapse_->start();
}

void DebateArenaView::finishCollapse() {
  qDeleteAll(ghosts_);
  ghosts_.clear();
}

DebateArenaView::PanelLook DebateArenaView::panelLook(qsizetype index) const {
  // The row is never emptied: losers leave it only when the winner has a
  // panel; otherwise every panel stays, unmarked.
  PanelLook look;
  bool winnerHasPanel = false;
  for (const DebateAgentPanel& panel : panels_) winnerHasPanel = winnerHasPanel || (winnerName_ && *winnerName_ == panel.name);
  const QString& name = panels_.at(index).name;
  look.winner = winnerHasPanel && *winnerName_ == name;
  look.loser = winnerHasPanel && !look.winner;
  look.crown = look.winner;
  look.collapsed = look.loser;
  look.dot = look.winner ? theme::green() : look.loser ? theme::withAlpha(theme::red(), 0.4) : kBlue;
  look.name = look.loser ? theme::muted() : theme::primaryText();
  look.outlineWidth = look.winner ? 2 : 1;
  return look;
}

WebPreviewPanel* DebateArenaView::page(qsizetype index) const {
  return index >= 0 && index < panels_.size() ? shown_.at(index)->page : nullptr;
}

void DebateArenaView::refreshTitle() { title_->setText(debateArenaTitle(winnerName_, appLanguageCurrent())); }

QString DebateArenaView::titleText() const { return title_->text(); }

QStringList DebateArenaView::shownPanelNames() const {
  QStringList names;
  for (qsizetype i = 0; i < panels_.size(); ++i)
    if (!shown_.at(i)->collapsed) names.append(panels_.at(i).name);
  return names;
}

}  // namespace korvantis
