#include "markdown_text_view.h"

#include "base/after_future.h"
#include "base/background_pool.h"
#include "base/dispose.h"

#include "artifacts/card_widgets.h"
#include "artifacts/smart_code_block.h"
#include "artifacts/text_styles.h"
#include "artifacts/theme.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QStringMatcher>
#include <QTextLayout>
#include <QThreadPool>
#include <QtConcurrent>
#include <QTimer>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <deque>

namespace korvantis {

namespace {

constexpr int kBlockSpacing = MarkdownTextView::kBlockSpacing;
const QString kBullet = QStringLiteral("•  ");

// What stands before a list item's text: its number, or the bullet.
QString itemMarker(const MarkdownBlock& block) {
  return block.marker.isEmpty() ? kBullet : block.marker + QStringLiteral("  ");
}

QTextCharFormat baseFormat(const QFont& font, const QColor& color) {
  QTextCharFormat f;
  f.setFont(font);
  f.setForeground(color);
  return f;
}

// A block of the parse is one block of its prose document, which every
// in-place edit counts on (block n of the document is block n of the
// section). A line holds no line feed, but a carriage return or a paragraph
// separator in it would end a block of the document as a line feed does:
// those break the line inside its block instead, as a line separator does,
// which shows the same. The two characters the document keeps for its
// frames, which it would take as block ends too, are no text: they show as
// the replacement character.
QString withinBlock(const QString& text) {
  const auto endsBlock = [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1;
  };
  if (std::none_of(text.cbegin(), text.cend(), endsBlock)) return text;
  QString out = text;
  for (QChar& c : out)
    if (endsBlock(c)) c = c.unicode() >= 0xFDD0 ? QChar(QChar::ReplacementCharacter) : QChar(QChar::LineSeparator);
  return out;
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
    cursor.insertText(withinBlock(s.text), f);
  }
}

QTextBlockFormat blockFormatFor(const MarkdownBlock& block, bool first) {
  QTextBlockFormat format;
  format.setTopMargin(first ? 0 : kBlockSpacing);
  if (block.kind == MarkdownBlock::Kind::heading) {
    format.setTopMargin(format.topMargin() + 4);
  } else if (block.kind == MarkdownBlock::Kind::listItem) {
    const int indent = QFontMetrics(textStyleFont(TextStyle::subheadline)).horizontalAdvance(itemMarker(block));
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
      cursor.insertText(withinBlock(block.text), baseFormat(textStyleFont(style, QFont::Bold), Theme::white()));
      break;
    }
    case MarkdownBlock::Kind::listItem:
      cursor.insertText(itemMarker(block), baseFormat(body, Theme::grey()));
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
  return a.kind == b.kind && a.level == b.level && a.text == b.text && a.marker == b.marker &&
         a.language == b.language && a.code == b.code && a.segments == b.segments;
}

// Whether some of the widget lies inside each of its ancestors in a shown
// window: a cheaper question than its visible region, which also takes off
// what covers it.
bool onScreen(const QWidget* widget) {
  if (!widget->isVisible()) return false;
  QRect r = widget->rect();
  for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    r.translate(w->pos());
    r &= w->parentWidget()->rect();
    if (r.isEmpty()) return false;
  }
  return true;
}

// A height known at one width, taken to another: prose wraps at about the
// ratio of the widths more or less often. Kept as it is where either width
// is not known (0 or less) or the two are the same.
int scaledHeight(int height, int fromWidth, int toWidth) {
  if (fromWidth <= 0 || toWidth <= 0 || fromWidth == toWidth) return height;
  return std::max(1, int(std::lround(double(height) * fromWidth / toWidth)));
}

bool hasCode(const QList<MarkdownBlock>& blocks) {
  return std::any_of(blocks.cbegin(), blocks.cend(),
                     [](const MarkdownBlock& b) { return b.kind == MarkdownBlock::Kind::codeBlock; });
}

}  // namespace

