/*
 * Builds a window-modal dialog that shows one file's diff under a header and lets its text be
 * copied. The constructor lays out the widgets once, choosing between the lines view and an empty
 * message, and then calls showCopied and setLanguage, which need the buttons made before them.
 * Copying takes the raw text, while drawing takes the parsed lines. Closing is reported to the
 * owner through a callback. The copied mark goes on with a press and is taken off later through
 * the clock.
 */
#include "git_diff_sheet.h"

#include "artifacts/card_widgets.h"
#include "base/dispose.h"
#include "git/git_sections.h"
#include "git/git_texts.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The file's path on one line, cut in its middle when it does not fit.
class PathTitle : public QLabel {
 public:
  PathTitle(const QString& path, QWidget* parent) : QLabel(parent), path_(path) {
    setTextFormat(Qt::PlainText);
    setText(path);
    // With its width hint ignored, a long path shrinks to the space the header leaves instead of
    // forcing the sheet wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QString line = GitTexts::oneLinePath(path_);
    painter.setPen(palette().color(QPalette::WindowText));
    // The cut is worked out at each paint from the current width, so a resize needs no step of its
    // own.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(line, Qt::ElideMiddle, width()));
  }

 private:
  QString path_;
};

}  // namespace

GitDiffSheet::GitDiffSheet(QString diffFile, QString diffRaw, GitDiffLines diffLines, AppLanguage lang,
                           std::function<void()> onClose, Clock& clock, QWidget* parent)
    : QDialog(parent),
      diffFile_(std::move(diffFile)),
      diffRaw_(std::move(diffRaw)),
      lang_(lang),
      onClose_(std::move(onClose)),
      clock_(clock) {
  setObjectName(QStringLiteral("GitDiffSheet"));
  // From here on only the member holds the path, as the parameter was moved from in the
  // initializer list.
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
  // The button does not close the dialog itself. A callback that finishes the dialog sets off the
  // handler on finished below, so it has to bear being called again.
  connect(close, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  close_ = close;
  header->addWidget(close);
  column->addLayout(header);

  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  // A plain child widget paints no background by default, so without this the palette's colour
  // would not show.
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, Theme::diffBorder());
  divider->setPalette(dividerPalette);
  column->addWidget(divider);

  // Exactly one of empty_ and lines_ is set and the other stays null, so users of either must
  // check it. The test has to come before diffLines is moved into the view.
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

GitDiffSheet::~GitDiffSheet() {
  // A long diff's text is let go off the window's thread.
  disposeOffThread(std::move(diffRaw_));
}

void GitDiffSheet::setLanguage(AppLanguage lang) {
  lang_ = lang;
  copy_->setText(GitTexts::copyDiffLabel(lang));
  copy_->setAccessibleName(GitTexts::copyDiff(lang));
  // The label's width can change with the language, so the layout is told to ask for the button's
  // size again.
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
  // Presses at 0 and 1000 ms set resets for 1500 and 2500 ms: the first already clears the mark,
  // and the second finds it cleared. If the sheet is gone by then, self is null and nothing
  // happens.
  clock_.schedule(kCopiedMarkMs, this, [self] {
    if (self) self->showCopied(false);
  });
}

void GitDiffSheet::showCopied(bool copied) {
  // The flag changes together with the symbol and colours, so diffCopied() agrees with what the
  // button shows.
  diffCopied_ = copied;
  copy_->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
  copy_->setColors(copied ? Theme::diffAddedAccent() : theme::muted(), Theme::diffIconButton());
}

void GitDiffSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::gitDiffSheetBackground());
}

}  // namespace korvantis
