#pragma once
// Opens the Simulator application after a boot. The default opener hands an
// existing path to the desktop; a path that does not exist opens nothing.
#include <QString>
#include <memory>

namespace korvantis {

class SimulatorAppOpener {
 public:
  virtual ~SimulatorAppOpener() = default;
  virtual void open(const QString& applicationPath) = 0;
};

std::shared_ptr<SimulatorAppOpener> makeDefaultSimulatorAppOpener();

}  // namespace korvantis
