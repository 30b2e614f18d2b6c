/*
 * Builds the smaller parts of the tab: capsule buttons, a spinner row, the commit box, the action
 * buttons and the foldable log. The widgets run no git command: the owner pushes state in through
 * setters, and clicks and typing leave as signals. Two of these signals expect an answer: the
 * commit button follows typed text once setMessage is called, and the log folds or opens once
 * setShowLog is.
 */
#include "git_sections.h"

#include "artifacts/card_widgets.h"
#include "git/git_texts.h"
#include "ui/window/theme.h"
#include "ui/window/window_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace korvantis {

namespace {

constexpr int kSymbolSpacing = 4;

QLabel* sectionTitle(QWidget* parent) {
  return plainLabel(QString(), theme::font(theme::TextStyle::subheadline, QFont::DemiBold), theme::muted(), parent);
}

// The log header: a plain button holding its row of labels.
class PlainRowButton : public QAbstractButton {
 public:
  explicit PlainRowButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  // Nothing to draw, as the child labels paint themselves, but the base class declares this pure
  // virtual.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

GitCapsuleButton::GitCapsuleButton(const QFont& font, QWidget* parent) : QAbstractButton(parent) {
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GitCapsuleButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  updateGeometry();
  update();
}

void GitCapsuleButton::setColors(const QColor& foreground, const QColor& background) {
  if (foreground_ == foreground && background_ == background) return;
  foreground_ = foreground;
  background_ = background;
  update();
}

// With false, a disabled button keeps full opacity and the caller shows the state through the
// colours, as GitCommitBox does.
void GitCapsuleButton::setFadesWhenDisabled(bool fades) {
  fades_ = fades;
  update();
}

void GitCapsuleButton::setPadding(int horizontal, int vertical) {
  padH_ = horizontal;
  padV_ = vertical;
  updateGeometry();
}

void GitCapsuleButton::setSymbolSize(int size) {
  symbolSize_ = size;
  updateGeometry();
  update();
}

// With 60 pixels of text, padding 10 and a 14-pixel symbol the width is 60 + 20 + 14 + 4 = 98. The
// taller of text and symbol sets the height.
QSize GitCapsuleButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = metrics.horizontalAdvance(text()) + 2 * padH_;
  if (!symbol_.isEmpty()) width += symbolSize_ + kSymbolSpacing;
  return {width, std::max(metrics.height(), symbolSize_) + 2 * padV_};
}

void GitCapsuleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (fades_ && !isEnabled()) painter.setOpacity(0.45);
  else if (isDown()) painter.setOpacity(0.75);
  const QRectF area = QRectF(rect());
  QPainterPath capsule;
  // Half the height as radius turns both ends into half circles: 28 pixels high gives 14.
  capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
  painter.fillPath(capsule, background_);
  int x = padH_;
  if (!symbol_.isEmpty()) {
    painter.drawPixmap(x, (height() - symbolSize_) / 2, tintedSymbol(symbol_, foreground_, symbolSize_));
    x += symbolSize_ + kSymbolSpacing;
  }
  painter.setPen(foreground_);
  // Repeats the sums of sizeHint: in that 98-pixel button the text starts at 28 and gets 98 - 28 -
  // 10 + 1 = 61, one pixel more than it measures.
  painter.drawText(QRect(x, 0, width() - x - padH_ + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
}

GitSpinner::GitSpinner(const QColor& color, int size, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(size, size);
  turn_ = new QVariantAnimation(this);
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(900);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool GitSpinner::isTurning() const { return turn_->state() == QAbstractAnimation::Running; }

// The animation starts here and stops in hideEvent, so a hidden spinner causes no repaints.
void GitSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_->start();
}

void GitSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  turn_->stop();
}

void GitSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 14-pixel spinner gets a pen of 1.75; below 12 pixels the floor of 1.5 applies.
  const double pen = std::max(1.5, width() / 8.0);
  const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  painter.setPen(QPen(theme::withAlpha(color_, 0.2), pen));
  painter.drawEllipse(ring);
  painter.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so the minus
  // turns clockwise. At a value of 90 start is -1440 and the arc begins at 1440 - 1440 = 0, three
  // o'clock, running 100 degrees clockwise from there.
  const int start = int(-turn_->currentValue().toDouble() * 16);
  painter.drawArc(ring, 90 * 16 + start, -100 * 16);
}

