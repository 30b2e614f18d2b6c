#pragma once
// A reply text in the small Markdown subset: prose runs are laid out as
// plain-text documents (never parsed as rich text), code blocks are code
// block cards. A text that grows by appending re-parses and rebuilds only
// from its last block on; prose that also loses lines at the front is
// edited at both ends.
#include "artifacts/markdown_blocks.h"
#include "base/clock.h"
#include "model/app_language.h"
#include "model/patch_highlight.h"

#include <QWidget>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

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

  // Points between two blocks: a line of prose is at least its line
  // spacing and this high.
  static constexpr int kBlockSpacing = 6;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setPatchHighlight(std::optional<PatchHighlight> patchHighlight);

  static QList<MarkdownBlock> parseBlocks(const QString& text) { return parseMarkdownBlocks(text); }
  static QList<InlineSegment> parseInline(const QString& line) { return parseMarkdownInline(line); }

  const QList<MarkdownBlock>& blocks() const { return blocks_; }
  // The widgets in order: prose documents and code block cards.
  QList<QWidget*> sectionWidgets() const;
  QList<SmartCodeBlock*> codeBlocks() const;
  // The plain text of every prose document, joined by line feeds.
  QString proseText() const;
  // Blocks laid out since creation (each block of each rebuild counts).
  int blocksBuilt() const { return blocksBuilt_; }
  // Prose documents parked now (out of sight, emptied until painted).
  int parkedSections() const;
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
  };
  friend class ProseView;
  // Writes a parked prose section's blocks into its document again.
  void refill(ProseView* view);
  void applyText(const QString& text);
  qsizetype blockCharacters(int first, int count) const;
  // About how tall a prose section not yet laid out is at that width.
  int estimatedHeight(const ProseView* view, int width) const;
  void rebuildFrom(int index);
  bool remapSections(int first, const std::function<const MarkdownBlock&(int)>& old);
  void appendBlock(int index, AppLanguage lang, ProseEditBatch* batch = nullptr, SectionBatch* sections = nullptr);
  bool editProseInPlace(const QList<MarkdownBlock>& before);
  void truncateProse(Section& section, int keepBlocks);

  QString text_;
  std::optional<PatchHighlight> patchHighlight_;
  Clock& clock_;
  QList<MarkdownBlock> blocks_;
  std::vector<Section> sections_;
  QVBoxLayout* layout_;
  int blocksBuilt_ = 0;
};

}  // namespace korvantis
