/*
 * Draws a diff card from its model and passes clicks back to it. The model's signals lead to the
 * update methods, which copy its state into the widgets, so a button handler never changes the
 * look itself. New sections cause a full rebuild of the body: one header, divider, row view and
 * status line per file, or a raw text view when the content has no file sections. The copied mark,
 * the collapse, the undo and the status belong to the card as a whole and show alike in each
 * section. The outline is a separate widget that has to be kept on top and at the card's size.
 */
#include "diff_card_view.h"

#include "diff_backup_store.h"
#include "diff_rows_view.h"
#include "text_styles.h"
#include "theme.h"

#include "ui/window/symbol_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// Shared by the drawn outline and the card's mask, so both follow the same curve.
constexpr int kCornerRadius = 12;
constexpr int kRawLineLimit = 30;
constexpr int kIconButtonSize = 24;
constexpr int kSymbolSize = 14;

// Writes a colour for a style sheet, with the alpha as a fraction from 0 to 1: opaque red gives
// "rgba(255,0,0,1)".
QString rgba(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF());
}

void paintBackground(QWidget* widget, const QColor& color) {
  // A plain child widget lets its parent show through unless it is told to fill itself, so the
  // palette colour alone would have no effect.
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  // File names, titles and messages come from outside the card; as plain text, a "<b>" in them
  // shows as these characters and is not taken as formatting.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolPixmap(symbol, color, kSymbolSize));
  return label;
}

QToolButton* iconButton(const QString& symbol, const QColor& color, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(kIconButtonSize, kIconButtonSize);
  button->setIcon(QIcon(symbolPixmap(symbol, color, kSymbolSize)));
  button->setIconSize(QSize(12, 12));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 5px; }")
                            .arg(rgba(Theme::diffIconButton())));
  return button;
}

QLabel* badge(const QString& text, const QColor& color, const QColor& background, QWidget* parent) {
  QLabel* label = plainLabel(text, monospacedFont(11, QFont::DemiBold), color, parent);
  // Keeps the badge at the size of its text, so the header's stretch takes the spare width.
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; "
                                      "padding: 2px 6px; }")
                           .arg(rgba(background), rgba(color)));
  return label;
}

QPushButton* capsuleButton(const QString& symbol, const QString& label, const QColor& fill,
                           const QColor& outline, QWidget* parent) {
  QString text = label;
  // A button takes a single "&" as the mark of a shortcut key and hides it; doubled, "A & B"
  // reaches the screen as written.
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  auto* button = new QPushButton(text, parent);
  const QColor foreground = paletteGray(0.88);
  button->setIcon(QIcon(symbolPixmap(symbol, foreground, kSymbolSize)));
  button->setIconSize(QSize(12, 12));
  button->setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                       "border-radius: 11px; padding: 4px 8px; }")
                            .arg(rgba(fill), rgba(foreground), rgba(withOpacity(outline, 0.35))));
  return button;
}

// The card's outline, drawn over its children.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(QWidget* parent) : QWidget(parent) {
    // The frame covers the whole card, so without this it would catch the clicks meant for the
    // buttons below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // No background is painted, which leaves the card's content visible inside the outline.
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::diffBorder(), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen one pixel wide is centred on its path. Moved in by half a pixel, the path of a card
    // 100 wide runs from 0.5 to 99.5, and the line fills pixels 0 and 99 instead of being cut at
    // the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  }
};

}  // namespace

DiffCardView::DiffCardView(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
                           Clock& clock, QWidget* parent)
    : DiffCardView(artifact, lang, dialogs, clock, DiffBackupStore::shared(), parent) {}

