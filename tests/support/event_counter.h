#pragma once
// Counts the events of one type that reach the objects it watches.
#include <QEvent>
#include <QObject>

namespace korvantis::test {

class EventCounter : public QObject {
 public:
  EventCounter(QEvent::Type type, int* count) : type_(type), count_(count) {}
  EventCounter(QObject* target, QEvent::Type type, int* count) : EventCounter(type, count) { watch(target); }

  void watch(QObject* target) { target->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++*count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int* count_;
};

}  // namespace korvantis::test
