#pragma once
// The simulator preview's device service. This platform has no simulator
// tools, so it reports them as unavailable.
#include <QObject>

namespace korvantis {

class SimulatorService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isXcodeAvailable READ isXcodeAvailable NOTIFY isXcodeAvailableChanged)
 public:
  explicit SimulatorService(QObject* parent = nullptr) : QObject(parent) {}

  bool isXcodeAvailable() const { return isXcodeAvailable_; }
  void setXcodeAvailable(bool on) {
    if (isXcodeAvailable_ == on) return;
    isXcodeAvailable_ = on;
    Q_EMIT isXcodeAvailableChanged();
  }

 Q_SIGNALS:
  void isXcodeAvailableChanged();

 private:
  bool isXcodeAvailable_ = false;
};

}  // namespace korvantis