// A read-only, selectable document as tall as its text. Its document is
// written and laid out when it is first painted; until then it is as tall
// as its text is estimated to be at its width. Out of sight it may be parked
// again: its document emptied (the text stays with the view's blocks) and
// its height kept, scaled when its width changes, until it is painted. While
// parked, edits of its blocks only change what it will write.
class ProseView : public QTextEdit {
 public:
  ProseView(MarkdownTextView* owner, QWidget* parent) : QTextEdit(parent), owner_(owner) {
    setUpReadOnlyText(this, true);
    // The blocks keep their shaped glyphs after layout, so that a paint
    // draws them as laid out instead of shaping the lines again (colour
    // emoji cost a decoded image each time they are shaped). Set as blocks
    // are written, before the layout that follows the edit.
    QTextDocument* doc = document();
    connect(doc, &QTextDocument::contentsChange, this, [doc](int from, int, int added) {
      const int end = from + added;
      for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= end; b = b.next())
        if (QTextLayout* layout = b.layout(); layout && !layout->cacheEnabled()) layout->setCacheEnabled(true);
    });
    // The layout reports a size only when it differs from the last one it
    // reported, parked or not: that size is kept, so that a document
    // written again at the size it last had (one line after the one line
    // of the empty document, say) still gives the view its height.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) {
              laidOut_ = size;
              followDocument();
            });
    setFixedHeight(1);
  }
  ~ProseView() override { ProseResidency::instance().forget(this); }

  bool isParked() const { return parked_; }
  // The index of the section it shows in its owner's sections; -1 while it
  // shows none (made and not given its blocks yet, or taken out).
  int section() const { return section_; }
  void setSection(int index) { section_ = index; }
  // Whether its height is its text's, laid out or estimated.
  bool hasHeight() const { return !parked_ || written_; }
  // Writes the document, when parked.
  void unpark() {
    if (parked_) owner_->refill(this);
  }
  // Writes `count` blocks of `source` from `first` on into the parked
  // document.
  void unparkFrom(const QList<MarkdownBlock>& source, int first, int count) {
    if (!parked_) return;
    parked_ = false;
    written_ = true;
    {
      QTextCursor batch(document());
      batch.beginEditBlock();
      for (int i = first; i < first + count && i < source.size(); ++i) writeBlock(document(), source[i]);
      batch.endEditBlock();
    }
    owner_->applyMark(this);
    // Its height was an estimate while parked; the layout may have nothing
    // new to report for the written document.
    followDocument();
    touched();
  }
  void touched() { ProseResidency::instance().touch(this, document()->characterCount()); }
  // Given other blocks: emptied, to be written again by its owner at once
  // when on screen, or else when it is painted.
  void reassign() {
    if (parked_) return;
    if (onScreen(this)) {
      document()->clear();
      return;
    }
    ProseResidency::instance().forget(this);
    park();
  }
  // As tall as its (new) blocks are estimated to be, while parked.
  void reestimate() {
    if (!parked_) return;
    // One never given a width yet is estimated by its first resize.
    written_ = sized_;
    if (written_) setFixedHeight(owner_->estimatedHeight(this, viewport()->width()));
  }
  void park() {
    if (parked_) return;
    parked_ = true;
    document()->clear();
  }
  // As tall as its document was last laid out, when written.
  void followDocument() {
    if (parked_) return;
    const int h = std::max(int(std::ceil(laidOut_.height())), 1);
    if (h == height()) return;
    // Written while being painted: the new height waits for the paint to
    // end, and is then the height of the document as it is by then.
    if (painting_)
      QMetaObject::invokeMethod(this, [this] { followDocument(); }, Qt::QueuedConnection);
    else
      setFixedHeight(h);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    painting_ = true;
    if (parked_) {
      unpark();
      ProseResidency::instance().trim();
    } else {
      touched();
    }
    QTextEdit::paintEvent(event);
    painting_ = false;
  }
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    const int width = event->size().width();
    const int oldWidth = event->oldSize().width();
    if (width > 0) sized_ = true;
    if (!parked_ || width == oldWidth || width <= 0) return;
    if (!written_) {
      // Its first width on screen: as tall as its text would be at that
      // width, until it is painted and laid out.
      written_ = true;
      setFixedHeight(owner_->estimatedHeight(this, viewport()->width()));
    } else if (oldWidth > 0) {
      // Out of sight at another width: scaled to it; the paint that brings
      // it back lays it out.
      setFixedHeight(scaledHeight(height(), oldWidth, width));
    }
  }

 private:
  MarkdownTextView* owner_;
  int section_ = -1;
  bool parked_ = true;
  bool written_ = false;  // or its height estimated
  bool sized_ = false;    // given a width at least once
  bool painting_ = false;
  QSizeF laidOut_;  // the size the document's layout reported last
};

// Stands for the sections above or below those that have widgets. Painted,
// some of it is in sight: its owner then gives those sections widgets.
class SectionGap : public QWidget {
 public:
  explicit SectionGap(MarkdownTextView* owner) : QWidget(owner), owner_(owner) { setFixedHeight(0); }

 protected:
  void paintEvent(QPaintEvent*) override { owner_->placeLater(); }

 private:
  MarkdownTextView* owner_;
};

ProseResidency& ProseResidency::instance() {
  static ProseResidency residency;
  return residency;
}

void ProseResidency::touch(ProseView* view, qsizetype characters) {
  forget(view);
  views_.push_back({view, characters});
  where_.emplace(view, std::prev(views_.end()));
  characters_ += characters;
}

void ProseResidency::forget(ProseView* view) {
  const auto found = where_.find(view);
  if (found == where_.end()) return;
  characters_ -= found->second->characters;
  views_.erase(found->second);
  where_.erase(found);
}

void ProseResidency::trim() {
  // Least recently written or painted first; what is on screen stays.
  for (auto it = views_.begin(); characters_ > budget_ && it != views_.end();) {
    ProseView* view = it->view;
    if (onScreen(view)) {
      ++it;
      continue;
    }
    characters_ -= it->characters;
    where_.erase(view);
    it = views_.erase(it);
    view->park();
    ++parks_;
  }
}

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

// Sections made while it is open are shown at once with the layout off, and
// the layout runs once when it closes: shown one by one on later turns, each
// would lay every section out again, and the views around it.
class SectionBatch {
 public:
  SectionBatch(QWidget* owner, QLayout* layout) : owner_(owner), layout_(layout), enabled_(layout->isEnabled()) {
    layout_->setEnabled(false);
  }
  SectionBatch(const SectionBatch&) = delete;
  SectionBatch& operator=(const SectionBatch&) = delete;
  ~SectionBatch() {
    layout_->setEnabled(enabled_);
    if (!added_) return;
    layout_->invalidate();
    if (owner_->isVisible()) layout_->activate();
  }
  // The layout has more to do than it had (a widget out, a gap changed).
  void changed() { added_ = true; }
  void added(QWidget* section) {
    added_ = true;
    if (!owner_->isVisible()) return;
    // At the width the layout will give it, so that its first width is the
    // one it is shown at.
    section->resize(owner_->width(), section->height());
    section->show();
  }
  // Sections taken out, to be given other blocks before new ones are made.
  std::deque<ProseView*> spareProse;
  std::deque<SmartCodeBlock*> spareCards;
  // Prose given its blocks in the batch (taken from the spares, or made and
  // shown before it had any): as tall as those blocks once they are known.
  std::vector<ProseView*> reused;

 private:
  QWidget* owner_;
  QLayout* layout_;
  bool enabled_;
  bool added_ = false;
};

MarkdownTextView::MarkdownTextView(const QString& text,
                                   std::optional<PatchHighlight> patchHighlight, Clock& clock,
                                   QWidget* parent)
    : QWidget(parent), patchHighlight_(std::move(patchHighlight)), clock_(clock) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kBlockSpacing);
  gapAbove_ = new SectionGap(this);
  gapBelow_ = new SectionGap(this);
  gapAbove_->hide();
  gapBelow_->hide();
  layout_->addWidget(gapAbove_);
  layout_->addWidget(gapBelow_);
  // Whole at once: nothing reads a view before it is made.
  applyText(text);
  placeSections();
}

MarkdownTextView::MarkdownTextView(PreparedMarkdown prepared, Clock& clock, QWidget* parent)
    : MarkdownTextView(QString(), std::nullopt, clock, parent) {
  applyPrepared(std::move(prepared));
}

