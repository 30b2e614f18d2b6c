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

namespace korvantis {

namespace {

constexpr int kBlockSpacing = 6;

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

// Writes one block at the end of the document (as its first block when the
// document is empty).
void writeBlock(QTextDocument* document, const MarkdownBlock& block) {
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  const bool first = document->isEmpty() && document->blockCount() == 1;
  QTextBlockFormat format;
  format.setTopMargin(first ? 0 : kBlockSpacing);
  const QFont body = textStyleFont(TextStyle::subheadline);
  const QColor prose = withOpacity(Theme::white(), 0.92);
  switch (block.kind) {
    case MarkdownBlock::Kind::heading: {
      format.setTopMargin(format.topMargin() + 4);
      const TextStyle style = block.level == 1   ? TextStyle::headline
                              : block.level == 2 ? TextStyle::subheadline
                                                 : TextStyle::caption;
      first ? cursor.setBlockFormat(format) : cursor.insertBlock(format);
      cursor.insertText(block.text, baseFormat(textStyleFont(style, QFont::Bold), Theme::white()));
      break;
    }
    case MarkdownBlock::Kind::listItem: {
      const QString bullet = QStringLiteral("•  ");
      const int indent = QFontMetrics(body).horizontalAdvance(bullet);
      format.setLeftMargin(indent);
      format.setTextIndent(-indent);
      first ? cursor.setBlockFormat(format) : cursor.insertBlock(format);
      cursor.insertText(bullet, baseFormat(body, Theme::grey()));
      insertInline(cursor, block.segments, baseFormat(body, prose));
      break;
    }
    default:
      first ? cursor.setBlockFormat(format) : cursor.insertBlock(format);
      insertInline(cursor, block.segments, baseFormat(body, prose));
      break;
  }
}

}  // namespace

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
  const IncrementalParse parse = reparseMarkdownBlocks(text_, blocks_, text);
  text_ = text;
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
        truncateProse(last, index - last.firstBlock);
      }
    }
    break;
  }
  std::optional<AppLanguage> lang;  // read once, only when a code block is built
  for (int i = index; i < blocks_.size(); ++i) {
    if (!lang && blocks_[i].kind == MarkdownBlock::Kind::codeBlock) lang = appLanguageCurrent();
    appendBlock(i, lang.value_or(AppLanguage::ru));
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

void MarkdownTextView::appendBlock(int index, AppLanguage lang) {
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
  writeBlock(static_cast<QTextEdit*>(prose.widget)->document(), block);
  ++prose.blockCount;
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
