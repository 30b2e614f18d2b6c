#include "git_diff_sheet.h"

#include "artifacts/card_widgets.h"
#include "git/git_sections.h"
#include "git/git_texts.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korvantis {

namespace {

using Cell = GitDiffLineView;
constexpr int kGutterWidth = Cell::kNumberWidth + Cell::kNumberPadding + Cell::kPrefixPadding + Cell::kPrefixWidth;
constexpr int kCodeTextX = kGutterWidth + Cell::kContentPaddingH;
constexpr int kTabWidth = 4;

// A line's text as drawn: tabs as blanks, so that columns stay monospaced.
QString displayText(const QString& text) {
  if (!text.contains(QLatin1Char('\t'))) return text;
  QString out = text;
  out.replace(QLatin1Char('\t'), QString(kTabWidth, QLatin1Char(' ')));
  return out;
}

// Printable ASCII and tabs only: one column per character (a tab four).
bool isSimple(const QString& text, int* columns) {
  int count = 0;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\t') count += kTabWidth;
    else if (u >= 0x20 && u < 0x7f) ++count;
    else return false;
  }
  *columns = count;
  return true;
}

double monoAdvance(const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(QString(100, QLatin1Char('M'))) / 100.0;
}

// The file's path on one line, cut in its middle when it does not fit.
class PathTitle : public QLabel {
 public:
  PathTitle(const QString& path, QWidget* parent) : QLabel(parent), path_(path) {
    setTextFormat(Qt::PlainText);
    setText(path);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QString line = GitTexts::oneLinePath(path_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(line, Qt::ElideMiddle, width()));
  }

 private:
  QString path_;
};

}  // namespace

QString GitDiffLineView::lineNumberCell(std::optional<qint64> number) {
  return number ? QString::number(*number) : QString();
}

GitDiffLineView::Cells GitDiffLineView::cells(const GitDiffLine& line) {
  switch (line.kind) {
    case GitDiffLineKind::added:
      return {lineNumberCell(line.newLine), QStringLiteral("+"), Theme::diffAddedAccent(), Theme::diffAddedGutter(),
              Theme::diffAddedText(), Theme::diffAddedBackground()};
    case GitDiffLineKind::removed:
      return {lineNumberCell(line.oldLine), QString(QChar(0x2212)), Theme::diffRemovedAccent(),
              Theme::diffRemovedGutter(), Theme::diffRemovedText(), Theme::diffRemovedBackground()};
    default: break;
  }
  return {lineNumberCell(line.newLine), QStringLiteral(" "), QColor(Qt::transparent), Theme::diffContextGutter(),
          Theme::diffContextText(), Theme::diffContextBackground()};
}

QColor GitDiffLineView::fullRowText(GitDiffLineKind kind) {
  return kind == GitDiffLineKind::hunk ? Theme::diffHunkText() : Theme::gitDiffMetaText();
}

QColor GitDiffLineView::fullRowBackground(GitDiffLineKind kind) {
  return kind == GitDiffLineKind::hunk ? Theme::diffHunkBackground() : Theme::diffHeaderBackground();
}