DiffCardView::DiffCardView(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
                           Clock& clock, DiffBackupStore& store, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<DiffCardModel>(artifact, lang, dialogs, clock, store)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  frame_ = new CardFrame(this);
  connect(model_.get(), &DiffCardModel::diffsChanged, this, &DiffCardView::rebuild);
  connect(model_.get(), &DiffCardModel::copiedChanged, this, &DiffCardView::updateCopied);
  connect(model_.get(), &DiffCardModel::collapsedChanged, this, &DiffCardView::updateCollapsed);
  connect(model_.get(), &DiffCardModel::canUndoChanged, this, &DiffCardView::updateUndo);
  connect(model_.get(), &DiffCardModel::applyStateChanged, this, &DiffCardView::updateStatus);
  // The model parsed its content in its own constructor, before the connections above existed, so
  // the first build has to be asked for. The frame must exist by now, because rebuild raises it.
  rebuild();
}

DiffCardView::~DiffCardView() = default;

// Replaces the whole body rather than matching old sections to new ones. The button handlers hold
// section indexes, and these stay right because buttons and sections are renewed together.
void DiffCardView::rebuild() {
  if (body_) {
    layout()->removeWidget(body_);
    delete body_;
  }
  // Deleting the body deleted its child widgets too, so the stored pointers must go before an
  // update method can follow them.
  sections_.clear();
  raw_ = nullptr;
  rawText_ = nullptr;
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  // One pixel on each side is left free for the outline.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  layout()->addWidget(body_);
  const QList<ParsedDiff>& diffs = model_->diffs();
  if (diffs.isEmpty()) {
    buildRawFallback();
  } else {
    for (int i = 0; i < diffs.size(); ++i) buildSection(i, diffs.at(i));
  }
  column->addStretch(1);  // a card taller than its content keeps its rows at the top
  // New widgets know nothing of the model's present state, such as a collapse made before the
  // content changed, so each part is copied in again. With the raw view there are no sections and
  // these calls change nothing.
  updateCopied();
  updateCollapsed();
  updateUndo();
  updateStatus();
  // The new body was created after the frame and would lie above it, hiding the outline.
  frame_->raise();
}

