#pragma once
// Messages between agents: a bounded history that subscribers read.
#include <QDateTime>
#include <QList>
#include <QString>

namespace korvantis {

struct BusMessage {
  QString fromAgentID;
  QString toAgentID;  // empty: everyone
  QString content;
  QDateTime sentAt;
};

class MessageBus {
 public:
  explicit MessageBus(int historyLimit = 200) : historyLimit_(historyLimit) {}

  int historyLimit() const { return historyLimit_; }
  const QList<BusMessage>& history() const { return history_; }
  // Appends to the history, dropping the oldest beyond the limit.
  void publish(BusMessage message) {
    history_.append(std::move(message));
    while (history_.size() > historyLimit_) history_.removeFirst();
  }

 private:
  int historyLimit_;
  QList<BusMessage> history_;
};

}  // namespace korvantis