GitDiffLinesView::GitDiffLinesView(QList<GitDiffLine> lines, QWidget* parent)
    : QAbstractScrollArea(parent),
      lines_(std::move(lines)),
      numberFont_(monospacedFont(9.5)),
      prefixFont_(monospacedFont(10.5, QFont::DemiBold)),
      contentFont_(monospacedFont(11.5)),
      hunkFont_(monospacedFont(10.5)),
      metaFont_(monospacedFont(10)) {
  setObjectName(QStringLiteral("gitDiffLines"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setCursor(Qt::IBeamCursor);

  const QFontMetricsF content(contentFont_), hunk(hunkFont_), meta(metaFont_);
  contentAdvance_ = monoAdvance(contentFont_);
  hunkAdvance_ = monoAdvance(hunkFont_);
  metaAdvance_ = monoAdvance(metaFont_);
  codeHeight_ = int(std::ceil(content.lineSpacing())) + 2 * Cell::kContentPaddingV;
  hunkHeight_ = int(std::ceil(hunk.lineSpacing())) + 2 * 4;
  metaHeight_ = int(std::ceil(meta.lineSpacing())) + 2 * 2;
  contentAscent_ = int(std::ceil(content.ascent()));
  contentHeight_ = int(std::ceil(content.lineSpacing()));
  const QFontMetricsF number(numberFont_), prefix(prefixFont_);
  numberAdvance_ = monoAdvance(numberFont_);
  numberAscent_ = number.ascent();
  numberDescent_ = number.descent();
  // "+", "−" and the blank share one advance in the monospaced face.
  prefixAdvance_ = prefix.horizontalAdvance(QChar(0x2212));
  prefixAscent_ = prefix.ascent();
  prefixDescent_ = prefix.descent();
  hunkAscent_ = int(std::ceil(hunk.ascent()));
  metaAscent_ = int(std::ceil(meta.ascent()));

  tops_.reserve(size_t(lines_.size()) + 1);
  int top = 0;
  int widest = 0;
  for (const GitDiffLine& line : lines_) {
    tops_.push_back(top);
    top += rowHeight(line.kind);
    if (Cell::isCodeRow(line.kind))
      widest = std::max(widest, kCodeTextX + textWidth(line.content, contentFont_, contentAdvance_) + Cell::kContentPaddingH);
    else
      widest = std::max(widest, 2 * Cell::kFullRowPaddingH +
                                    textWidth(line.content, line.kind == GitDiffLineKind::hunk ? hunkFont_ : metaFont_,
                                              line.kind == GitDiffLineKind::hunk ? hunkAdvance_ : metaAdvance_));
  }
  tops_.push_back(top);
  totalHeight_ = top;
  contentWidth_ = widest;
  updateScrollBars();
}

int GitDiffLinesView::rowHeight(GitDiffLineKind kind) const {
  switch (kind) {
    case GitDiffLineKind::hunk: return hunkHeight_;
    case GitDiffLineKind::meta: return metaHeight_;
    default: return codeHeight_;
  }
}

int GitDiffLinesView::textWidth(const QString& text, const QFont& font, double advance) const {
  int columns = 0;
  if (isSimple(text, &columns)) return int(std::ceil(columns * advance));
  return int(std::ceil(QFontMetricsF(font).horizontalAdvance(displayText(text))));
}

QRect GitDiffLinesView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return {0, tops_[size_t(row)], std::max(contentWidth_, viewport()->width()), tops_[size_t(row) + 1] - tops_[size_t(row)]};
}

int GitDiffLinesView::rowAt(int contentY) const {
  if (lines_.isEmpty()) return -1;
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, contentY);
  if (it == tops_.begin()) return 0;
  return std::min(int(std::distance(tops_.begin(), it)) - 1, rowCount() - 1);
}

