/*
 * Shows one code block in one of four renderings and keeps it current as its inputs change. The
 * constructor and setInputs lead to refresh, which asks nextRendering for the form to show and
 * then either updates the code card in place or drops the old content and builds anew. While
 * pending_ is set, refresh records the choice and sets an estimated height only; the first paint
 * puts the block on BuildQueue, whose turn calls build, and build runs refresh again for real.
 * Accessors to the parts call build first, so asking for a part also ends the pending state.
 */
#include "smart_code_block.h"

#include "artifacts/card_widgets.h"
#include "artifacts/code_block_rules.h"
#include "artifacts/code_text_view.h"
#include "artifacts/diff_card_view.h"
#include "artifacts/rolling_code_view.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"
#include "artifacts/widget_file_dialogs.h"
#include "preview/preview_window_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvantis {

namespace {

// The whole header is one button; its labels let the clicks through.
class HeaderButton : public QAbstractButton {
 public:
  // The size hints come from the layout later set on the button, so the header is as tall as its
  // labels and margins need. The fixed vertical policy keeps it at that height while it takes the
  // full width.
  HeaderButton(QColor background, QWidget* parent)
      : QAbstractButton(parent), background_(background) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override {
    return layout() ? layout()->minimumSize() : QSize();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background_); }

 private:
  QColor background_;
};

QLabel* passThrough(QLabel* label) {
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The lines of an applied patch: a coloured sign and the line, selectable.
class PatchLinesView : public QTextEdit {
 public:
  // Fills the document once, at construction; there is no way to change the lines later, so a new
  // patch needs a new view.
  PatchLinesView(const QList<PatchHighlight::DiffLine>& lines, QWidget* parent)
      : QTextEdit(parent) {
    setUpReadOnlyText(this, false);
    QTextCursor cursor(document());
    bool first = true;
    for (const PatchHighlight::DiffLine& line : lines) {
      QColor color = Theme::grey();
      QString sign = QStringLiteral(" ");
      if (line.kind == PatchHighlight::DiffLine::Kind::removed) {
        color = Theme::red();
        sign = QString(QChar(0x2212));
      } else if (line.kind == PatchHighlight::DiffLine::Kind::added) {
        color = Theme::green();
        sign = QStringLiteral("+");
      }
      const bool context = line.kind == PatchHighlight::DiffLine::Kind::context;
      QTextBlockFormat block;
      block.setLineHeight(CodeTextView::kRowHeight, QTextBlockFormat::FixedHeight);
      if (!context) block.setBackground(withOpacity(color, 0.08));
      // A new document already has one empty block. The first line takes that block over;
      // inserting one for it would leave a blank row on top.
      if (first) cursor.setBlockFormat(block);
      else cursor.insertBlock(block);
      first = false;
      QTextCharFormat signFormat;
      signFormat.setFont(monospacedFont(11));
      signFormat.setForeground(color);
      if (!context) signFormat.setBackground(withOpacity(color, 0.15));
      cursor.insertText(QStringLiteral(" ") + sign + QStringLiteral("  "), signFormat);
      QTextCharFormat textFormat;
      textFormat.setFont(monospacedFont(12));
      textFormat.setForeground(context ? withOpacity(Theme::white(), 0.7) : withOpacity(color, 0.9));
      cursor.insertText(line.text, textFormat);
    }
    // One fixed row per line and at least one row, so an empty patch still has a height.
    // expectedHeight uses the same sum for the block not built yet.
    setFixedHeight(int(std::max<qsizetype>(1, lines.size())) * CodeTextView::kRowHeight);
  }
};

// Blocks painted for the first time are built after the paint, in turns
// of a few milliseconds each, so that a page of them does not hold the
// event loop up in one step. Main thread only.
class BuildQueue {
 public:
  static void add(SmartCodeBlock* block) {
    queue().append(block);
    schedule();
  }

 private:
  // The pointers are guarded: a block deleted while it waits turns null here, and run passes over
  // it.
  static QList<QPointer<SmartCodeBlock>>& queue() {
    static QList<QPointer<SmartCodeBlock>> blocks;
    return blocks;
  }
  static void schedule() {
    static bool scheduled = false;
    // One timer is enough for any number of added blocks. The flag is cleared before run starts,
    // so that run can ask for another turn when blocks are left.
    if (scheduled || !QCoreApplication::instance()) return;
    scheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
      scheduled = false;
      run();
    });
  }
  static void run() {
    constexpr qint64 kTurnNs = 4 * 1000 * 1000;
    QElapsedTimer turn;
    turn.start();
    QList<QPointer<SmartCodeBlock>>& blocks = queue();
    // The time is checked between blocks, not within one: if the first takes 10 ms, it is finished
    // and the others wait for the next turn of the event loop.
    while (!blocks.isEmpty() && turn.nsecsElapsed() < kTurnNs) {
      const QPointer<SmartCodeBlock> block = blocks.takeFirst();
      if (block) block->build();
    }
    if (!blocks.isEmpty()) schedule();
  }
};

