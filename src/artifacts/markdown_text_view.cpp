#include "markdown_text_view.h"

#include "artifacts/card_widgets.h"
#include "artifacts/smart_code_block.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace korvantis {

namespace {

constexpr int kBlockSpacing = 6;
const QString kBullet = QStringLiteral("•  ");

// A read-only, selectable document as tall as its text.
class ProseView : public QTextEdit {
 public:
  explicit ProseView(QWidget* parent) : QTextEdit(parent) {
    setUpReadOnlyText(this, true);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) {
              const int h = int(std::ceil(size.height()));
              if (h != height()) setFixedHeight(std::max(h, 1));
            });
    setFixedHeight(1);
  }
};

QTextCharFormat baseFormat(const QFont& font, const QColor& color) {
  QTextCharFormat f;
  f.setFont(font);
  f.setForeground(color);
  return f;
}

void insertInline(QTextCursor& cursor, const QList<InlineSegment>& segments,
                  const QTextCharFormat& base) {
  for (const InlineSegment& s : segments) {
    QTextCharFormat f = base;
    switch (s.kind) {
      case InlineSegment::Kind::plain: break;
      case InlineSegment::Kind::bold: f.setFontWeight(QFont::Bold); break;
      case InlineSegment::Kind::italic: f.setFontItalic(true); break;
      case InlineSegment::Kind::code:
        f.setFont(monospacedFont(12));
        f.setForeground(Theme::cyan());
        break;
    }
    cursor.insertText(s.text, f);
  }
}

QTextBlockFormat blockFormatFor(const MarkdownBlock& block, bool first) {
  QTextBlockFormat format;
  format.setTopMargin(first ? 0 : kBlockSpacing);
  if (block.kind == MarkdownBlock::Kind::heading) {
    format.setTopMargin(format.topMargin() + 4);
  } else if (block.kind == MarkdownBlock::Kind::listItem) {
    const int indent = QFontMetrics(textStyleFont(TextStyle::subheadline)).horizontalAdvance(kBullet);
    format.setLeftMargin(indent);
    format.setTextIndent(-indent);
  }
  return format;
}

// The characters of one block, written at the cursor.
void writeContent(QTextCursor& cursor, const MarkdownBlock& block) {
  const QFont body = textStyleFont(TextStyle::subheadline);
  const QColor prose = withOpacity(Theme::white(), 0.92);
  switch (block.kind) {
    case MarkdownBlock::Kind::heading: {
      const TextStyle style = block.level == 1   ? TextStyle::headline
                              : block.level == 2 ? TextStyle::subheadline
                                                 : TextStyle::caption;
      cursor.insertText(block.text, baseFormat(textStyleFont(style, QFont::Bold), Theme::white()));
      break;
    }
    case MarkdownBlock::Kind::listItem:
      cursor.insertText(kBullet, baseFormat(body, Theme::grey()));
      insertInline(cursor, block.segments, baseFormat(body, prose));
      break;
    default: insertInline(cursor, block.segments, baseFormat(body, prose)); break;
  }
}

// Writes one block at the end of the document (as its first block when the
// document is empty).
void writeBlock(QTextDocument* document, const MarkdownBlock& block) {
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  const bool first = document->isEmpty() && document->blockCount() == 1;
  const QTextBlockFormat format = blockFormatFor(block, first);
  first ? cursor.setBlockFormat(format) : cursor.insertBlock(format);
  writeContent(cursor, block);
}

// Removes the document's blocks [from, to).
void removeBlocks(QTextDocument* document, int from, int to) {
  if (from >= to) return;
  QTextCursor cursor(document);
  if (to < document->blockCount()) {
    cursor.setPosition(document->findBlockByNumber(from).position());
    cursor.setPosition(document->findBlockByNumber(to).position(), QTextCursor::KeepAnchor);
  } else if (from > 0) {
    const QTextBlock before = document->findBlockByNumber(from - 1);
    cursor.setPosition(before.position() + before.length() - 1);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  } else {
    cursor.select(QTextCursor::Document);
  }
  cursor.removeSelectedText();
}

bool sameContent(const MarkdownBlock& a, const MarkdownBlock& b) {
  return a.kind == b.kind && a.level == b.level && a.text == b.text && a.language == b.language &&
         a.code == b.code && a.segments == b.segments;
}

bool hasCode(const QList<MarkdownBlock>& blocks) {
  return std::any_of(blocks.cbegin(), blocks.cend(),
                     [](const MarkdownBlock& b) { return b.kind == MarkdownBlock::Kind::codeBlock; });
}

}  // namespace