MarkdownTextView::~MarkdownTextView() {
  // Hundreds of thousands of blocks in a long reply: freeing them here held
  // the window's thread where a view over it went away.
  freeLater(std::exchange(blocks_, {}));
  freeLater(std::exchange(parsed_, {}));
}

void MarkdownTextView::setText(const QString& text, quint64 stamp) {
  // Comparing the texts costs as much as the text is long, at every piece
  // of a long reply: its owner may promise instead that it only grew.
  const QStringView parsing = QStringView(parsing_).sliced(parsingApplied_);
  const qsizetype unparsed = parsing.size() + pendingTail_.size();
  const bool promised = stamp != 0 && stamp == stamp_ && text.size() >= text_.size() + unparsed;
  stamp_ = stamp;
  if (unparsed > 0) {
    // A long piece is being parsed: a text that goes on from it waits for
    // that parse, and is parsed after it.
    if (text.size() >= text_.size() + unparsed &&
        (promised || (text.startsWith(text_) && QStringView(text).sliced(text_.size()).startsWith(parsing) &&
                      QStringView(text).sliced(text_.size() + parsing.size()).startsWith(pendingTail_)))) {
      pendingTail_.append(QStringView(text).sliced(text_.size() + unparsed));
      return;
    }
    dropParseAhead();
  }
  if (promised && text.size() == text_.size()) return;  // the same text, as promised
  if (text == text_) {
    // The same text: held as its owner holds it again while it stands
    // still, so that comparing it with the owner's costs nothing. Not a
    // marked text, which may grow: held by both, the next piece appended to
    // either would copy it whole.
    if (stamp == 0) text_ = text;
    return;
  }
  if (text.size() - text_.size() > kParseAheadCharacters && !blocks_.isEmpty() &&
      (promised || text.startsWith(text_))) {
    // A long piece added at once (a fast agent's output drained in a
    // step) is parsed on a worker thread, so that the window goes on
    // answering meanwhile, and shown once parsed. The piece is copied:
    // held, the text would be copied whole where it grows at its next piece.
    pendingTail_ = QStringView(text).sliced(text_.size()).toString();
    parseAhead();
    return;
  }
  applyText(text, promised);
  // Sections may have come, gone or changed height: the gaps follow.
  placeSections();
  // Documents written now may push others out of the budget.
  ProseResidency::instance().trim();
}

namespace {

// The blocks of a grown text from the line of its last block on (parsing
// from there gives the same tail: every block starts on a line where the
// parser holds nothing open).
QList<MarkdownBlock> parseGrownTail(const QString& head, const QString& piece, int firstLine, qsizetype firstOffset) {
  return parseMarkdownBlocks(head + piece, firstLine, firstOffset);
}

}  // namespace

void MarkdownTextView::parseAhead() {
  parsing_ = std::exchange(pendingTail_, QString());
  parsingApplied_ = 0;
  const MarkdownBlock& last = blocks_.last();
  QFuture<QList<MarkdownBlock>> parsed =
      QtConcurrent::run(&backgroundPool(), &parseGrownTail, text_.mid(last.sourceOffset), parsing_, last.sourceLine, last.sourceOffset);
  // The blocks are taken out of the future, not copied: a copy held there
  // would make the first change of ours copy them all.
  afterFuture(parsed, this, [this, generation = ++parseGeneration_](QFuture<QList<MarkdownBlock>> done) {
    if (generation != parseGeneration_) return;
    QList<MarkdownBlock> tail = done.takeResult();
    // The blocks from the last one's line on make way for the new tail.
    const int lastLine = blocks_.last().sourceLine;
    int firstKept = int(blocks_.size()) - 1;
    while (firstKept > 0 && blocks_[firstKept - 1].sourceLine == lastLine) --firstKept;
    IncrementalParse parse;
    parse.firstChanged = firstKept;
    parse.replaced = blocks_.mid(firstKept);
    blocks_.resize(firstKept);
    parsed_ = std::move(tail);
    parsedTaken_ = 0;
    takeParsedBlocks(std::move(parse));
  });
}

// The blocks parsed ahead are taken a part at a time, each with its text,
// a turn of the event loop apart: a piece of megabytes is tens of thousands
// of blocks, and its text as long again to copy.
void MarkdownTextView::takeParsedBlocks(IncrementalParse parse) {
  // Blocks up to about kTakeCharacters of text, never parting blocks of one
  // source line (a code block and the prose after its closing fence).
  const qsizetype limit = text_.size() + kTakeCharacters;
  int end = parsedTaken_;
  while (end < parsed_.size() && (end == parsedTaken_ || parsed_[end].sourceOffset < limit)) ++end;
  while (end < parsed_.size() && parsed_[end].sourceLine == parsed_[end - 1].sourceLine) ++end;
  // Their text reaches to where the next block begins, or the piece's end.
  const qsizetype textEnd =
      end < parsed_.size()
          ? std::clamp(parsed_[end].sourceOffset - text_.size() + parsingApplied_, parsingApplied_, parsing_.size())
          : parsing_.size();
  text_.append(QStringView(parsing_).sliced(parsingApplied_, textEnd - parsingApplied_));
  parsingApplied_ = textEnd;
  for (int i = parsedTaken_; i < end; ++i) blocks_.append(std::move(parsed_[i]));
  parsedTaken_ = end;
  applyParse(parse, true);
  placeSections();
  ProseResidency::instance().trim();
  if (parsedTaken_ < parsed_.size()) {
    QTimer::singleShot(0, this, [this, generation = parseGeneration_] {
      if (generation != parseGeneration_) return;
      IncrementalParse next;
      next.firstChanged = int(blocks_.size());
      takeParsedBlocks(std::move(next));
    });
    return;
  }
  parsed_.clear();
  parsing_.clear();
  parsingApplied_ = 0;
  // What came meanwhile: parsed here when short, else ahead again.
  if (pendingTail_.size() > kParseAheadCharacters) {
    parseAhead();
  } else if (!pendingTail_.isEmpty()) {
    text_.append(std::exchange(pendingTail_, QString()));
    applyParse(reparseMarkdownBlocks(QString(), blocks_, text_, true), true);
    placeSections();
    ProseResidency::instance().trim();
  }
}