// The height of a code card above and below its body (header, rule and
// frame), as the first card built measured it.
int& codeCardChrome() {
  // Zero stands for not measured yet; the height estimates then use a fixed sum instead.
  static int chrome = 0;
  return chrome;
}

}  // namespace

SmartCodeBlock::SmartCodeBlock(Inputs inputs, Clock& clock, QWidget* parent, Build build)
    : QWidget(parent), inputs_(std::move(inputs)), clock_(clock), pending_(build == Build::whenPainted) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Needs layout_ in place, as refresh adds the content to it. With Build::now this makes the
  // widgets at once; otherwise it sets only the height.
  refresh();
  // The header's words follow a change of language made after it was built.
  connect(&AppLanguageNotifier::instance(), &AppLanguageNotifier::changed, this, [this](AppLanguage language) {
    // The language is changed in a copy. Written straight into inputs_, it would make setInputs
    // find nothing different and return before the refresh.
    Inputs in = inputs_;
    in.appLang = language;
    setInputs(std::move(in));
  });
}

void SmartCodeBlock::build() {
  if (!pending_) return;
  pending_ = false;
  // While pending, refresh has already stored the chosen rendering here. Left in place, it would
  // look like a finished code card, and refresh would go on to updateCodeCard with its parts still
  // null.
  rendering_ = Rendering::none;  // nothing made yet
  refresh();
  // Measured once, from a card with the numbered body showing. If the card asks for 237 and its
  // body for 200, later estimates add 37 to their rows. A rolling body is not measured, so a
  // streaming block leaves the value for another to set.
  if (rendering_ == Rendering::codeCard && !codeCardChrome() && numbered_ && !numbered_->isHidden())
    codeCardChrome() = content_->sizeHint().height() - numbered_->sizeHint().height();
}

QAbstractButton* SmartCodeBlock::header() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return header_;
}

// The changes card sets this button too, so it is not null there, unlike header().
QToolButton* SmartCodeBlock::copyButton() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return copyButton_;
}

QToolButton* SmartCodeBlock::previewButton() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return previewButton_;
}

LineNumberedCodeView* SmartCodeBlock::numberedView() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return numbered_;
}

RollingCodeView* SmartCodeBlock::rollingView() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return rolling_;
}

DiffCardView* SmartCodeBlock::diffCard() const {
  const_cast<SmartCodeBlock*>(this)->build();
  return diffCard_;
}

int SmartCodeBlock::expectedHeight() const {
  const int row = CodeTextView::kRowHeight;
  // Until a card is measured: 2 for the card's top and bottom margins, 2 * 9 for the header row's,
  // and 16 + 1 for the rest, 37 in all.
  const int chrome = codeCardChrome() ? codeCardChrome() : 2 + 2 * 9 + 16 + 1;
  switch (rendering_) {
    case Rendering::none: return 0;
    case Rendering::diffCard: return 160;
    case Rendering::changesApplied:
      // The 12 is the two spacings of 6 around the lines in buildChangesApplied; change them
      // together.
      return chrome + 12 + int(std::max<qsizetype>(1, inputs_.patchHighlight->diffLines.size())) * row;
    case Rendering::codeCard: break;
  }
  // A collapsed streaming block counts at most five rows: code of 3 lines gives 3 rows, code of 40
  // gives 5.
  if (!expanded_ && inputs_.isStreaming)
    return chrome + 24 + std::min(CodeBlockRules::lineCount(inputs_.code), 5) * row;
  return expectedCardHeight(inputs_.code, expanded_);
}

int SmartCodeBlock::expectedCardHeight(const QString& code, bool expanded) {
  const int chrome = codeCardChrome() ? codeCardChrome() : 2 + 2 * 9 + 16 + 1;
  // Collapsed, the lines are counted in the preview text the body is going to show, not in the
  // whole code, so code of 40 lines is not given 40 rows.
  const int lines = expanded ? CodeBlockRules::lineCount(code) : CodeBlockRules::lineCount(collapsedPreview(code, 5));
  return chrome + 16 + lines * CodeTextView::kRowHeight;
}

