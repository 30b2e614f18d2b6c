#pragma once
// What a store holds on the disk, kept beside the view that shows it, so
// that a change whose save failed is not shown as done. The store's saves
// run in the order they are asked and end in that order. A failed save
// puts the view back to what the disk holds, unless a newer save was asked
// meanwhile: that one, which holds this change too, decides.
#include <QtGlobal>
#include <optional>

namespace korvantis {

template <typename T>
class SavedCopy {
 public:
  // What was read from the disk.
  void setLoaded(T value) {
    saved_ = value;
    asked_ = std::move(value);
  }
  const T& saved() const { return saved_; }
  // Whether `value` is other than what was last asked to be saved.
  bool differs(const T& value) const { return !(value == asked_); }

  // A save of `value` is asked; its ticket.
  quint64 ask(T value) {
    asked_ = std::move(value);
    return ++latest_;
  }
  // The save `ticket` of `value` ended. When it failed and no newer save was
  // asked, the value to show again (what the disk holds); else none.
  std::optional<T> finished(quint64 ticket, const T& value, bool saved) {
    if (saved) {
      saved_ = value;
      return std::nullopt;
    }
    if (ticket != latest_) return std::nullopt;
    asked_ = saved_;
    return saved_;
  }

 private:
  T saved_{};
  T asked_{};
  quint64 latest_ = 0;
};

}  // namespace korvantis
