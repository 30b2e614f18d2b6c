/*
 * Draws two rows of the composer from the view model: a sideways-scrolling strip of chips for the
 * attached files, and a line that recommends an agent. Both keep next to no state of their own;
 * their sync() runs once at the end of construction and again on the view model's change signals.
 * Clicks go the other way, into AppViewModel, and leave the widgets as they are until a signal
 * brings sync() round again. The strip also remembers whether its last rebuild added a file, so
 * that it can scroll to the new chip once the layout has made room for it.
 */
#include "composer_attachments.h"

#include "composer_logic.h"
#include "model/chat_view_model.h"
#include "orchestration/app_view_model.h"
#include "ui/window/symbol_icon.h"
#include "ui/window/window_widgets.h"
#include "view_palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>

namespace korvantis {

namespace {

// A 20 × 20 preview filled with the image, cut to a rounded square.
QPixmap previewPixmap(const QImage& image) {
  QPixmap out(20, 20);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  // The inset is half the 0.5 pen width, so the outline drawn on this path reaches exactly from 0
  // to 20 and is not cut at the pixmap's edge.
  clip.addRoundedRect(QRectF(0.25, 0.25, 19.5, 19.5), 4, 4);
  p.setClipPath(clip);
  // Expanding makes the shorter side 20 and lets the longer one overhang: an 80 × 40 image becomes
  // 40 × 20 and is drawn at x = -10, so its middle shows.
  const QImage filled = image.scaled(20, 20, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  p.drawImage(QPointF((20 - filled.width()) / 2.0, (20 - filled.height()) / 2.0), filled);
  // With the clip still on, the outer half of the outline would be cut away.
  p.setClipping(false);
  p.setPen(QPen(theme::whiteAt(0.2), 0.5));
  p.drawPath(clip);
  return out;
}

}  // namespace

ComposerAttachments::ComposerAttachments(AppViewModel& viewModel, QWidget* parent) : QWidget(parent), vm_(viewModel) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 2);
  auto* scroll = scroll_ = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFixedHeight(30);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* strip = new QWidget(scroll);
  row_ = new QHBoxLayout(strip);
  row_->setContentsMargins(14, 0, 14, 0);
  row_->setSpacing(6);
  scroll->setWidget(strip);
  // Wheel events over the strip arrive at the viewport, not at this widget, so they are caught
  // there by eventFilter().
  scroll->viewport()->installEventFilter(this);
  // The scroll range grows only when the layout has placed the new chips, after sync() has
  // returned, so the jump to the end waits for this signal. While the flag stays set, later range
  // changes also keep the strip at its end.
  connect(scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (showNewChip_) scroll_->horizontalScrollBar()->setValue(max);
  });
  outer->addWidget(scroll);
  connect(&vm_.chat(), &ChatViewModel::attachedFilesChanged, this, &ComposerAttachments::sync);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &ComposerAttachments::sync);
  sync();
}

// Rebuilds the whole strip, also for a language change, since the remove buttons carry a
// translated name.
void ComposerAttachments::sync() {
  while (QLayoutItem* item = row_->takeAt(0)) {
    // Deletion is deferred because the click being handled may come from a button inside this
    // chip; hiding it takes it off the screen meanwhile. The closing stretch has no widget, so
    // just its item is deleted.
    if (QWidget* widget = item->widget()) widget->hide(), widget->deleteLater();
    delete item;
  }
  const QList<AttachedFile>& files = vm_.chat().attachedFiles();
  // Must come before the clear: descriptions_ still has one entry per chip of the previous pass.
  // Going from 2 files to 3 sets the flag; a removal or a language change clears it.
  showNewChip_ = files.size() > descriptions_.size();
  descriptions_.clear();
  const AppLanguage lang = vm_.appLanguage();
  for (const AttachedFile& file : files) {
    auto* chip = new QWidget(row_->parentWidget());
    chip->setObjectName(QStringLiteral("chip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#chip { background: %1; border: 1px solid %2; border-radius: 13px; }")
                            .arg(theme::css(theme::withAlpha(theme::cyan(), 0.1)),
                                 theme::css(theme::withAlpha(theme::cyan(), 0.25))));
    auto* line = new QHBoxLayout(chip);
    line->setContentsMargins(4, 4, 8, 4);
    line->setSpacing(5);
    auto* preview = new OneLineLabel(chip);
    preview->setFixedSize(20, 20);
    preview->setAlignment(Qt::AlignCenter);
    QImage image;
    QString symbol;
    // An attachment without image data, or with data that does not decode, falls back to an icon
    // chosen by its name.
    if (file.imageData && image.loadFromData(*file.imageData)) {
      preview->setPixmap(previewPixmap(image));
      symbol = QStringLiteral("preview");
    } else {
      symbol = attachmentIconName(file.name);
      preview->setPixmap(symbolIconPixmap(symbol, 12));
    }
    line->addWidget(preview);
    auto* name = new OneLineLabel(file.name, chip);
    // A file name that looks like markup is shown literally instead of being rendered as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme::font(theme::TextStyle::footnote, QFont::Medium));
    name->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    line->addWidget(name);
    auto* size = new OneLineLabel(file.formattedSize(), chip);
    size->setFont(theme::font(theme::TextStyle::caption2));
    size->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(theme::css(theme::muted())));
    line->addWidget(size);
    auto* remove = new QToolButton(chip);
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
    remove->setIconSize(QSize(11, 11));
    remove->setAccessibleName(bilingual(lang, QStringLiteral("Remove attachment"), QStringLiteral("Удалить вложение")));
    // Copied for the click handler, which runs long after the loop's reference to the file has
    // gone.
    const QUuid id = file.id;
    connect(remove, &QToolButton::clicked, this, [this, id] { vm_.removeAttachment(id); });
    line->addWidget(remove);
    row_->addWidget(chip);
    descriptions_ << QStringLiteral("%1 %2 %3").arg(symbol, file.name, file.formattedSize());
  }
  row_->addStretch(1);
  setVisible(!files.isEmpty());
}

