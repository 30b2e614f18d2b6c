#pragma once
// One artifact in the artifact centre: its kind's symbol, the title, a badge
// naming the kind, a copy button, and the content cut to twelve lines.
#include "artifacts/card_widgets.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

class QLabel;
class QToolButton;

namespace korvantis {

class ArtifactCard : public CardFrame {
  Q_OBJECT
 public:
  static constexpr int kShownLines = 12;

  explicit ArtifactCard(const TaskArtifact& artifact, QWidget* parent = nullptr);

  static QColor kindColor(ArtifactKind kind);
  static QString kindIcon(ArtifactKind kind);
  static QString kindLabel(ArtifactKind kind, AppLanguage lang);

  const TaskArtifact& artifact() const { return artifact_; }
  void copyContent() const;

  QString badgeText() const;
  QString shownContent() const;
  QToolButton* copyButton() const { return copyButton_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshLanguage();

  TaskArtifact artifact_;
  QLabel* badge_;
  QLabel* content_;
  QToolButton* copyButton_;
};

}  // namespace korvantis