void MarkdownTextView::dropParseAhead() {
  ++parseGeneration_;
  parsing_.clear();
  parsingApplied_ = 0;
  parsed_.clear();
  parsedTaken_ = 0;
  pendingTail_.clear();
}

QString MarkdownTextView::text() const {
  if (parsing_.size() == parsingApplied_ && pendingTail_.isEmpty()) return text_;
  QString whole = text_;
  whole.append(QStringView(parsing_).sliced(parsingApplied_));
  whole.append(pendingTail_);
  return whole;
}

void MarkdownTextView::setPrepared(PreparedMarkdown prepared) {
  dropParseAhead();
  stamp_ = 0;
  applyPrepared(std::move(prepared));
}

// A text made ready on a worker: its blocks and sections are taken as they
// are, and the widgets shown so far are handed to the new sections in
// order, so that only the sections near sight are written, whatever the
// text's length.
void MarkdownTextView::applyPrepared(PreparedMarkdown prepared) {
  SectionBatch batch(this, layout_);
  for (Section& section : sections_) {
    if (!section.widget) continue;
    if (section.code) {
      batch.spareCards.push_back(static_cast<SmartCodeBlock*>(section.widget));
    } else {
      auto* view = static_cast<ProseView*>(section.widget);
      view->setSection(-1);
      batch.spareProse.push_back(view);
    }
  }
  QList<MarkdownBlock> replaced = std::exchange(blocks_, std::move(prepared.blocks));
  text_ = std::move(prepared.text);
  sections_.clear();
  sections_.reserve(prepared.sections.size());
  for (const MarkdownSection& cut : prepared.sections) {
    Section section;
    section.code = cut.code;
    section.firstBlock = cut.firstBlock;
    section.blockCount = cut.blockCount;
    section.characters = cut.characters;
    sections_.push_back(section);
  }
  blocksBuilt_ += int(blocks_.size());
  placeSections(&batch);
  ProseResidency::instance().trim();
  freeLater(std::move(replaced));
}

void MarkdownTextView::applyText(const QString& text, bool goesOn) {
  const bool extension = goesOn || text.startsWith(text_);
  // A finished reply may have been made ready ahead, off the main thread;
  // so may a long message that a view is made for.
  if (!extension || text_.isEmpty())
    if (std::optional<PreparedMarkdown> ahead = takePreparedMarkdown(text)) return applyPrepared(std::move(*ahead));
  // Output kept to its last characters loses lines at the front as it grows;
  // only then are the old blocks needed (a copy that the parse would detach).
  // Its head tells such a text from one that grew or changed further on,
  // which the parse below handles in any case.
  const bool grew = QStringView(text).startsWith(QStringView(text_).left(256));
  QList<MarkdownBlock> before;
  if (!grew) before = blocks_;
  IncrementalParse parse = reparseMarkdownBlocks(text_, blocks_, text, extension);
  // The view keeps a copy of its own, lengthened by what was added (also
  // when it held nothing yet): a text still growing where it came from (a
  // reply streaming into the chat) is then never shared with the view, and
  // each piece added there costs the piece rather than a copy of the whole
  // text. A text that does not go on from the last one is held as given (a
  // copy would cost as much as its source's own copy, should it grow again).
  if (extension) text_.append(QStringView(text).sliced(text_.size()));
  else text_ = text;
  if (grew || !editProseInPlace(before)) applyParse(parse, extension);
  freeLater(std::move(parse.replaced));
  freeLater(std::move(before));
}

// The blocks of a long text that was replaced are freed on a worker: tens
// of thousands of them take a while.
void MarkdownTextView::freeLater(QList<MarkdownBlock> blocks) {
  if (blocks.size() > 4096) disposeOffThread(std::move(blocks));
}

void MarkdownTextView::applyParse(const IncrementalParse& parse, bool extension) {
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
    for (Section& s : sections_) {
      if (s.code && s.firstBlock == first) {
        forgetHeight(s);
        if (auto* card = static_cast<SmartCodeBlock*>(s.widget)) {
          SmartCodeBlock::Inputs in = card->inputs();
          in.lang = blocks_[first].language;
          in.code = blocks_[first].code;
          card->setInputs(in);
        }
        ++blocksBuilt_;
        break;
      }
    }
    ++first;
  }
  if (!extension && first < previousSize && remapSections(first, [&](int i) -> const MarkdownBlock& {
        return i < base ? blocks_[i] : previous(i);
      }))
    return;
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

// A text edited all along (lines joined, say) with the same code blocks in
// the same order: every section keeps its widget. Prose whose blocks changed
// is written again, or only told its new blocks while parked; the rest is
// renumbered. False (nothing done) when the sections do not pair up.
bool MarkdownTextView::remapSections(int first, const std::function<const MarkdownBlock&(int)>& old) {
  // The new sections, as appendBlock would cut them.
  const std::vector<MarkdownSection> wanted = cutMarkdownSections(blocks_);
  if (wanted.size() != sections_.size()) return false;
  for (size_t k = 0; k < wanted.size(); ++k) {
    const Section& was = sections_[k];
    if (wanted[k].code != was.code) return false;
    if (was.code && !sameContent(old(was.firstBlock), blocks_[wanted[k].firstBlock])) return false;
  }
  for (size_t k = 0; k < wanted.size(); ++k) {
    Section& section = sections_[k];
    const MarkdownSection& now = wanted[k];
    // The leading blocks it keeps as they are.
    int kept = 0;
    while (kept < section.blockCount && kept < now.blockCount) {
      const int o = section.firstBlock + kept;
      if (o >= first && !sameContent(old(o), blocks_[now.firstBlock + kept])) break;
      ++kept;
    }
    const bool same = kept == section.blockCount && kept == now.blockCount;
    const int oldCount = section.blockCount;
    section.firstBlock = now.firstBlock;
    section.blockCount = now.blockCount;
    section.characters = now.characters;
    if (same || section.code) continue;
    forgetHeight(section);
    auto* view = static_cast<ProseView*>(section.widget);
    if (!view || view->isParked()) {
      blocksBuilt_ += now.blockCount;
      continue;  // written with its new blocks when painted
    }
    if (!onScreen(view)) {
      // Out of sight: parked, and so written when it is painted again,
      // instead of laid out now (a long reply edited all along would lay
      // out every section it kept).
      blocksBuilt_ += now.blockCount;
      ProseResidency::instance().forget(view);
      view->park();
      continue;
    }
    QTextDocument* document = view->document();
    ProseEditBatch batch;
    batch.add(document);
    // Only the blocks from the first changed one on are written again (a
    // reply whose last lines are joined keeps the layout of the rest).
    if (document->blockCount() != oldCount) kept = 0;
    if (kept == 0) {
      document->clear();
    } else if (kept < document->blockCount()) {
      QTextCursor cursor(document->findBlockByNumber(kept));
      cursor.movePosition(QTextCursor::PreviousCharacter);
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
    }
    for (int j = now.firstBlock + kept; j < now.firstBlock + now.blockCount; ++j) writeBlock(document, blocks_[j]);
    blocksBuilt_ += now.blockCount - kept;
    view->touched();
  }
  return true;
}