bool ComposerAttachments::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || watched != scroll_->viewport()) return QWidget::eventFilter(watched, event);
  QScrollBar* bar = scroll_->horizontalScrollBar();
  // When all chips fit there is nothing to scroll, and the wheel event is left to its usual
  // handling.
  if (bar->maximum() <= bar->minimum()) return QWidget::eventFilter(watched, event);
  const auto* wheel = static_cast<QWheelEvent*>(event);
  // Whichever way the wheel or the touchpad turned more moves the strip.
  const auto larger = [](QPoint delta) { return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y(); };
  // Pixel deltas are used as they come. Without them the angle is converted, 120 being one notch:
  // with a single step of 20 and 3 lines, a notch moves 60 pixels. Multiplying before dividing
  // keeps small turns alive: an angle of 15 gives 7, not 0.
  int step = larger(wheel->pixelDelta());
  if (step == 0) step = larger(wheel->angleDelta()) * bar->singleStep() * QApplication::wheelScrollLines() / 120;
  // Once the user scrolls, a later range change must not pull the strip back to its end.
  showNewChip_ = false;
  bar->setValue(bar->value() - step);
  return true;
}

QStringList ComposerAttachments::chipDescriptions() const { return descriptions_; }

// The index counts in the view model's list, whose order the chips follow; one out of range is
// ignored.
void ComposerAttachments::removeChip(int index) {
  const QList<AttachedFile>& files = vm_.chat().attachedFiles();
  if (index >= 0 && index < files.size()) vm_.removeAttachment(files[index].id);
}

ComposerSuggestedAgent::ComposerSuggestedAgent(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 0, 14, 0);
  row->setSpacing(6);
  auto* sparkle = new OneLineLabel(this);
  sparkle->setPixmap(symbolIconPixmap(QStringLiteral("sparkles"), 10));
  row->addWidget(sparkle);
  label_ = new OneLineLabel(this);
  label_->setFont(theme::font(theme::TextStyle::caption));
  label_->setStyleSheet(colourStyle(theme::muted()));
  row->addWidget(label_);
  agentButton_ = new QToolButton(this);
  agentButton_->setFont(theme::font(theme::TextStyle::caption, QFont::DemiBold));
  agentButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  agentButton_->setCursor(Qt::PointingHandCursor);
  connect(agentButton_, &QToolButton::clicked, this, &ComposerSuggestedAgent::choose);
  row->addWidget(agentButton_);
  row->addStretch(1);
  connect(&vm_.chat(), &ChatViewModel::suggestedAgentChanged, this, &ComposerSuggestedAgent::sync);
  connect(&vm_.agentVM(), &AgentViewModel::autoRouteChanged, this, &ComposerSuggestedAgent::sync);
  connect(&vm_, &AppViewModel::appLanguageChanged, this, &ComposerSuggestedAgent::sync);
  sync();
}

void ComposerSuggestedAgent::sync() {
  const std::optional<LocalAgent>& agent = vm_.chat().suggestedAgent();
  label_->setText(bilingual(vm_.appLanguage(), QStringLiteral("Recommended:"), QStringLiteral("Рекомендуется:")));
  // Turning automatic routing off hides the row even while an agent is suggested; the button is
  // still updated below, ready to be shown again.
  const bool shown = agent && vm_.agentVM().autoRoute();
  setVisible(shown);
  if (!agent) return;
  const QColor colour = agentColor(*agent);
  QPixmap dot(6, 6);
  dot.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is copied into the icon.
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0, 0, 6, 6));
  }
  agentButton_->setIcon(QIcon(dot));
  agentButton_->setIconSize(QSize(6, 6));
  // The name is shown as it is: "&" is doubled so it does not become a mnemonic.
  agentButton_->setText(escapeMnemonic(agent->name));
  agentButton_->setStyleSheet(QStringLiteral("QToolButton { color: white; background: %1; border: none; "
                                             "border-radius: 9px; padding: 3px 8px; }")
                                  .arg(theme::css(theme::withAlpha(colour, 0.2))));
}

// Gives the name without the doubled "&" of the button, and also while the row is hidden; empty
// when no agent is suggested.
QString ComposerSuggestedAgent::agentName() const {
  const auto& agent = vm_.chat().suggestedAgent();
  return agent ? agent->name : QString();
}

QString ComposerSuggestedAgent::labelText() const { return label_->text(); }

void ComposerSuggestedAgent::choose() {
  // Takes a copy, so the agent passed on stays valid even if selecting it changes the suggestion.
  if (const std::optional<LocalAgent> agent = vm_.chat().suggestedAgent()) vm_.selectAgentManually(*agent);
}

}  // namespace korvantis