GitLoadingRow::GitLoadingRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gitLoadingRow"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(8);
  // The indicator at 0.7 of its usual 20 pixels.
  row->addWidget(new GitSpinner(theme::accent(), 14, this));
  text_ = plainLabel(QString(), theme::font(theme::TextStyle::callout), theme::withAlpha(theme::muted(), 0.5), this);
  row->addWidget(text_);
  row->addStretch(1);
  setLanguage(AppLanguage::ru);
}

void GitLoadingRow::setLanguage(AppLanguage language) { text_->setText(GitTexts::loading(language)); }
QString GitLoadingRow::text() const { return text_->text(); }

GitCommitBox::GitCommitBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("gitCommitBox"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  title_ = sectionTitle(this);
  column->addWidget(title_);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("gitCommitMessage"));
  field_->setFont(theme::font(theme::TextStyle::callout));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                       " border-radius: 5px; padding: 3px 6px; }"
                                       "QLineEdit:focus { border-color: %4; }")
                            .arg(theme::css(theme::panel()), theme::css(theme::primaryText()),
                                 theme::css(theme::dividerStrong()), theme::css(theme::withAlpha(theme::accent(), 0.7))));
  QPalette palette = field_->palette();
  palette.setColor(QPalette::PlaceholderText, theme::withAlpha(theme::muted(), 0.8));
  field_->setPalette(palette);
  // textEdited fires for typing but not for setText, so setMessage does not echo back as
  // messageEdited. Typing alone leaves the button as it was; the receiver must pass the text to
  // setMessage to refresh it.
  connect(field_, &QLineEdit::textEdited, this, &GitCommitBox::messageEdited);
  row->addWidget(field_, 1);

  button_ = new GitCapsuleButton(theme::font(theme::TextStyle::callout, QFont::DemiBold), this);
  button_->setObjectName(QStringLiteral("gitCommitButton"));
  button_->setFadesWhenDisabled(false);
  connect(button_, &QAbstractButton::clicked, this, &GitCommitBox::commitRequested);
  row->addWidget(button_);
  column->addLayout(row);

  status_ = plainLabel(QString(), theme::font(theme::TextStyle::caption), theme::green(), this);
  status_->setObjectName(QStringLiteral("gitStatusLine"));
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->hide();
  column->addWidget(status_);

  setLanguage(AppLanguage::ru);
  updateButton();
}

void GitCommitBox::setMessage(const QString& message) {
  // Setting equal text would still move the cursor to the end and clear the undo history, which
  // would disturb typing in the middle. updateButton runs either way, since the new text may have
  // come from the field itself.
  if (field_->text() != message) field_->setText(message);
  updateButton();
}

void GitCommitBox::setIsLoading(bool loading) {
  loading_ = loading;
  updateButton();
}

// Three states: no message is faint and disabled, a message is full and enabled, a message while
// loading is full and disabled. Blanks count as a message, since isEmpty() is the test.
void GitCommitBox::updateButton() {
  const bool empty = field_->text().isEmpty();
  // Faint while there is no message; full while loading, though disabled.
  button_->setColors(Theme::white(), empty ? theme::withAlpha(theme::accent(), 0.4) : theme::accent());
  button_->setEnabled(!empty && !loading_);
}

void GitCommitBox::setStatus(const QString& message, bool isError) {
  status_->setText(message);
  setLabelColor(status_, isError ? theme::red() : theme::green());
  status_->setVisible(!message.isEmpty());
}

void GitCommitBox::setLanguage(AppLanguage language) {
  title_->setText(GitTexts::commitTitle(language));
  field_->setPlaceholderText(GitTexts::commitPlaceholder(language));
  field_->setAccessibleName(GitTexts::commitFieldLabel(language));
  button_->setText(GitTexts::commitButton(language));
  button_->setAccessibleName(GitTexts::commitButtonLabel(language));
  button_->updateGeometry();
}

GitActionsSection::GitActionsSection(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GitActionsSection"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  struct Look {
    const char* symbol;
    QColor foreground, background;
  };
  // The order is shared by position with commandLines() and the texts in setLanguage: push, pull,
  // pull request. A change to one must be made in all three, and the loop below counts to 3.
  const Look looks[] = {
      {"arrow.up.circle", Theme::white(), theme::accent()},
      {"arrow.down.circle", theme::accent(), theme::withAlpha(theme::accent(), 0.15)},
      {"arrow.triangle.pull", theme::violet(), theme::withAlpha(theme::violet(), 0.15)},
  };
  const QStringList lines = commandLines();
  for (int i = 0; i < 3; ++i) {
    auto* button = new GitCapsuleButton(theme::font(theme::TextStyle::callout, QFont::Medium), this);
    button->setSymbol(QString::fromLatin1(looks[i].symbol));
    button->setColors(looks[i].foreground, looks[i].background);
    const QString line = lines.at(i);
    // Sends the command line as it stands; running it is left to the receiver. The line is
    // captured by value because the local ends with each turn of the loop.
    connect(button, &QAbstractButton::clicked, this, [this, line] { Q_EMIT actionRequested(line); });
    row->addWidget(button);
    buttons_.append(button);
  }
  row->addStretch(1);
  setLanguage(AppLanguage::ru);
}