// Builds the blocks from `index` on anew. The sections that showed them are
// given the new blocks in order where they can be (prose always, a code card
// showing the same code or not built yet), so that a text changed near its
// start does not make every widget again.
void MarkdownTextView::rebuildFrom(int index) {
  // The sections are laid out once, after their documents (closed first).
  SectionBatch sections(this, layout_);
  // The prose cut short and the blocks then written into it are laid out once.
  ProseEditBatch batch;
  while (!sections_.empty()) {
    Section& last = sections_.back();
    if (last.firstBlock >= index) {
      if (!last.widget) {
        // Nothing to give back.
      } else if (last.code) {
        sections.spareCards.push_front(static_cast<SmartCodeBlock*>(last.widget));
      } else {
        auto* view = static_cast<ProseView*>(last.widget);
        view->setSection(-1);
        sections.spareProse.push_front(view);
      }
      sections_.pop_back();
      continue;
    }
    if (last.firstBlock + last.blockCount > index) {
      if (last.code) {
        // The card's own block is kept; nothing after it belongs to it.
      } else if (auto* view = static_cast<ProseView*>(last.widget); !view || view->isParked()) {
        // Nothing written: the blocks before `index` are the same in the old
        // and the new parse, and the rest is not its own any more.
        // Out of sight, it keeps its height as it grows again (appendBlock).
        last.blockCount = index - last.firstBlock;
        last.characters = blockCharacters(last.firstBlock, last.blockCount);
      } else {
        batch.add(view->document());
        truncateProse(last, index - last.firstBlock);
        forgetHeight(last);
        view->touched();
      }
    }
    break;
  }
  for (int i = index; i < blocks_.size(); ++i) appendBlock(i, &batch);
  placeSections(&sections);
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
  section.characters = blockCharacters(section.firstBlock, keepBlocks);
}

void MarkdownTextView::appendBlock(int index, ProseEditBatch* batch) {
  const MarkdownBlock& block = blocks_[index];
  ++blocksBuilt_;
  if (block.kind == MarkdownBlock::Kind::codeBlock) {
    sections_.push_back({nullptr, true, index, 1});
    return;
  }
  // A long run of prose is cut into documents of a bounded size, so that
  // what is on screen lays out a part of it only.
  if (sections_.empty() || sections_.back().code || sections_.back().characters > kProseSectionCharacters)
    sections_.push_back({nullptr, false, index, 0});
  Section& prose = sections_.back();
  ++prose.blockCount;
  prose.characters += blockCharacters(index, 1);
  // Out of sight, a section that grows keeps the height it was taken to
  // have until it comes near sight: a reply streaming below what is shown
  // would otherwise make the bubble taller, and so repainted, at every
  // piece.
  if (prose.widget) forgetHeight(prose);
  auto* view = static_cast<ProseView*>(prose.widget);
  if (!view || view->isParked()) return;  // written with the rest when it is shown
  QTextDocument* document = view->document();
  if (batch) batch->add(document);
  writeBlock(document, block);
  view->touched();
}

QAbstractScrollArea* MarkdownTextView::scrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

void MarkdownTextView::forgetHeight(Section& section) {
  section.height = -1;
  section.estimate = -1;
}

int MarkdownTextView::sectionHeight(Section& section, int width) {
  if (QWidget* w = section.widget) {
    // A card's height as laid out (its size hint would lay it out again).
    if (section.code) return std::max(w->height(), w->minimumHeight());
    // A prose view's height is fixed, once it has one.
    if (static_cast<ProseView*>(w)->hasHeight()) return w->minimumHeight();
  }
  if (section.height >= 0)
    return section.code ? section.height : scaledHeight(section.height, section.heightWidth, width);
  if (section.estimate < 0 || section.estimateWidth != width) {
    section.estimate = section.code ? SmartCodeBlock::expectedCardHeight(blocks_[section.firstBlock].code, section.expanded)
                                    : estimatedHeight(section, width);
    section.estimateWidth = width;
  }
  return section.estimate;
}

void MarkdownTextView::placeLater() {
  if (placePending_) return;
  placePending_ = true;
  QMetaObject::invokeMethod(
      this, [this] {
        if (placePending_) placeSections();
      },
      Qt::QueuedConnection);
}

