#pragma once
// Taking a picture of the screen or of one application's window, for the
// screenshots that the Telegram chat asks for. Core code sees only this
// interface; the desktop's implementation is handed in at start-up. Called
// on the main thread; an implementation does its slow part (encoding the
// picture) elsewhere and resumes the caller when the file is written.
#include <QCoroTask>
#include <QString>

namespace korvantis {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Saves a PNG of the first mapped top-level window whose class
  // (WM_CLASS) contains `owner`, compared without case, to `path`. False
  // when there is no such window or nothing could be saved.
  virtual QCoro::Task<bool> captureWindow(QString owner, QString path) = 0;
  // Saves a PNG of the whole primary screen to `path`; false when it cannot.
  virtual QCoro::Task<bool> captureScreen(QString path) = 0;
};

}  // namespace korvantis
