#include "diff_card_view.h"

#include "artifacts/theme.h"

#include <QVBoxLayout>

namespace korvantis {

DiffCardView::DiffCardView(const TaskArtifact& artifact, AppLanguage, QWidget* parent)
    : CardFrame(paletteColor(0.07, 0.07, 0.11), paletteGray(0.14), 10, parent),
      artifact_(artifact) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);
  layout->addWidget(makePlainLabel(artifact.title, textStyleFont(TextStyle::caption, QFont::DemiBold),
                                   paletteGray(0.88), this));
  auto* body = makePlainLabel(artifact.content, monospacedFont(12), paletteGray(0.8), this);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(body);
}

}  // namespace korvantis