void GitDiffLinesView::updateScrollBars() {
  const QSize area = viewport()->size();
  verticalScrollBar()->setRange(0, std::max(0, totalHeight_ - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  verticalScrollBar()->setSingleStep(codeHeight_ * 3);
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth_ - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  horizontalScrollBar()->setSingleStep(int(contentAdvance_ * 4));
}

void GitDiffLinesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

void GitDiffLinesView::scrollContentsBy(int dx, int dy) {
  // What stays in view moves; only the strip that comes in is painted.
  viewport()->scroll(dx, dy);
}

void GitDiffLinesView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect exposed = event->rect();
  painter.fillRect(exposed, Theme::diffContextBackground());
  if (lines_.isEmpty()) return;
  const int dx = horizontalScrollBar()->value();
  const int dy = verticalScrollBar()->value();
  const int rowWidth = std::max(contentWidth_, viewport()->width() + dx);
  const int viewWidth = viewport()->width();
  const QColor selection = withOpacity(Theme::indigo(), 0.35);
  const int first = rowAt(exposed.top() + dy);
  int last = first;
  for (int i = first; i < rowCount(); ++i) {
    const int y = tops_[size_t(i)] - dy;
    if (y > exposed.bottom()) break;
    last = i;
    const GitDiffLine& line = lines_.at(i);
    const int h = tops_[size_t(i) + 1] - tops_[size_t(i)];
    const int x0 = -dx;
    if (!Cell::isCodeRow(line.kind)) {
      const bool hunk = line.kind == GitDiffLineKind::hunk;
      painter.fillRect(QRect(x0, y, rowWidth, h), Cell::fullRowBackground(line.kind));
      painter.setFont(hunk ? hunkFont_ : metaFont_);
      painter.setPen(Cell::fullRowText(line.kind));
      painter.drawText(QPointF(x0 + Cell::kFullRowPaddingH, y + (hunk ? 4 : 2) + (hunk ? hunkAscent_ : metaAscent_)),
                       displayText(line.content));
      continue;
    }
    const Cell::Cells cells = Cell::cells(line);
    painter.fillRect(QRect(x0, y, kGutterWidth, h), cells.gutter);
    painter.fillRect(QRect(x0 + kGutterWidth, y, rowWidth - kGutterWidth, h), cells.content);
    if (i >= selectionFirst_ && i <= selectionLast_)
      painter.fillRect(QRect(x0 + kGutterWidth, y, rowWidth - kGutterWidth, h), selection);
    // Numbers on the trailing edge of their cell, the sign centred in its
    // own: placed by the fonts' fixed advances, without a text layout each.
    const double baseline = y + Cell::kContentPaddingV + contentAscent_;
    painter.setFont(numberFont_);
    painter.setPen(Theme::diffLineNumber());
    if (!cells.number.isEmpty())
      painter.drawText(QPointF(x0 + Cell::kNumberWidth - cells.number.size() * numberAdvance_,
                               baseline - contentAscent_ + (contentHeight_ + numberAscent_ - numberDescent_) / 2.0),
                       cells.number);
    painter.setFont(prefixFont_);
    painter.setPen(cells.prefixColor);
    painter.drawText(QPointF(x0 + Cell::kNumberWidth + Cell::kNumberPadding + Cell::kPrefixPadding +
                                 (Cell::kPrefixWidth - prefixAdvance_) / 2.0,
                             baseline - contentAscent_ + (contentHeight_ + prefixAscent_ - prefixDescent_) / 2.0),
                     cells.prefix);
    painter.setFont(contentFont_);
    painter.setPen(cells.text);
    int columns = 0;
    if (isSimple(line.content, &columns)) {
      // Only the columns in view: a long line costs its visible part.
      const QString shown = displayText(line.content);
      const int firstColumn = std::max(0, int((dx - kCodeTextX) / contentAdvance_) - 1);
      const int count = int(viewWidth / contentAdvance_) + 3;
      if (firstColumn < shown.size())
        painter.drawText(QPointF(x0 + kCodeTextX + firstColumn * contentAdvance_, baseline),
                         shown.mid(firstColumn, count));
    } else {
      painter.drawText(QPointF(x0 + kCodeTextX, baseline), displayText(line.content));
    }
  }
  lastPainted_ = {first, last};
}

void GitDiffLinesView::selectRows(int first, int last) {
  selectionFirst_ = std::min(first, last);
  selectionLast_ = std::max(first, last);
  viewport()->update();
}

QString GitDiffLinesView::selectedText() const {
  QStringList selected;
  for (int i = std::max(0, selectionFirst_); i <= selectionLast_ && i < rowCount(); ++i) {
    // Hunk and meta rows are not part of the selectable text.
    if (Cell::isCodeRow(lines_.at(i).kind)) selected.append(lines_.at(i).content);
  }
  return selected.join(QLatin1Char('\n'));
}

void GitDiffLinesView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  anchor_ = rowAt(int(event->position().y()) + verticalScrollBar()->value());
  selectRows(anchor_, anchor_);
  setFocus(Qt::MouseFocusReason);
}

void GitDiffLinesView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0) return QAbstractScrollArea::mouseMoveEvent(event);
  selectRows(anchor_, rowAt(int(event->position().y()) + verticalScrollBar()->value()));
}

