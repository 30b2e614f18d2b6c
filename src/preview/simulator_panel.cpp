#include "simulator_panel.h"

#include "orchestration/app_view_model.h"

namespace korvantis {

SimulatorPanel::SimulatorPanel(AppViewModel& viewModel, PreviewManager&, QWidget* parent)
    : PlaceholderView(QStringLiteral("SimulatorPanel"),
                      bilingual(viewModel.appLanguage(), QStringLiteral("iOS Simulator"),
                                QStringLiteral("iOS Симулятор")),
                      parent) {}

}  // namespace korvantis