// Layout runs once for every edit made while a batch is open.
class ProseEditBatch {
 public:
  ProseEditBatch() = default;
  ProseEditBatch(const ProseEditBatch&) = delete;
  ProseEditBatch& operator=(const ProseEditBatch&) = delete;
  ~ProseEditBatch() {
    for (QTextCursor& cursor : open_) cursor.endEditBlock();
  }
  void add(QTextDocument* document) {
    for (const QTextCursor& cursor : open_)
      if (cursor.document() == document) return;
    open_.emplace_back(document);
    open_.back().beginEditBlock();
  }

 private:
  std::vector<QTextCursor> open_;
};

MarkdownTextView::MarkdownTextView(const QString& text,
                                   std::optional<PatchHighlight> patchHighlight, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), patchHighlight_(std::move(patchHighlight)), clock_(clock) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kBlockSpacing);
  setText(text);
}

void MarkdownTextView::setText(const QString& text) {
  if (text == text_) return;
  // Output kept to its last characters loses lines at the front as it grows;
  // only then are the old blocks needed (a copy that the parse would detach).
  // Its head tells such a text from one that grew or changed further on,
  // which the parse below handles in any case.
  const bool grew = QStringView(text).startsWith(QStringView(text_).left(256));
  QList<MarkdownBlock> before;
  if (!grew) before = blocks_;
  const IncrementalParse parse = reparseMarkdownBlocks(text_, blocks_, text);
  text_ = text;
  if (!grew && editProseInPlace(before)) return;
  // previous(i) is the old block at index i, for i from firstChanged on.
  const int base = parse.firstChanged;
  const int previousSize = base + int(parse.replaced.size());
  auto previous = [&](int i) -> const MarkdownBlock& { return parse.replaced[i - base]; };
  int first = base;
  while (first < previousSize && first < blocks_.size() && previous(first) == blocks_[first]) ++first;
  if (first == previousSize && first == blocks_.size()) return;
  // A code block that only grew keeps its card (and its expanded state).
  if (first < previousSize && first < blocks_.size() &&
      previous(first).kind == MarkdownBlock::Kind::codeBlock &&
      blocks_[first].kind == MarkdownBlock::Kind::codeBlock) {
    for (const Section& s : sections_) {
      if (s.code && s.firstBlock == first) {
        auto* card = static_cast<SmartCodeBlock*>(s.widget);
        SmartCodeBlock::Inputs in = card->inputs();
        in.lang = blocks_[first].language;
        in.code = blocks_[first].code;
        card->setInputs(in);
        ++blocksBuilt_;
        break;
      }
    }
    ++first;
  }
  rebuildFrom(first);
}

void MarkdownTextView::setPatchHighlight(std::optional<PatchHighlight> patchHighlight) {
  if (patchHighlight == patchHighlight_) return;
  patchHighlight_ = std::move(patchHighlight);
  for (SmartCodeBlock* card : codeBlocks()) {
    SmartCodeBlock::Inputs in = card->inputs();
    in.patchHighlight = patchHighlight_;
    card->setInputs(in);
  }
}

// Drops what was built for blocks from `index` on and builds them anew.
void MarkdownTextView::rebuildFrom(int index) {
  // The prose cut short and the blocks then written into it are laid out once.
  ProseEditBatch batch;
  while (!sections_.empty()) {
    Section& last = sections_.back();
    if (last.firstBlock >= index) {
      delete last.widget;
      sections_.pop_back();
      continue;
    }
    if (last.firstBlock + last.blockCount > index) {
      if (last.code) {
        // The card's own block is kept; nothing after it belongs to it.
      } else {
        batch.add(static_cast<QTextEdit*>(last.widget)->document());
        truncateProse(last, index - last.firstBlock);
      }
    }
    break;
  }
  std::optional<AppLanguage> lang;  // read once, only when a code block is built
  for (int i = index; i < blocks_.size(); ++i) {
    if (!lang && blocks_[i].kind == MarkdownBlock::Kind::codeBlock) lang = appLanguageCurrent();
    appendBlock(i, lang.value_or(AppLanguage::ru), &batch);
  }
}