void DiffCardView::buildSection(int index, const ParsedDiff& diff) {
  // The cast holds because rebuild gives the body a QVBoxLayout before it calls here.
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  Section section;

  section.header = new QWidget(body_);
  paintBackground(section.header, Theme::diffHeaderBackground());
  auto* row = new QHBoxLayout(section.header);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(10);
  row->addWidget(symbolLabel(QStringLiteral("doc.badge.plus"), paletteGray(0.6), section.header));
  section.filename = plainLabel(diff.filename, monospacedFont(12, QFont::DemiBold), paletteGray(0.88),
                                section.header);
  row->addWidget(section.filename);
  row->addStretch(1);
  // A count of zero gets no badge: a file with three added lines and none removed shows only "+3".
  if (diff.addedCount() > 0) {
    section.plusBadge = badge(QStringLiteral("+") + QString::number(diff.addedCount()),
                              Theme::diffAddedAccent(), Theme::diffAddedBackground(), section.header);
    row->addWidget(section.plusBadge);
  }
  if (diff.removedCount() > 0) {
    // U+2212 is the minus sign, not the hyphen of the keyboard.
    section.minusBadge = badge(QString(QChar(0x2212)) + QString::number(diff.removedCount()),
                               Theme::diffRemovedAccent(), Theme::diffRemovedBackground(), section.header);
    row->addWidget(section.minusBadge);
  }
  section.copyButton = iconButton(QStringLiteral("doc.on.doc"), paletteGray(0.42), section.header);
  section.copyButton->setToolTip(model_->copyTooltip().toHtmlEscaped());
  // The index is captured, not the diff, and the model checks it against its own list when the
  // click comes.
  connect(section.copyButton, &QToolButton::clicked, this, [this, index] { model_->copyDiff(index); });
  row->addWidget(section.copyButton);
  section.applyButton = capsuleButton(QStringLiteral("checkmark.circle.fill"), model_->applyLabel(),
                                      Theme::diffApplyCapsule(), Theme::diffAddedAccent(), section.header);
  section.applyButton->setToolTip(model_->applyTooltip().toHtmlEscaped());
  connect(section.applyButton, &QPushButton::clicked, this, [this, index] { runApply(index); });
  row->addWidget(section.applyButton);
  section.rollbackButton =
      capsuleButton(QStringLiteral("arrow.uturn.backward.circle.fill"), model_->rollbackLabel(),
                    Theme::diffRollbackCapsule(), Theme::diffRemovedAccent(), section.header);
  section.rollbackButton->setToolTip(model_->rollbackTooltip().toHtmlEscaped());
  // No index is passed: the model keeps a single undo, so the button of any section takes back the
  // last applied patch, whichever file that was.
  connect(section.rollbackButton, &QPushButton::clicked, this, [this] { runRollback(); });
  row->addWidget(section.rollbackButton);
  section.collapseButton = iconButton(QStringLiteral("chevron.up"), paletteGray(0.38), section.header);
  // Collapsing works on the card's one flag, so this folds or unfolds the other sections as well.
  connect(section.collapseButton, &QToolButton::clicked, this, [this] { model_->toggleCollapsed(); });
  row->addWidget(section.collapseButton);
  column->addWidget(section.header);

  section.divider = new QWidget(body_);
  section.divider->setFixedHeight(1);
  paintBackground(section.divider, Theme::diffBorder());
  column->addWidget(section.divider);

  section.rows = new DiffRowsView(diff, body_);
  column->addWidget(section.rows);

  section.status = new QWidget(body_);
  auto* status = new QHBoxLayout(section.status);
  status->setContentsMargins(12, 7, 12, 7);
  status->setSpacing(6);
  section.statusIcon = new QLabel(section.status);
  status->addWidget(section.statusIcon);
  // Starts empty; updateStatus fills it and decides whether the line is seen at all.
  section.statusText = plainLabel(QString(), textStyleFont(TextStyle::caption2), paletteGray(0.8),
                                  section.status);
  // Messages can carry a file name or a system error, and wrapping keeps a long one from widening
  // the card.
  section.statusText->setWordWrap(true);
  status->addWidget(section.statusText, 1);
  section.dismissButton = new QToolButton(section.status);
  section.dismissButton->setAutoRaise(true);
  section.dismissButton->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), paletteGray(0.38), 12)));
  connect(section.dismissButton, &QToolButton::clicked, this, [this] { model_->dismissStatus(); });
  status->addWidget(section.dismissButton);
  column->addWidget(section.status);

  // The section is a set of pointers, so the stored copy refers to the same widgets, which the
  // body owns.
  sections_.push_back(section);
}

// Stands in for the sections when the parser found none: the title, a copy button for the whole
// content and the first lines of the text. Nothing can be applied from here, as there is no
// section to give an index for.
void DiffCardView::buildRawFallback() {
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  raw_ = new QWidget(body_);
  paintBackground(raw_, Theme::diffHeaderBackground());
  auto* stack = new QVBoxLayout(raw_);
  stack->setContentsMargins(11, 11, 11, 11);
  stack->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->addWidget(symbolLabel(QStringLiteral("square.and.pencil"), paletteGray(0.5), raw_));
  row->addWidget(plainLabel(model_->artifact().title, textStyleFont(TextStyle::caption, QFont::DemiBold),
                            paletteGray(0.7), raw_));
  row->addStretch(1);
  QToolButton* copy = iconButton(QStringLiteral("doc.on.doc"), paletteGray(0.38), raw_);
  // Replaces the style sheet set by iconButton, so this button has no fill of its own.
  copy->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
  connect(copy, &QToolButton::clicked, this, [this] { model_->copyRawContent(); });
  row->addWidget(copy);
  stack->addLayout(row);

  QStringList lines = model_->artifact().content.split(QLatin1Char('\n'));
  // Exactly 30 lines are shown whole. With 31, the first 30 stay and the ellipsis is put straight
  // after the last of them, not on a line of its own; the copy button still gives the full
  // content.
  const bool cut = lines.size() > kRawLineLimit;
  if (cut) lines = lines.mid(0, kRawLineLimit);
  QString shown = lines.join(QLatin1Char('\n'));
  if (cut) shown += QStringLiteral("…");
  rawText_ = plainLabel(shown, monospacedFont(11.5), paletteGray(0.8), raw_);
  rawText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  rawText_->setWordWrap(true);
  rawText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  rawText_->setContentsMargins(10, 10, 10, 10);
  // Changes only the window colour of the palette, so the text colour set by plainLabel stays.
  paintBackground(rawText_, Theme::diffContextBackground());
  stack->addWidget(rawText_);
  column->addWidget(raw_);
}

