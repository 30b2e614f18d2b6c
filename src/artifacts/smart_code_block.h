#pragma once
// The view of one fenced code block of a reply. It renders nothing for a
// patch block, the diff card of a matching diff artifact, the lines of an
// applied patch, or the code card: a clickable header (language, line count,
// snippet, preview and copy) over line-numbered coloured code that stays
// collapsed to five lines, or rolls the last lines while it streams in.
// A block made to be built when painted (the reply views make theirs so) is
// at first an empty frame as tall as the block is expected to be; its
// widgets are made once it is first painted, or when one of its parts is
// asked for.
#include "base/clock.h"
#include "model/app_language.h"
#include "model/patch_highlight.h"
#include "model/task_artifact.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace korvantis {

class CardFrame;
class DiffCardView;
class ElidedLabel;
class LineNumberedCodeView;
class RollingCodeView;

class SmartCodeBlock : public QWidget {
  Q_OBJECT
 public:
  enum class Rendering { none, diffCard, changesApplied, codeCard };

  struct Inputs {
    QString lang;
    QString code;
    QList<TaskArtifact> artifacts;
    AppLanguage appLang = AppLanguage::ru;
    bool isStreaming = false;
    std::optional<PatchHighlight> patchHighlight;
    bool operator==(const Inputs&) const = default;
  };

  enum class Build { now, whenPainted };

  explicit SmartCodeBlock(Inputs inputs, Clock& clock = Clock::system(),
                          QWidget* parent = nullptr, Build build = Build::now);
  // Updates the block in place (its expanded state stays). A change of the
  // code while streaming drives the live preview.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  Rendering rendering() const { return rendering_; }
  // False while it is still the frame that stands for it.
  bool isBuilt() const { return !pending_; }
  // Makes its widgets now, if not made yet.
  void build();
  bool isPatchBlock() const;
  std::optional<TaskArtifact> matchingDiffArtifact() const;
  static QString collapsedPreview(const QString& text, int maxLines);
  // About how tall the code card of `code` is once built, collapsed or
  // expanded.
  static int expectedCardHeight(const QString& code, bool expanded);

  bool isExpanded() const { return expanded_; }
  void toggleExpanded();

  // Parts of the code card, for the window's own checks and tests; absent
  // in other renderings.
  // in other renderings. Asking for one builds the block.
  QAbstractButton* header() const;
  QToolButton* copyButton() const;
  QToolButton* previewButton() const;
  QString headerText() const;  // language, count and snippet, as shown
  LineNumberedCodeView* numberedView() const;
  RollingCodeView* rollingView() const;
  QWidget* currentBody() const;
  DiffCardView* diffCard() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Rendering nextRendering(std::optional<TaskArtifact>* diff) const;
  // About how tall the block will be once built, at any width.
  int expectedHeight() const;
  void refresh();
  void clearRendering();
  void buildCodeCard();
  void updateCodeCard();
  void buildChangesApplied();
  void handleCodeChange(const QString& code);
  void copyCode() const;
  void showPreview() const;

  Inputs inputs_;
  Clock& clock_;
  bool expanded_ = false;
  bool pending_ = false;  // to be built when painted
  bool buildAsked_ = false;
  Rendering rendering_ = Rendering::none;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  // Code card parts.
  QAbstractButton* header_ = nullptr;
  QLabel* chevron_ = nullptr;
  QLabel* language_ = nullptr;
  QLabel* lineCount_ = nullptr;
  ElidedLabel* snippet_ = nullptr;
  QToolButton* previewButton_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  LineNumberedCodeView* numbered_ = nullptr;
  RollingCodeView* rolling_ = nullptr;
  DiffCardView* diffCard_ = nullptr;
};

}  // namespace korvantis