void SmartCodeBlock::paintEvent(QPaintEvent* event) {
  if (!pending_ || rendering_ == Rendering::none) return;
  // Several paints can come before the queue reaches this block; the flag keeps it from being
  // queued more than once. Building waits for the queue because making child widgets and changing
  // the height would disturb the layout being painted.
  if (!buildAsked_) {
    buildAsked_ = true;
    BuildQueue::add(this);
  }
  // The card's frame until it is built.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half pixel inset centres the one pixel outline on the pixels, so it is sharp and stays
  // inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  p.setClipRect(event->rect());
  p.fillPath(path, Theme::cardBackground());
  p.setPen(QPen(withOpacity(Theme::indigo(), 0.2), 1));
  p.drawPath(path);
}

bool SmartCodeBlock::isPatchBlock() const {
  return CodeBlockRules::isPatchBlock(inputs_.lang, inputs_.code);
}

std::optional<TaskArtifact> SmartCodeBlock::matchingDiffArtifact() const {
  return CodeBlockRules::matchingDiffArtifact(inputs_.code, inputs_.lang, inputs_.artifacts);
}

QString SmartCodeBlock::collapsedPreview(const QString& text, int maxLines) {
  return CodeBlockRules::collapsedPreview(text, maxLines);
}

void SmartCodeBlock::setInputs(Inputs inputs) {
  if (inputs == inputs_) return;
  // Compared before the move below, which replaces the old code. The constructor does not pass
  // here, so code given at construction does not drive the live preview.
  const bool codeChanged = inputs.code != inputs_.code;
  inputs_ = std::move(inputs);
  refresh();
  if (codeChanged) handleCodeChange(inputs_.code);
}

void SmartCodeBlock::toggleExpanded() {
  expanded_ = !expanded_;
  // A pending block has no widgets to update, so only its estimated height follows. In the other
  // built renderings the flag is just kept, and applies if the block becomes a code card.
  if (pending_) setFixedHeight(expectedHeight());
  else if (rendering_ == Rendering::codeCard) updateCodeCard();
}

QWidget* SmartCodeBlock::currentBody() const {
  const_cast<SmartCodeBlock*>(this)->build();
  // Asks whether the view would show if this block did, so the answer is right even while the
  // block itself or its window is hidden.
  if (numbered_ && numbered_->isVisibleTo(const_cast<SmartCodeBlock*>(this))) return numbered_;
  if (rolling_ && rolling_->isVisibleTo(const_cast<SmartCodeBlock*>(this))) return rolling_;
  return nullptr;
}

QString SmartCodeBlock::headerText() const {
  // Calling header() builds the block first. It is null in renderings other than the code card,
  // where the labels used below do not exist either.
  if (!header()) return {};
  QStringList parts = {language_->text(), lineCount_->text()};
  if (!expanded_) parts << snippet_->fullText();
  return parts.join(QLatin1Char(' '));
}

void SmartCodeBlock::clearRendering() {
  // Deleting the content deletes every child widget in it and takes it out of layout_. Each
  // pointer to a part must therefore be reset below; a part added to the class needs its line here
  // too, or the accessors would return a dangling pointer.
  delete content_;
  content_ = nullptr;
  header_ = nullptr;
  chevron_ = language_ = lineCount_ = nullptr;
  snippet_ = nullptr;
  previewButton_ = copyButton_ = nullptr;
  bodyLayout_ = nullptr;
  numbered_ = nullptr;
  rolling_ = nullptr;
  diffCard_ = nullptr;
}

// The order decides when several apply: a patch block shows nothing even if a diff matches it, and
// a matching diff wins over an applied patch. For a diff card, *diff holds the artifact to show.
SmartCodeBlock::Rendering SmartCodeBlock::nextRendering(std::optional<TaskArtifact>* diff) const {
  if (isPatchBlock()) return Rendering::none;
  if ((*diff = matchingDiffArtifact())) return Rendering::diffCard;
  if (inputs_.patchHighlight) return Rendering::changesApplied;
  return Rendering::codeCard;
}