// The model does not keep which file was copied, so the check mark appears in each section and
// goes from each when the model clears it.
void DiffCardView::updateCopied() {
  const bool copied = model_->copied();
  const QPixmap icon = copied ? symbolPixmap(QStringLiteral("checkmark"), Theme::diffAddedAccent(), kSymbolSize)
                              : symbolPixmap(QStringLiteral("doc.on.doc"), paletteGray(0.42), kSymbolSize);
  for (const Section& section : sections_) section.copyButton->setIcon(QIcon(icon));
}

// Only the divider and the rows are hidden. The header stays, so the card can be opened again, and
// so does the status line, which lets the result of an apply be read while collapsed.
void DiffCardView::updateCollapsed() {
  const bool collapsed = model_->collapsed();
  const QPixmap chevron = symbolPixmap(collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                                       paletteGray(0.38), kSymbolSize);
  for (const Section& section : sections_) {
    section.divider->setVisible(!collapsed);
    section.rows->setVisible(!collapsed);
    section.collapseButton->setIcon(QIcon(chevron));
  }
}

// Runs on a change of canUndo and after a rebuild; a new path under an undo already on offer needs
// no redraw.
void DiffCardView::updateUndo() {
  for (const Section& section : sections_) section.rollbackButton->setVisible(model_->canUndo());
}

void DiffCardView::updateStatus() {
  const DiffCardModel::ApplyState& state = model_->applyState();
  const bool shown = state.kind != DiffCardModel::ApplyStateKind::idle;
  const bool success = state.kind == DiffCardModel::ApplyStateKind::success;
  for (const Section& section : sections_) {
    section.status->setVisible(shown);
    // A hidden line keeps its old icon and text, which are set anew before it is next shown.
    if (!shown) continue;
    paintBackground(section.status, success ? Theme::diffAddedBackground() : Theme::diffRemovedBackground());
    section.statusIcon->setPixmap(
        success ? symbolPixmap(QStringLiteral("checkmark.circle.fill"), Theme::diffAddedAccent(), kSymbolSize)
                : symbolPixmap(QStringLiteral("xmark.octagon.fill"), Theme::diffRemovedAccent(), kSymbolSize));
    section.statusText->setText(state.message);
  }
}

// The result is not read from the task: messages, errors and the undo button arrive through the
// model's signals.
void DiffCardView::runApply(int index) {
  // The task runs on by itself when its handle goes.
  QCoro::Task<> task = model_->applyPatch(index);
  Q_UNUSED(task);
}

// Reports its outcome through the same signals as an apply; the handle is dropped here in the same
// way.
void DiffCardView::runRollback() {
  QCoro::Task<> task = model_->rollbackLastPatch();
  Q_UNUSED(task);
}

void DiffCardView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame is in no layout, so nothing else gives it the card's size.
  frame_->setGeometry(rect());
  frame_->raise();
  if (isWindow()) return;  // a card shown on its own keeps its square window
  // The body's children paint square corners over the card's curve, so the widget itself is
  // clipped. A mask keeps or drops whole pixels, and the smooth outline drawn along the same curve
  // softens its steps. It depends on the size and is therefore made anew on each resize.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace korvantis