void MarkdownTextView::placeSections(SectionBatch* batch) {
  if (placing_) return placeLater();
  placing_ = true;
  placePending_ = false;
  // A view placed by its host watches no scroll area.
  const bool hosted = sight_.has_value();
  QAbstractScrollArea* area = hosted ? nullptr : scrollArea();
  if (area != watched_) {
    if (watched_) {
      disconnect(watched_->verticalScrollBar(), nullptr, this, nullptr);
      watched_->viewport()->removeEventFilter(this);
    }
    watched_ = area;
    if (area) {
      // Scrolled: the sections come into sight now, before the paint.
      connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSections(); });
      connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MarkdownTextView::placeLater);
      area->viewport()->installEventFilter(this);
    }
  }
  std::optional<SectionBatch> own;
  if (!batch) batch = &own.emplace(this, layout_);

  const int n = int(sections_.size());
  const int width = this->width() > 0 ? this->width() : area ? area->viewport()->width() : 0;
  const bool windowed = hosted || area;
  // Where each section starts: y[k], and y[n] past the last spacing. (Not
  // needed outside a scroll area, where every section has its widget.)
  std::vector<qint64> y(size_t(n) + 1, 0);
  if (windowed)
    for (int k = 0; k < n; ++k) y[k + 1] = y[k] + sectionHeight(sections_[k], width) + kBlockSpacing;
  int lo = 0, hi = n;
  if (windowed) {
    qint64 top = 0, bottom = 0, screen = 200;
    if (hosted) {
      std::tie(top, bottom) = *sight_;
      screen = std::max<qint64>(bottom - top, 200);
    } else {
      QWidget* viewport = area->viewport();
      screen = std::max(viewport->height(), 200);
      // The band in sight, in this view's coordinates. A view not shown
      // yet is taken to show its end: where a reply grows, and where the
      // chat shows it first.
      top = y[n] - screen, bottom = y[n];
      if (isVisible() && viewport->isVisible()) {
        top = mapFrom(viewport, QPoint(0, 0)).y();
        bottom = top + viewport->height();
      }
    }
    // The sections that lie in [from, to).
    const auto within = [&](qint64 from, qint64 to) {
      const int a = int(std::upper_bound(y.begin() + 1, y.end(), from + kBlockSpacing) - y.begin()) - 1;
      const int z = int(std::lower_bound(y.begin(), y.begin() + n, to) - y.begin());
      return std::pair{std::clamp(a, 0, n), std::clamp(std::max(a, z), 0, n)};
    };
    std::tie(lo, hi) = within(top - screen, bottom + screen);
    // Widgets a little further off are kept, so that scrolling to and fro
    // does not make them again and again.
    const auto [keepLo, keepHi] = within(top - 2 * screen, bottom + 2 * screen);
    int a = n, z = 0;
    for (int k = keepLo; k < keepHi; ++k) {
      if (!sections_[k].widget) continue;
      a = std::min(a, k);
      z = k + 1;
    }
    if (a < z) {
      if (lo >= hi) lo = a, hi = z;
      else lo = std::min(lo, a), hi = std::max(hi, z);
    }
  }
  for (int k = 0; k < n; ++k)
    if (sections_[k].widget && (k < lo || k >= hi)) dropSectionWidget(sections_[k], batch);
  std::optional<AppLanguage> lang;  // read once, only when a code card is made
  for (int k = lo; k < hi; ++k) {
    QWidget* widget = sections_[k].widget;
    if (!widget) {
      if (!lang && sections_[k].code) lang = appLanguageCurrent();
      widget = makeSectionWidget(k, lang.value_or(AppLanguage::ru), batch);
    }
    const int at = 1 + (k - lo);
    if (QLayoutItem* item = layout_->itemAt(at); item && item->widget() == widget) continue;
    layout_->removeWidget(widget);
    layout_->insertWidget(at, widget);
  }
  // What was not given a section goes (a layout turned off misses a deletion).
  const auto discard = [&](QWidget* spare) {
    layout_->removeWidget(spare);
    spare->hide();
    spare->deleteLater();
    batch->changed();
  };
  for (QWidget* spare : batch->spareProse) discard(spare);
  for (QWidget* spare : batch->spareCards) discard(spare);
  batch->spareProse.clear();
  batch->spareCards.clear();
  for (ProseView* view : batch->reused) view->reestimate();
  batch->reused.clear();
  const auto setGap = [&](QWidget* gap, qint64 height) {
    const int h = int(std::clamp<qint64>(height, 0, QWIDGETSIZE_MAX));
    if (gap->isVisibleTo(this) == (h > 0) && gap->minimumHeight() == h) return;
    gap->setFixedHeight(h);
    gap->setVisible(h > 0);
    batch->changed();
  };
  if (hosted) {
    // The host places this view where its first section with a widget
    // begins: the sections around take no room in it.
    setGap(gapAbove_, 0);
    setGap(gapBelow_, 0);
    const qint64 total = n > 0 ? y[n] - kBlockSpacing : 0;
    const qint64 start = lo < hi ? y[lo] : std::min(y[lo], total);
    const qint64 below = lo < hi ? y[n] - y[hi] : total - start;
    if (start != windowStart_ || below != hiddenBelow_) {
      windowStart_ = start;
      hiddenBelow_ = below;
      batch->changed();
      updateGeometry();
    }
  } else {
    setGap(gapAbove_, lo > 0 ? y[lo] - kBlockSpacing : 0);
    setGap(gapBelow_, hi < n ? y[n] - y[hi] - kBlockSpacing : 0);
  }
  placing_ = false;
}

std::pair<int, qint64> MarkdownTextView::sectionAt(qint64 y) {
  const int n = int(sections_.size());
  qint64 top = 0;
  for (int k = 0; k < n; ++k) {
    const qint64 next = top + sectionHeight(sections_[k], width()) + kBlockSpacing;
    if (y < next || k == n - 1) return {k, y - top};
    top = next;
  }
  return {-1, y};
}

qint64 MarkdownTextView::sectionTop(int section) {
  qint64 top = 0;
  for (int k = 0; k < section && k < int(sections_.size()); ++k)
    top += sectionHeight(sections_[k], width()) + kBlockSpacing;
  return top;
}

void MarkdownTextView::setSight(qint64 top, qint64 bottom) {
  const std::pair<qint64, qint64> band{top, bottom};
  if (sight_ == band) return;
  sight_ = band;
  placeSections();
}

