#pragma once
// The card of one diff artifact. This body only shows the diff text; the
// parsed file sections with apply and rollback replace it.
#include "artifacts/card_widgets.h"
#include "model/app_language.h"
#include "model/task_artifact.h"

namespace korvantis {

class DiffCardView : public CardFrame {
  Q_OBJECT
 public:
  explicit DiffCardView(const TaskArtifact& artifact, AppLanguage lang = AppLanguage::ru,
                        QWidget* parent = nullptr);
  const TaskArtifact& artifact() const { return artifact_; }

 private:
  TaskArtifact artifact_;
};

}  // namespace korvantis
