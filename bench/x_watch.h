#pragma once
// Watches one X display from a connection of its own, on a thread of its own:
//   - every top-level window gets a DAMAGE object as it is created, so the
//     time of each change of its pixels is known (the first one is its first
//     paint); while hashing is on, the window's pixels are read and hashed
//     at each change, to tell when it first looked as it does in the end;
//   - the top-level window mapped last (not a popup) gets a _NET_WM_PING
//     every 10 ms while pinging is on. Qt answers a ping on its GUI thread by
//     sending it back to the root window, to the client that redirects the
//     root window's children, the window manager: this connection is one (a
//     display must have none other), which maps and places windows as they
//     ask and does nothing else. Each ping's delay is what a key press would
//     wait.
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

  explicit XWatch(const QString& display);
  ~XWatch();
  XWatch(const XWatch&) = delete;
  XWatch& operator=(const XWatch&) = delete;

  // False when the display or its DAMAGE extension could not be reached.
  bool ok() const { return ok_; }
  void setPinging(bool on) { pinging_ = on; }
  void setHashing(bool on) { hashing_ = on; }
  // Forgets the pings and changes seen so far.
  void clear();
  QList<Ping> pings() const;
  QList<Damage> damages() const;

 private:
  void run();

  QString display_;
  std::atomic<bool> ok_{false}, started_{false}, stop_{false}, pinging_{false}, hashing_{false};
  mutable QMutex mutex_;
  QList<Ping> pings_;
  QList<Damage> damages_;
  std::thread thread_;
};

}  // namespace korvantis::bench