void SmartCodeBlock::refresh() {
  std::optional<TaskArtifact> diff;
  const Rendering next = nextRendering(&diff);
  if (pending_) {
    // Not built yet: only its height follows.
    rendering_ = next;
    setFixedHeight(expectedHeight());
    update();
    return;
  }

  // The diff card takes its artifact and language when it is made, so it is kept only while both
  // are the same.
  const bool sameDiff = next == Rendering::diffCard && diffCard_ && diffCard_->model().artifact() == *diff &&
                        diffCard_->model().lang() == inputs_.appLang;
  // Only the code card is updated in place, which keeps its views alive while text streams in. The
  // changes card has no update step and is rebuilt on each refresh that gets here.
  if (next == rendering_ && next != Rendering::changesApplied && (next != Rendering::diffCard || sameDiff)) {
    if (next == Rendering::codeCard) updateCodeCard();
    return;
  }
  clearRendering();
  rendering_ = next;
  switch (next) {
    case Rendering::none: break;
    case Rendering::diffCard:
      diffCard_ = new DiffCardView(*diff, inputs_.appLang, WidgetFileDialogs::shared(), clock_, this);
      content_ = diffCard_;
      break;
    case Rendering::changesApplied: buildChangesApplied(); break;
    case Rendering::codeCard:
      buildCodeCard();
      updateCodeCard();
      break;
  }
  if (content_) layout_->addWidget(content_);
  if (next == Rendering::none) {
    setFixedHeight(0);
  } else {
    // A pending frame, or an empty rendering, has fixed the height. Both limits must be lifted, or
    // the new content would be held to the estimate or to zero.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

// Makes the header and an empty body layout. The words, the icon of the chevron and the code view
// come from updateCodeCard, which refresh calls right after.
void SmartCodeBlock::buildCodeCard() {
  auto* card = new CardFrame(Theme::cardBackground(), withOpacity(Theme::indigo(), 0.2), 10, this);
  content_ = card;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  header_ = new HeaderButton(withOpacity(Theme::indigo(), 0.07), card);
  header_->setObjectName(QStringLiteral("codeHeader"));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  chevron_ = passThrough(new QLabel(header_));
  chevron_->setFixedWidth(12);
  auto* symbol = passThrough(new QLabel(header_));
  symbol->setPixmap(symbolPixmap(QStringLiteral("chevron.left.forwardslash.chevron.right"),
                                 Theme::indigo(), 12));
  language_ = passThrough(plainLabel(QString(), textStyleFont(TextStyle::caption2, QFont::DemiBold),
                                     Theme::indigo(), header_));
  language_->setObjectName(QStringLiteral("codeLanguage"));
  lineCount_ = passThrough(
      plainLabel(QString(), textStyleFont(TextStyle::caption2), Theme::grey(), header_));
  lineCount_->setObjectName(QStringLiteral("codeLineCount"));
  snippet_ = new ElidedLabel(header_);
  // Called on its own line because passThrough returns a plain QLabel, and snippet_ needs its own
  // type for setFullText.
  passThrough(snippet_);
  snippet_->setObjectName(QStringLiteral("codeSnippet"));
  snippet_->setFont(monospacedFont(11));
  setLabelColor(snippet_, Theme::grey());
  snippet_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(chevron_);
  row->addWidget(symbol);
  row->addWidget(language_);
  row->addWidget(lineCount_);
  row->addStretch(1);
  // The snippet has twice the stretch of the gap before it. When it is hidden in an expanded card,
  // the gap takes the free width and the buttons stay at the right edge.
  row->addWidget(snippet_, 2);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(4);
  previewButton_ = makeSymbolButton(QStringLiteral("eye"), Theme::cyan(), 12, QString(), header_);
  previewButton_->setObjectName(QStringLiteral("previewButton"));
  copyButton_ = makeSymbolButton(QStringLiteral("doc.on.doc"), Theme::grey(), 12, QString(), header_);
  copyButton_->setObjectName(QStringLiteral("copyButton"));
  actions->addWidget(previewButton_);
  actions->addSpacing(4);
  actions->addWidget(copyButton_);
  row->addLayout(actions);
  // The two buttons are children that take their own clicks, so copying or previewing does not
  // also fold the card.
  connect(header_, &QAbstractButton::clicked, this, &SmartCodeBlock::toggleExpanded);
  connect(copyButton_, &QToolButton::clicked, this, &SmartCodeBlock::copyCode);
  connect(previewButton_, &QToolButton::clicked, this, &SmartCodeBlock::showPreview);

  column->addWidget(header_);
  column->addWidget(new RuleLine(Qt::Horizontal, 0.8, card));
  bodyLayout_ = new QVBoxLayout();
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(bodyLayout_);
}

void SmartCodeBlock::updateCodeCard() {
  const AppLanguage lang = inputs_.appLang;
  chevron_->setPixmap(symbolPixmap(
      expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), Theme::grey(), 12));
  language_->setText(CodeBlockRules::languageLabel(inputs_.lang));
  lineCount_->setText(CodeBlockRules::lineCountText(inputs_.code, lang));
  snippet_->setVisible(!expanded_);
  snippet_->setFullText(CodeBlockRules::snippet(inputs_.code));
  previewButton_->setVisible(PreviewWindowController::looksLikeHTML(inputs_.code));
  previewButton_->setAccessibleName(
      bilingual(lang, QStringLiteral("Show preview"), QStringLiteral("Открыть превью")));
  previewButton_->setToolTip(previewButton_->accessibleName());
  copyButton_->setAccessibleName(
      bilingual(lang, QStringLiteral("Copy code"), QStringLiteral("Скопировать код")));
  copyButton_->setToolTip(copyButton_->accessibleName());

  // An expanded block shows the numbered view even while streaming; rolling is for the collapsed
  // form.
  const bool rollingNow = !expanded_ && inputs_.isStreaming;
  if (rollingNow) {
    // Each body view is made on first need and then kept, hidden while the other shows. Only the
    // one on show gets new code; the hidden one is out of date until a switch brings it back
    // through here.
    if (!rolling_) {
      rolling_ = new RollingCodeView(clock_, content_);
      rolling_->setObjectName(QStringLiteral("rollingCode"));
      bodyLayout_->addWidget(rolling_);
    }
    if (numbered_) numbered_->hide();
    rolling_->show();
    rolling_->setCode(inputs_.code, inputs_.lang);
  } else {
    if (!numbered_) {
      numbered_ = new LineNumberedCodeView(content_);
      bodyLayout_->addWidget(numbered_);
    }
    if (rolling_) rolling_->hide();
    numbered_->show();
    numbered_->setCode(expanded_ ? inputs_.code : collapsedPreview(inputs_.code, 5), inputs_.lang);
  }
}

void SmartCodeBlock::buildChangesApplied() {
  auto* card = new CardFrame(Theme::cardBackground(), withOpacity(Theme::cyan(), 0.2), 10, this);
  content_ = card;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  // Used for its background and size only: nothing is connected to its click, the cursor is the
  // plain arrow, and header_ stays null.
  auto* head = new HeaderButton(withOpacity(Theme::cyan(), 0.07), card);
  head->setCursor(Qt::ArrowCursor);
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  auto* symbol = new QLabel(head);
  symbol->setPixmap(symbolPixmap(QStringLiteral("arrow.triangle.2.circlepath"), Theme::cyan(), 12));
  auto* title =
      plainLabel(bilingual(inputs_.appLang, QStringLiteral("Changes applied"),
                           QStringLiteral("Изменения применены")),
                 textStyleFont(TextStyle::caption2, QFont::DemiBold), Theme::cyan(), head);
  title->setObjectName(QStringLiteral("changesTitle"));
  copyButton_ = makeSymbolButton(
      QStringLiteral("doc.on.doc"), Theme::grey(), 12,
      bilingual(inputs_.appLang, QStringLiteral("Copy code"), QStringLiteral("Скопировать код")),
      head);
  copyButton_->setObjectName(QStringLiteral("copyButton"));
  connect(copyButton_, &QToolButton::clicked, this, &SmartCodeBlock::copyCode);
  row->addWidget(symbol);
  row->addWidget(title);
  row->addStretch(1);
  row->addWidget(copyButton_);
  column->addWidget(head);
  column->addWidget(new RuleLine(Qt::Horizontal, 0.8, card));
  // Needs patchHighlight to be set, which nextRendering checks before it picks this rendering.
  auto* lines = new PatchLinesView(inputs_.patchHighlight->diffLines, card);
  lines->setObjectName(QStringLiteral("patchLines"));
  column->addSpacing(6);
  column->addWidget(lines);
  column->addSpacing(6);
}

// Copies the whole code, also when the card is collapsed to its first lines.
void SmartCodeBlock::copyCode() const { copyPlainText(inputs_.code); }

void SmartCodeBlock::showPreview() const {
  PreviewWindowController& preview = PreviewWindowController::shared();
  preview.showPreview(preview.lastHTML().isEmpty() ? inputs_.code : preview.lastHTML());
}

void SmartCodeBlock::handleCodeChange(const QString& code) {
  if (!inputs_.isStreaming || !PreviewWindowController::looksLikeHTML(code)) return;
  PreviewWindowController& preview = PreviewWindowController::shared();
  // Opens a window only if the preview is not on show in either place, so that each new chunk does
  // not open it again.
  if (!preview.isWindowVisible() && !preview.embeddedPreviewActive()) preview.openWindow(QString());
  const QString lower = code.toLower();
  // An update waits for a closing tag: "<html><body>Hi" may open the window but schedules nothing,
  // and the same text with "</BODY>" added does, as the search is on the lower-case copy.
  if (lower.contains(QLatin1String("</body>")) || lower.contains(QLatin1String("</html>")))
    preview.scheduleUpdate(code);
}

}  // namespace korvantis
