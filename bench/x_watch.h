#pragma once
// Watches one X display from a connection of its own, on a thread of its own:
//   - every top-level window gets a DAMAGE object as it is created, so the
//     time of each change of its pixels is known (the first one is its first
//     paint); while hashing is on, the window's pixels are read and hashed
//     at each change, to tell when it first looked as it does in the end;
//   - the top-level window mapped last (not a popup), or the one named with
//     setTarget, gets a _NET_WM_PING every 10 ms while pinging is on. Qt
//     answers a ping on its GUI thread by sending it back to the root
//     window, to the clients that watch the root window's children. Each
//     ping's delay is what a key press would wait.
// Without a window manager this connection stands in for one (a display
// must have none other): it maps and places windows as they ask and does
// nothing else. Beside a real one (WindowManager, program_harness.h) it only
// watches, and reads the answers from the RECORD extension as the program
// sends them;
// the windows it sees created are then the manager's frames, and the
// program's own window is named with setTarget.
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>
#include <thread>

namespace korvantis::bench {

// Microseconds on the wall clock, the one `date +%s%6N` reads.
qint64 wallMicros();

class XWatch {
 public:
  struct Ping {
    qint64 sentUs = 0, answeredUs = 0;
  };
  struct Damage {
    qint64 us = 0;
    quint32 window = 0;
    quint64 hash = 0;  // 0 when not hashed
  };

  enum class Role { windowManager, observer };
  explicit XWatch(const QString& display, Role role = Role::windowManager);
  ~XWatch();
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;

  // False when the display or its DAMAGE extension could not be reached.
  bool ok() const { return ok_; }
  void setPinging(bool on) { pinging_ = on; }
  void setHashing(bool on) { hashing_ = on; }
  // The window the pings go to from now on (an X window id).
  void setTarget(quint32 window) { namedTarget_ = window; }
  // Forgets the pings and changes seen so far.
  void clear();
  QList<Ping> pings() const;
  QList<Damage> damages() const;

 private:
  void run();
  void recordAnswers(const std::atomic<bool>& stop);
  void answered(uint32_t sequence, qint64 at);

  QString display_;
  Role role_;
  std::atomic<quint32> namedTarget_{0};
  std::atomic<bool> ok_{false}, started_{false}, stop_{false}, pinging_{false}, hashing_{false};
  mutable QMutex mutex_;
  QHash<uint32_t, qint64> sent_;  // the pings' times, by sequence
  QList<Ping> pings_;
  QList<Damage> damages_;
  std::thread thread_;
};

// Waits until a window manager has taken the display (the root window names
// its check window); false after the time-out.
bool waitForWindowManager(const QString& display, int timeoutMs);

}  // namespace korvantis::bench