void GitDiffLinesView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && selectionFirst_ >= 0) {
    QApplication::clipboard()->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectRows(0, rowCount() - 1);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

GitDiffSheet::GitDiffSheet(QString diffFile, QString diffRaw, QList<GitDiffLine> diffLines, AppLanguage lang,
                           std::function<void()> onClose, Clock& clock, QWidget* parent)
    : QDialog(parent),
      diffFile_(std::move(diffFile)),
      diffRaw_(std::move(diffRaw)),
      lang_(lang),
      onClose_(std::move(onClose)),
      clock_(clock) {
  setObjectName(QStringLiteral("GitDiffSheet"));
  setWindowTitle(GitTexts::oneLinePath(diffFile_));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(680, 480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 12, 12, 12);
  header->setSpacing(10);
  header->addWidget(symbolLabel(QStringLiteral("doc.text.magnifyingglass"), theme::accent(), 16, this));
  title_ = new PathTitle(diffFile_, this);
  title_->setObjectName(QStringLiteral("gitDiffTitle"));
  title_->setFont(monospacedFont(13, QFont::DemiBold));
  setLabelColor(title_, theme::primaryText());
  header->addWidget(title_, 1);

  copy_ = new GitCapsuleButton(theme::font(theme::TextStyle::caption, QFont::Medium), this);
  copy_->setObjectName(QStringLiteral("gitCopyDiff"));
  copy_->setPadding(10, 5);
  copy_->setSymbolSize(14);
  connect(copy_, &QAbstractButton::clicked, this, &GitDiffSheet::copyDiff);
  header->addWidget(copy_);

  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("gitCloseDiff"));
  close->setAutoRaise(true);
  close->setCursor(Qt::PointingHandCursor);
  close->setFont(theme::font(theme::TextStyle::body));
  close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
                           .arg(theme::css(theme::muted())));
  connect(close, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  close_ = close;
  header->addWidget(close);
  column->addLayout(header);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, Theme::diffBorder());
  divider->setPalette(dividerPalette);
  column->addWidget(divider);

  if (diffLines.isEmpty()) {
    auto* emptyArea = new QWidget(this);
    emptyArea->setAutoFillBackground(true);
    QPalette areaPalette = emptyArea->palette();
    areaPalette.setColor(QPalette::Window, Theme::diffContextBackground());
    emptyArea->setPalette(areaPalette);
    auto* emptyColumn = new QVBoxLayout(emptyArea);
    emptyColumn->setContentsMargins(16, 16, 16, 16);
    empty_ = plainLabel(GitTexts::noDiff(lang_), monospacedFont(12), theme::muted(), emptyArea);
    empty_->setObjectName(QStringLiteral("gitDiffEmpty"));
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    column->addWidget(emptyArea, 1);
  } else {
    lines_ = new GitDiffLinesView(std::move(diffLines), this);
    column->addWidget(lines_, 1);
  }

  // Closing it otherwise (Escape, the window's own close) asks the tab too.
  connect(this, &QDialog::finished, this, [this] {
    if (onClose_) onClose_();
  });
  showCopied(false);
  setLanguage(lang_);
  resize(760, 560);
}

void GitDiffSheet::setLanguage(AppLanguage lang) {
  lang_ = lang;
  copy_->setText(GitTexts::copyDiffLabel(lang));
  copy_->setAccessibleName(GitTexts::copyDiff(lang));
  copy_->updateGeometry();
  static_cast<QToolButton*>(close_)->setText(GitTexts::close(lang));
  close_->setAccessibleName(GitTexts::closeDiff(lang));
  if (empty_) empty_->setText(GitTexts::noDiff(lang));
}

QString GitDiffSheet::titleText() const { return diffFile_; }
QString GitDiffSheet::shownTitle() const { return GitTexts::oneLinePath(diffFile_); }

void GitDiffSheet::copyDiff() {
  copyPlainText(diffRaw_);
  showCopied(true);
  // Each press has its own reset, counted from that press.
  QPointer<GitDiffSheet> self(this);
  clock_.schedule(kCopiedMarkMs, this, [self] {
    if (self) self->showCopied(false);
  });
}

void GitDiffSheet::showCopied(bool copied) {
  diffCopied_ = copied;
  copy_->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
  copy_->setColors(copied ? Theme::diffAddedAccent() : theme::muted(), Theme::diffIconButton());
}

void GitDiffSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::gitDiffSheetBackground());
}

}  // namespace korvantis
