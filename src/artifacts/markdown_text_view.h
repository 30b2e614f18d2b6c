#pragma once
// A reply text in the small Markdown subset: prose runs are laid out as
// plain-text documents (never parsed as rich text), code blocks are code
// block cards. A text that grows by appending re-parses and rebuilds only
// from its last block on; prose that also loses lines at the front is
// edited at both ends.
// Inside a scroll area, only the sections in sight, and a screen's height
// around them, have widgets: the rest is a gap above them and a gap below,
// as tall as those sections were when last shown, or are estimated to be.
// A reply of thousands of sections is then a few dozen widgets, however
// it arrives, and sections get widgets as they are scrolled towards.
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "model/app_language.h"
#include "model/patch_highlight.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QAbstractScrollArea;
class QTextDocument;
class QTextEdit;
class QVBoxLayout;

namespace korvantis {

class ProseEditBatch;
class ProseView;
class SectionBatch;
class SmartCodeBlock;

// The prose documents laid out at a time, across every Markdown view of the
// program: a laid-out document costs many times its text, so once their
// characters pass the budget, the documents written or painted least
// recently, and not on screen, are parked (emptied, their height kept)
// until they are painted again. Main thread only.
class ProseResidency {
 public:
  static ProseResidency& instance();
  qsizetype budget() const { return budget_; }
  void setBudget(qsizetype characters) { budget_ = characters; }
  // Characters of the documents laid out now, and documents parked so far.
  qsizetype characters() const { return characters_; }
  int parks() const { return parks_; }

  // A view's document was written or painted.
  void touch(ProseView* view, qsizetype characters);
  void forget(ProseView* view);
  // Parks documents until the budget holds again.
  void trim();

 private:
  struct Entry {
    ProseView* view;
    qsizetype characters;
  };
  std::list<Entry> views_;  // least recently used first
  std::unordered_map<ProseView*, std::list<Entry>::iterator> where_;
  qsizetype characters_ = 0;
  qsizetype budget_ = 256 * 1024;
  int parks_ = 0;
};

class MarkdownTextView : public QWidget {
  Q_OBJECT
 public:
  explicit MarkdownTextView(const QString& text = QString(),
                            std::optional<PatchHighlight> patchHighlight = std::nullopt,
                            Clock& clock = Clock::system(), QWidget* parent = nullptr);
  // A text made ready ahead (prepareMarkdown, on a worker).
  MarkdownTextView(PreparedMarkdown prepared, Clock& clock, QWidget* parent = nullptr);
  // A long text's blocks go on a worker.
  ~MarkdownTextView() override;

  // Points between two blocks: a line of prose is at least its line
  // spacing and this high.
  static constexpr int kBlockSpacing = 6;

  // A nonzero `stamp` equal to the one given with the last text promises
  // that `text` goes on from that one (its owner only appended to it): it is
  // then taken without comparing the two. 0 promises nothing. A text given
  // with a stamp may grow where it came from, so the view never holds it as
  // given (the next piece appended to a shared text copies it whole); one
  // given without may be held so, when it stands still.
  void setText(const QString& text, quint64 stamp = 0);
  // A text made ready ahead, taken as it is.
  void setPrepared(PreparedMarkdown prepared);
  // The text last given (a long piece may still be on its way into the
  // sections).
  QString text() const;
  // Characters added at once from which the piece is parsed on a worker
  // thread (and shown once parsed).
  static constexpr qsizetype kParseAheadCharacters = 16 * 1024;
  void setPatchHighlight(std::optional<PatchHighlight> patchHighlight);

  // About how tall a view of that text is at that width, before it shows it.
  static qint64 estimatedHeight(const PreparedMarkdown& prepared, int width);

  static QList<MarkdownBlock> parseBlocks(const QString& text) { return parseMarkdownBlocks(text); }
  static QList<InlineSegment> parseInline(const QString& line) { return parseMarkdownInline(line); }

  const QList<MarkdownBlock>& blocks() const { return blocks_; }
  // The widgets of the sections that have one now, in order: prose
  // documents and code block cards.
  QList<QWidget*> sectionWidgets() const;
  QList<SmartCodeBlock*> codeBlocks() const;
  // Sections in all, with a widget or not.
  int sectionCount() const { return int(sections_.size()); }
  // The plain text of every prose section, joined by line feeds.
  QString proseText() const;
  // Blocks laid out since creation (each block of each rebuild counts).
  int blocksBuilt() const { return blocksBuilt_; }
  // Prose sections not laid out now: parked (out of sight, emptied until
  // painted), or without a widget.
  int parkedSections() const;
  // Placed by the view that shows it (the chat's list) instead of by its
  // scroll area: told what band of its text is in sight (in pixels from
  // the top of its text; the band may lie outside it), it has widgets for
  // the sections in and around that band only, and is as tall as they are.
  // The sections above them take windowStart() pixels of the text, those
  // below hiddenBelow(): its host places it that far down its text. A text
  // far taller than a widget may be is shown so. Once given a band, the
  // view follows no scroll area any more.
  void setSight(qint64 top, qint64 bottom);
  bool isHosted() const { return sight_.has_value(); }
  qint64 windowStart() const { return windowStart_; }
  qint64 hiddenBelow() const { return hiddenBelow_; }
  // The section `y` pixels below the text's top and how far into it that
  // is; and where a section begins now (each section as tall as known: as
  // shown, as last shown, or as estimated). A host keeps its place in the
  // text by section, so that a new view of the text shows the same place.
  std::pair<int, qint64> sectionAt(qint64 y);
  qint64 sectionTop(int section);
  // A place found in the text (`length` characters from `from`, in the
  // text last given) is marked where its section shows it; a negative
  // `from` marks nothing.
  void setMark(qsizetype from, qsizetype length);
  // Where the mark lies, in pixels from the top of the text: its line once
  // its section is laid out, else about where in its section it falls. -1
  // without a mark, or before the blocks holding it are in.
  qint64 markTop();
  // The marked characters as shown (none while its section is not laid out).
  QString markedText() const;
 Q_SIGNALS:
  // The mark was marked in its section's document, which places it
  // exactly (before, markTop() was about where it falls).
  void markShown();