QWidget* MarkdownTextView::makeSectionWidget(int k, AppLanguage lang, SectionBatch* batch) {
  Section& section = sections_[k];
  if (section.code) {
    const MarkdownBlock& block = blocks_[section.firstBlock];
    SmartCodeBlock::Inputs in;
    in.lang = block.language;
    in.code = block.code;
    in.appLang = lang;
    in.patchHighlight = patchHighlight_;
    SmartCodeBlock* card = nullptr;
    if (!batch->spareCards.empty()) {
      SmartCodeBlock* spare = batch->spareCards.front();
      const bool same = spare->inputs().lang == in.lang && spare->inputs().code == in.code;
      if (same || (!spare->isBuilt() && !spare->isExpanded())) {
        batch->spareCards.pop_front();
        card = spare;
        SmartCodeBlock::Inputs kept = card->inputs();
        kept.lang = in.lang;
        kept.code = in.code;
        kept.appLang = in.appLang;
        kept.patchHighlight = in.patchHighlight;
        card->setInputs(kept);
      }
    }
    if (!card) {
      card = new SmartCodeBlock(in, clock_, this, SmartCodeBlock::Build::whenPainted);
      if (section.expanded) card->toggleExpanded();
      batch->added(card);
    }
    section.widget = card;
    return card;
  }
  ProseView* view = nullptr;
  if (!batch->spareProse.empty()) {
    view = batch->spareProse.front();
    batch->spareProse.pop_front();
    view->reassign();
  } else {
    view = new ProseView(this, this);
    batch->added(view);
  }
  batch->reused.push_back(view);
  section.widget = view;
  view->setSection(k);
  if (!view->isParked()) {
    // In sight: written now, as it was before it was given these blocks.
    QTextDocument* document = view->document();
    QTextCursor edit(document);
    edit.beginEditBlock();
    for (int i = section.firstBlock; i < section.firstBlock + section.blockCount; ++i) writeBlock(document, blocks_[i]);
    edit.endEditBlock();
    view->touched();
    applyMark(view);
  }
  return view;
}

void MarkdownTextView::dropSectionWidget(Section& section, SectionBatch* batch) {
  QWidget* widget = section.widget;
  section.widget = nullptr;
  if (widget->width() > 0) {
    section.height = widget->height();
    section.heightWidth = widget->width();
  }
  layout_->removeWidget(widget);
  batch->changed();
  if (section.code) {
    auto* card = static_cast<SmartCodeBlock*>(widget);
    section.expanded = card->isExpanded();
    batch->spareCards.push_back(card);
  } else {
    auto* view = static_cast<ProseView*>(widget);
    view->setSection(-1);
    batch->spareProse.push_back(view);
  }
}

bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event) {
  if (watched_ && watched == watched_->viewport() && event->type() == QEvent::Resize) placeLater();
  return QWidget::eventFilter(watched, event);
}

void MarkdownTextView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeLater();
}

void MarkdownTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) placeLater();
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
  auto* view = static_cast<ProseView*>(sections_.front().widget);
  forgetHeight(sections_.front());
  if (!view || view->isParked()) {
    // Nothing written yet: it writes the new blocks when it is shown.
    sections_.front().blockCount = newCount;
    sections_.front().characters = blockCharacters(0, newCount);
    return true;
  }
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
  sections_.front().characters = blockCharacters(0, newCount);
  blocksBuilt_ += (keptNew - p) + (newCount - keptNew - run);
  view->touched();
  return true;
}

QList<QWidget*> MarkdownTextView::sectionWidgets() const {
  QList<QWidget*> out;
  for (const Section& s : sections_)
    if (s.widget) out << s.widget;
  return out;
}

QList<SmartCodeBlock*> MarkdownTextView::codeBlocks() const {
  QList<SmartCodeBlock*> out;
  for (const Section& s : sections_)
    if (s.code && s.widget) out << static_cast<SmartCodeBlock*>(s.widget);
  return out;
}

QString MarkdownTextView::proseText() const {
  QStringList out;
  for (const Section& s : sections_) {
    if (s.code) continue;
    if (auto* view = static_cast<ProseView*>(s.widget)) {
      view->unpark();
      out << view->toPlainText();
      continue;
    }
    QTextDocument document;
    for (int i = s.firstBlock; i < s.firstBlock + s.blockCount; ++i) writeBlock(&document, blocks_[i]);
    out << document.toPlainText();
  }
  return out.join(QLatin1Char('\n'));
}

int MarkdownTextView::parkedSections() const {
  return int(std::count_if(sections_.cbegin(), sections_.cend(), [](const Section& s) {
    return !s.code && (!s.widget || static_cast<ProseView*>(s.widget)->isParked());
  }));
}

void MarkdownTextView::layOutProse() {
  for (const Section& s : sections_) {
    if (s.code || !s.widget) continue;
    auto* prose = static_cast<ProseView*>(s.widget);
    prose->unpark();
    // Laid out to its end now (else at its paint), which gives its height.
    prose->document()->documentLayout()->documentSize();
  }
}

qsizetype MarkdownTextView::blockCharacters(int first, int count) const {
  qsizetype n = 0;
  for (int i = first; i < first + count && i < blocks_.size(); ++i) n += markdownBlockCharacters(blocks_[i]);
  return n;
}

const MarkdownTextView::Section* MarkdownTextView::sectionOf(const ProseView* view) const {
  // Sections are only added and taken at the end, so a section keeps its
  // index while it has a widget: a view is told it when given the
  // section's blocks and -1 when taken out.
  const int k = view->section();
  const bool shows = k >= 0 && k < int(sections_.size()) && sections_[size_t(k)].widget == view;
  Q_ASSERT(k < 0 || shows);
  return shows ? &sections_[size_t(k)] : nullptr;
}

int MarkdownTextView::estimatedHeight(const ProseView* view, int width) const {
  const Section* s = sectionOf(view);
  if (!s) return 1;
  // As tall as it was when last shown, if it was.
  if (s->height >= 0 && s->heightWidth > 0) return scaledHeight(s->height, s->heightWidth, width);
  return estimatedHeight(*s, width);
}

namespace {

// About how tall blocks [first, first + count) are as one prose document at
// that width.
int proseEstimate(const QList<MarkdownBlock>& blocks, int first, int count, int width) {
  // The prose font's measures, read once (a font's metrics are made anew
  // each time they are asked for, and a long reply has thousands of
  // sections to estimate).
  static const auto [averageCharWidth, lineSpacing] = [] {
    const QFontMetricsF metrics(textStyleFont(TextStyle::subheadline));
    return std::pair{metrics.averageCharWidth(), metrics.lineSpacing()};
  }();
  const double perLine = std::max(1.0, width / averageCharWidth);
  double height = 0;
  for (int i = first; i < first + count && i < blocks.size(); ++i) {
    const qsizetype characters = markdownBlockCharacters(blocks[i]);
    height += std::max(1.0, std::ceil(characters / perLine)) * lineSpacing;
    if (i > first) height += kBlockSpacing;
    if (blocks[i].kind == MarkdownBlock::Kind::heading) height += 4 + lineSpacing / 3;
  }
  return std::max(1, int(std::ceil(height)));
}

}  // namespace

