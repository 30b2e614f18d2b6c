// Diagnostics export of the central view model.
#include "orchestration/app_view_model.h"

namespace korvantis {

QCoro::Task<> AppViewModel::exportDiagnostics() { co_return; }

}  // namespace korvantis
