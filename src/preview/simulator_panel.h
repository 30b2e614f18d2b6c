#pragma once
// The iOS Simulator preview of the preview tab. This platform has no
// simulator tools, so the panel shows its title only.
#include "ui/window/placeholder_views.h"

namespace korvantis {

class AppViewModel;
class PreviewManager;

class SimulatorPanel : public PlaceholderView {
  Q_OBJECT
 public:
  SimulatorPanel(AppViewModel& viewModel, PreviewManager& previewManager, QWidget* parent = nullptr);
};

}  // namespace korvantis