QStringList GitActionsSection::commandLines() {
  return {QStringLiteral("git push"), QStringLiteral("git pull"), QStringLiteral("gh pr create --fill")};
}

void GitActionsSection::setIsLoading(bool loading) {
  for (GitCapsuleButton* button : buttons_) button->setEnabled(!loading);
}

void GitActionsSection::setLanguage(AppLanguage language) {
  const QString texts[] = {GitTexts::push(language), GitTexts::pull(language), GitTexts::pullRequest(language)};
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setText(texts[i]);
    buttons_[i]->setAccessibleName(texts[i]);
    buttons_[i]->updateGeometry();
  }
}

GitLogSection::GitLogSection(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GitLogSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  header_ = new PlainRowButton(this);
  header_->setObjectName(QStringLiteral("gitLogHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new QLabel(header_);
  chevron_->setFixedSize(10, 10);
  row->addWidget(chevron_);
  title_ = sectionTitle(header_);
  row->addWidget(title_);
  count_ = new CapsuleLabel(QString(), theme::font(theme::TextStyle::caption2, QFont::DemiBold), theme::primaryText(),
                            theme::withAlpha(theme::accent(), 0.2), 5, 1, header_);
  count_->setObjectName(QStringLiteral("gitLogCount"));
  count_->hide();
  row->addWidget(count_);
  // Reports the wanted state and leaves showLog_ as it is: with the log folded a click sends true,
  // and the list opens when setShowLog(true) is called.
  connect(header_, &QAbstractButton::clicked, this, [this] { Q_EMIT showLogToggled(!showLog_); });
  auto* headerRow = new QHBoxLayout;
  headerRow->addWidget(header_);
  // The stretch keeps the header as wide as its labels, so the empty space beside it takes no
  // clicks.
  headerRow->addStretch(1);
  column->addLayout(headerRow);

  list_ = new QWidget(this);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(4);
  list_->hide();
  column->addWidget(list_);

  setShowLog(false);
  setLanguage(AppLanguage::ru);
}

void GitLogSection::setShowLog(bool show) {
  showLog_ = show;
  chevron_->setPixmap(tintedSymbol(show ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                   theme::muted(), 10));
  // Opening an empty log turns the chevron down but shows no list; setLogEntries makes the list
  // visible once lines arrive.
  list_->setVisible(show && !lines_.isEmpty());
}

// Grows or shrinks the labels to the number of entries, then rewrites their texts: going from 5
// entries to 3 deletes the last two labels, which leave the layout by themselves. The count shows
// even while the log is folded.
void GitLogSection::setLogEntries(const QStringList& entries) {
  // Rows are reused; the log holds fifteen lines at most.
  while (lines_.size() < entries.size()) {
    auto* line = new ElidedLabel(theme::systemFont(11, QFont::Normal, true), theme::muted(), list_);
    listLayout_->addWidget(line);
    lines_.append(line);
  }
  while (lines_.size() > entries.size()) delete lines_.takeLast();
  for (int i = 0; i < entries.size(); ++i) lines_[i]->setFullText(entries.at(i));
  count_->setText(QString::number(entries.size()));
  count_->setVisible(!entries.isEmpty());
  list_->setVisible(showLog_ && !lines_.isEmpty());
}

void GitLogSection::setLanguage(AppLanguage language) {
  title_->setText(GitTexts::commitLog(language));
  header_->setAccessibleName(GitTexts::commitLog(language));
}

// isHidden() reads the label's own flag, where isVisible() would also be false while a parent is
// not shown, so the answer does not depend on the tab being on screen.
QString GitLogSection::countText() const { return count_->isHidden() ? QString() : count_->text(); }

// A folded or empty log gives an empty list, found by the same isHidden() test as in countText().
QStringList GitLogSection::shownEntries() const {
  QStringList shown;
  if (list_->isHidden()) return shown;
  for (const ElidedLabel* line : lines_) shown << line->fullText();
  return shown;
}

}  // namespace korvantis
