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
#include <optional>
#include <vector>

class QTextEdit;
class QVBoxLayout;

namespace korvantis {

class ProseEditBatch;
class SmartCodeBlock;

class MarkdownTextView : public QWidget {
  Q_OBJECT
 public:
  explicit MarkdownTextView(const QString& text = QString(),
                            std::optional<PatchHighlight> patchHighlight = std::nullopt,
                            Clock& clock = Clock::system(), QWidget* parent = nullptr);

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

 private:
  struct Section {
    QWidget* widget = nullptr;
    bool code = false;
    int firstBlock = 0;
    int blockCount = 0;
  };
  void rebuildFrom(int index);
  void appendBlock(int index, AppLanguage lang, ProseEditBatch* batch = nullptr);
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