int MarkdownTextView::estimatedHeight(const Section& s, int width) const {
  return proseEstimate(blocks_, s.firstBlock, s.blockCount, width);
}

qint64 MarkdownTextView::estimatedHeight(const PreparedMarkdown& prepared, int width) {
  qint64 height = 0;
  for (const MarkdownSection& s : prepared.sections) {
    height += s.code ? SmartCodeBlock::expectedCardHeight(prepared.blocks[s.firstBlock].code, false)
                     : proseEstimate(prepared.blocks, s.firstBlock, s.blockCount, width);
    height += kBlockSpacing;
  }
  return prepared.sections.empty() ? 0 : height - kBlockSpacing;
}

void MarkdownTextView::setMark(qsizetype from, qsizetype length) {
  if (from < 0) mark_.reset();
  else mark_ = Mark{from, length};
  for (const Section& s : sections_)
    if (!s.code && s.widget) applyMark(static_cast<ProseView*>(s.widget));
}

std::pair<int, int> MarkdownTextView::markPlace() const {
  if (!mark_ || blocks_.isEmpty() || sections_.empty()) return {-1, -1};
  const auto block = std::upper_bound(blocks_.cbegin(), blocks_.cend(), mark_->from,
                                      [](qsizetype at, const MarkdownBlock& b) { return at < b.sourceOffset; });
  const int b = std::max(0, int(block - blocks_.cbegin()) - 1);
  const auto section = std::upper_bound(sections_.cbegin(), sections_.cend(), b,
                                        [](int index, const Section& s) { return index < s.firstBlock; });
  const int k = std::max(0, int(section - sections_.cbegin()) - 1);
  if (b >= sections_[size_t(k)].firstBlock + sections_[size_t(k)].blockCount) return {-1, -1};
  return {b, k};
}

namespace {

// Where the mark's characters begin in its block of a prose document: the
// block shows the line without its Markdown signs, so the mark is the
// occurrence of its characters that is as many in as it is in the line
// (or the last one there is).
qsizetype markInBlock(const QString& line, const QString& marked, qsizetype before, const QString& shown) {
  const QStringMatcher matcher(marked, Qt::CaseInsensitive);
  qsizetype ordinal = 0;
  const QStringView ahead = QStringView(line).left(before);
  for (qsizetype p = matcher.indexIn(ahead); p >= 0; p = matcher.indexIn(ahead, p + std::max<qsizetype>(1, marked.size())))
    ++ordinal;
  qsizetype found = -1;
  for (qsizetype p = matcher.indexIn(shown); p >= 0; p = matcher.indexIn(shown, p + std::max<qsizetype>(1, marked.size()))) {
    found = p;
    if (ordinal-- == 0) break;
  }
  return found;
}

}  // namespace

void MarkdownTextView::applyMark(ProseView* view) {
  const auto [b, k] = markPlace();
  const Section* shown = sectionOf(view);
  if (!shown || view->isParked() || k < 0 || shown != &sections_[size_t(k)]) {
    if (!view->extraSelections().isEmpty()) view->setExtraSelections({});
    return;
  }
  QTextDocument* document = view->document();
  const QTextBlock block = document->findBlockByNumber(b - shown->firstBlock);
  if (!block.isValid()) return;
  const qsizetype lineStart = blocks_[b].sourceOffset;
  const QString marked = text_.mid(mark_->from, mark_->length);
  const qsizetype at = markInBlock(text_.mid(lineStart, mark_->from - lineStart + mark_->length), marked,
                                   mark_->from - lineStart, block.text());
  QTextEdit::ExtraSelection selection;
  selection.cursor = QTextCursor(document);
  selection.cursor.setPosition(block.position() + int(std::max<qsizetype>(0, at)));
  if (at >= 0) selection.cursor.setPosition(block.position() + int(at + marked.size()), QTextCursor::KeepAnchor);
  else selection.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  selection.format.setBackground(withOpacity(Theme::cyan(), 0.45));
  view->setExtraSelections({selection});
  Q_EMIT markShown();
}

qint64 MarkdownTextView::markTop() {
  const auto [b, k] = markPlace();
  const int width = this->width();
  if (k < 0 || width <= 0) return -1;
  qint64 y = 0;
  for (int j = 0; j < k; ++j) y += sectionHeight(sections_[size_t(j)], width) + kBlockSpacing;
  Section& section = sections_[size_t(k)];
  if (!section.code && section.widget && !static_cast<ProseView*>(section.widget)->isParked()) {
    auto* view = static_cast<ProseView*>(section.widget);
    const QList<QTextEdit::ExtraSelection> marks = view->extraSelections();
    if (!marks.isEmpty()) {
      const QTextCursor& at = marks.first().cursor;
      const QTextBlock block = at.block();
      const QRectF box = view->document()->documentLayout()->blockBoundingRect(block);
      qreal line = 0;
      if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0)
        line = layout->lineForTextPosition(at.selectionStart() - block.position()).y();
      return y + view->viewport()->y() + qint64(box.top() + line);
    }
  }
  // About where in its section: by its share of the section's characters.
  const qsizetype start = blocks_[section.firstBlock].sourceOffset;
  const int next = section.firstBlock + section.blockCount;
  const qsizetype end = next < blocks_.size() ? blocks_[next].sourceOffset : text_.size();
  const double share = end > start ? std::clamp(double(mark_->from - start) / double(end - start), 0.0, 1.0) : 0.0;
  return y + qint64(share * sectionHeight(section, width));
}

QString MarkdownTextView::markedText() const {
  const auto [b, k] = markPlace();
  if (k < 0) return QString();
  const Section& section = sections_[size_t(k)];
  if (section.code || !section.widget) return QString();
  const QList<QTextEdit::ExtraSelection> marks = static_cast<ProseView*>(section.widget)->extraSelections();
  return marks.isEmpty() ? QString() : marks.first().cursor.selectedText();
}

void MarkdownTextView::refill(ProseView* view) {
  if (const Section* s = sectionOf(view)) view->unparkFrom(blocks_, s->firstBlock, s->blockCount);
}

}  // namespace korvantis