void MarkdownTextView::truncateProse(Section& section, int keepBlocks) {
  auto* view = static_cast<QTextEdit*>(section.widget);
  QTextDocument* document = view->document();
  if (keepBlocks <= 0) {
    document->clear();
  } else {
    QTextCursor cursor(document->findBlockByNumber(keepBlocks));
    cursor.movePosition(QTextCursor::PreviousCharacter);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  section.blockCount = keepBlocks;
}

void MarkdownTextView::appendBlock(int index, AppLanguage lang, ProseEditBatch* batch) {
  const MarkdownBlock& block = blocks_[index];
  ++blocksBuilt_;
  if (block.kind == MarkdownBlock::Kind::codeBlock) {
    SmartCodeBlock::Inputs in;
    in.lang = block.language;
    in.code = block.code;
    in.appLang = lang;
    in.patchHighlight = patchHighlight_;
    auto* card = new SmartCodeBlock(in, clock_, this);
    layout_->addWidget(card);
    sections_.push_back({card, true, index, 1});
    return;
  }
  if (sections_.empty() || sections_.back().code) {
    auto* view = new ProseView(this);
    layout_->addWidget(view);
    sections_.push_back({view, false, index, 0});
  }
  Section& prose = sections_.back();
  QTextDocument* document = static_cast<QTextEdit*>(prose.widget)->document();
  if (batch) batch->add(document);
  writeBlock(document, block);
  ++prose.blockCount;
}

// A text without code blocks is one prose document. When the new blocks
// are the old ones with some replaced at the front (and the last one grown
// or more added), only those are rewritten; the rest keep their layout.
bool MarkdownTextView::editProseInPlace(const QList<MarkdownBlock>& before) {
  const QList<MarkdownBlock>& now = blocks_;
  if (before.isEmpty() || now.isEmpty() || sections_.size() != 1 || sections_.front().code ||
      hasCode(before) || hasCode(now))
    return false;
  const int oldCount = int(before.size());
  const int newCount = int(now.size());
  int p = 0;
  while (p < oldCount && p < newCount && sameContent(before[p], now[p])) ++p;
  // The first old block kept (j), its new place (i) and the length of the
  // run kept; the run must reach the old end, or the block before it.
  int keptOld = -1, keptNew = -1, run = 0;
  if (p == oldCount || p == newCount) keptOld = keptNew = p;  // only the end changes
  for (int i = p; i < std::min(p + 2, newCount) && keptOld < 0; ++i) {
    for (int j = p; j < oldCount; ++j) {
      if (!sameContent(before[j], now[i])) continue;
      int length = 1;
      while (j + length < oldCount && i + length < newCount && sameContent(before[j + length], now[i + length]))
        ++length;
      if (j + length >= oldCount - 1) {
        keptOld = j;
        keptNew = i;
        run = length;
        break;
      }
    }
  }
  if (keptOld < 0) return false;
  QTextDocument* document = static_cast<QTextEdit*>(sections_.front().widget)->document();
  // Two edits, each laid out on its own: the layout redoes the range an
  // edit touched, and one edit at both ends would touch everything.
  if (keptOld > p || keptNew > p) {
    // Blocks [p, keptOld) out, new blocks [p, keptNew) in before the kept run.
    ProseEditBatch batch;
    batch.add(document);
    removeBlocks(document, p, keptOld);
    if (keptNew > p) {
      QTextCursor cursor(document->findBlockByNumber(p));
      for (int i = p; i < keptNew; ++i) {
        writeContent(cursor, now[i]);
        cursor.insertBlock();
      }
    }
    // Formats of the blocks written in front and of the first kept one.
    for (int i = p; i <= keptNew; ++i)
      QTextCursor(document->findBlockByNumber(i)).setBlockFormat(blockFormatFor(now[i], i == 0));
  }
  {
    // After the run: the old rest out, the new rest appended.
    ProseEditBatch batch;
    batch.add(document);
    removeBlocks(document, keptNew + run, document->blockCount());
    for (int i = keptNew + run; i < newCount; ++i) writeBlock(document, now[i]);
  }
  sections_.front().blockCount = newCount;
  blocksBuilt_ += (keptNew - p) + (newCount - keptNew - run);
  return true;
}

QList<QWidget*> MarkdownTextView::sectionWidgets() const {
  QList<QWidget*> out;
  for (const Section& s : sections_) out << s.widget;
  return out;
}

QList<SmartCodeBlock*> MarkdownTextView::codeBlocks() const {
  QList<SmartCodeBlock*> out;
  for (const Section& s : sections_)
    if (s.code) out << static_cast<SmartCodeBlock*>(s.widget);
  return out;
}

QString MarkdownTextView::proseText() const {
  QStringList out;
  for (const Section& s : sections_)
    if (!s.code) out << static_cast<QTextEdit*>(s.widget)->toPlainText();
  return out.join(QLatin1Char('\n'));
}

}  // namespace korvantis