 public:
  // Writes its parked prose documents now, as their first paint would, so
  // that a view about to be shown is laid out at its real height in that
  // paint rather than at its estimate (and again after).
  void layOutProse();

 private:
  struct Section {
    QWidget* widget = nullptr;
    bool code = false;
    int firstBlock = 0;
    int blockCount = 0;
    qsizetype characters = 0;  // of its blocks' text (prose)
    // Without a widget: how tall it was when its widget went (-1: never
    // shown), at `heightWidth`; and its estimate at `estimateWidth`.
    int height = -1;
    int heightWidth = 0;
    int estimate = -1;
    int estimateWidth = 0;
    bool expanded = false;  // a code card the user expanded
  };
  friend class ProseView;
  friend class SectionGap;
  // The section a prose view shows, if it shows one.
  const Section* sectionOf(const ProseView* view) const;
  // Writes a parked prose section's blocks into its document again.
  void refill(ProseView* view);
  void applyText(const QString& text, bool goesOn = false);
  void applyPrepared(PreparedMarkdown prepared);
  void applyParse(const IncrementalParse& parse, bool extension);
  void parseAhead();
  void takeParsedBlocks(IncrementalParse parse);
  void dropParseAhead();
  static void freeLater(QList<MarkdownBlock> blocks);
  qsizetype blockCharacters(int first, int count) const;
  // About how tall a prose section not yet laid out is at that width.
  int estimatedHeight(const ProseView* view, int width) const;
  int estimatedHeight(const Section& section, int width) const;
  // How tall a section is taken to be at that width: its widget's height,
  // or what it was when last shown, or its estimate.
  int sectionHeight(Section& section, int width);
  // Its blocks changed: what was known of its height is known no more.
  static void forgetHeight(Section& section);
  void rebuildFrom(int index);
  // The scroll area that shows this view, if any.
  QAbstractScrollArea* scrollArea() const;
  // Gives widgets to the sections in sight (and a screen's height around
  // them) and takes them from the others.
  void placeSections(SectionBatch* batch = nullptr);
  void placeLater();
  QWidget* makeSectionWidget(int k, AppLanguage lang, SectionBatch* batch);
  void dropSectionWidget(Section& section, SectionBatch* batch);
  bool remapSections(int first, const std::function<const MarkdownBlock&(int)>& old);
  void appendBlock(int index, ProseEditBatch* batch);
  bool editProseInPlace(const QList<MarkdownBlock>& before);
  void truncateProse(Section& section, int keepBlocks);
  // The block and section that hold the mark (-1, -1: none).
  std::pair<int, int> markPlace() const;
  // Marks the mark in the view if it shows the mark's section, else
  // nothing.
  void applyMark(ProseView* view);

  QString text_;
  quint64 stamp_ = 0;  // given with text_ (see setText)
  // A long piece parsed on a worker (its first parsingApplied_ characters
  // taken into text_ with their blocks, parsed_ from parsedTaken_ on still
  // to take), and what came after it since.
  QString parsing_;
  qsizetype parsingApplied_ = 0;
  QList<MarkdownBlock> parsed_;
  int parsedTaken_ = 0;
  QString pendingTail_;
  quint64 parseGeneration_ = 0;  // a parse of another generation is not taken
  // Characters of a parsed piece taken in a turn of the event loop.
  static constexpr qsizetype kTakeCharacters = 256 * 1024;
  std::optional<PatchHighlight> patchHighlight_;
  Clock& clock_;
  QList<MarkdownBlock> blocks_;
  std::vector<Section> sections_;
  QVBoxLayout* layout_;
  QWidget* gapAbove_;
  QWidget* gapBelow_;
  QPointer<QAbstractScrollArea> watched_;  // whose scrolling moves the sections in sight
  bool placing_ = false;
  bool placePending_ = false;
  // Placed by its host: the band in sight, and the text above and below
  // the sections with widgets.
  std::optional<std::pair<qint64, qint64>> sight_;
  qint64 windowStart_ = 0;
  qint64 hiddenBelow_ = 0;
  int blocksBuilt_ = 0;
  struct Mark {
    qsizetype from = 0;
    qsizetype length = 0;
  };
  std::optional<Mark> mark_;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace korvantis
