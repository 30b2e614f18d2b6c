#pragma once
// One diff artifact as a dark card: per file a header (name, counts, copy,
// apply, rollback, collapse), the hunks painted as rows, and the status line
// of the last apply or rollback; the raw text when nothing parses.
#include "diff_card_model.h"

#include <QWidget>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace korvantis {

class DiffRowsView;
class FileDialogs;

class DiffCardView : public QWidget {
  Q_OBJECT
 public:
  DiffCardView(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs,
               Clock& clock = Clock::system(), QWidget* parent = nullptr);
  DiffCardView(const TaskArtifact& artifact, AppLanguage lang, FileDialogs& dialogs, Clock& clock,
               DiffBackupStore& store, QWidget* parent = nullptr);
  ~DiffCardView() override;

  DiffCardModel& model() { return *model_; }
  void setArtifact(const TaskArtifact& artifact) { model_->setArtifact(artifact); }

  // The parts of file section `index`, for tests and for the centre view.
  struct Section {
    QWidget* header = nullptr;
    QLabel* filename = nullptr;
    QLabel* plusBadge = nullptr;
    QLabel* minusBadge = nullptr;
    QToolButton* copyButton = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* rollbackButton = nullptr;
    QToolButton* collapseButton = nullptr;
    QWidget* divider = nullptr;
    DiffRowsView* rows = nullptr;
    QWidget* status = nullptr;
    QLabel* statusIcon = nullptr;
    QLabel* statusText = nullptr;
    QToolButton* dismissButton = nullptr;
  };
  const std::vector<Section>& sections() const { return sections_; }
  // The raw fallback (null while there are file sections).
  QWidget* rawFallback() const { return raw_; }
  QLabel* rawText() const { return rawText_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void buildSection(int index, const ParsedDiff& diff);
  void buildRawFallback();
  void updateCopied();
  void updateCollapsed();
  void updateUndo();
  void updateStatus();
  void runApply(int index);
  void runRollback();

  std::unique_ptr<DiffCardModel> model_;
  QWidget* body_ = nullptr;
  QWidget* frame_ = nullptr;
  std::vector<Section> sections_;
  QWidget* raw_ = nullptr;
  QLabel* rawText_ = nullptr;
};

}  // namespace korvantis
