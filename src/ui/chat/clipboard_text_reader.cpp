#include "clipboard_text_reader.h"

#include "base/background_pool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtConcurrent>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <xcb/xcb.h>

namespace korvantis {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
  return Reply<T>(raw, &std::free);
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
  const auto answer =
      reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
  return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// One request of the ICCCM selection protocol: the CLIPBOARD selection
// converted to UTF8_STRING into a property of a window of its own, read at
// once or, from an owner that sends it in increments (INCR), piece by
// piece.
class SelectionRead {
 public:
  explicit SelectionRead(int timeoutMs) : timeoutMs_(timeoutMs) {}
  ~SelectionRead() {
    if (!c_) return;
    if (window_) xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
  }

  std::optional<QString> run() {
    c_ = xcb_connect(nullptr, nullptr);
    if (!c_ || xcb_connection_has_error(c_)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    if (!screen) return std::nullopt;
    window_ = xcb_generate_id(c_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = atomNamed(c_, "CLIPBOARD");
    const xcb_atom_t utf8 = atomNamed(c_, "UTF8_STRING");
    incr_ = atomNamed(c_, "INCR");
    property_ = atomNamed(c_, "KORVANTIS_PASTE");
    if (!clipboard || !utf8 || !incr_ || !property_) return std::nullopt;
    xcb_convert_selection(c_, window_, clipboard, utf8, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    const Reply<xcb_generic_event_t> notified = waitFor(XCB_SELECTION_NOTIFY);
    if (!notified) return QString();
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get());
    if (notify->property == XCB_NONE) return std::nullopt;
    QByteArray bytes;
    xcb_atom_t type = XCB_NONE;
    if (!readProperty(false, bytes, type)) return QString();
    if (type == incr_) {
      // The owner sends a piece each time the property is deleted, and an
      // empty one last.
      bytes.clear();
      xcb_delete_property(c_, window_, property_);
      xcb_flush(c_);
      for (;;) {
        if (!waitForNewValue()) return QString();
        QByteArray piece;
        if (!readProperty(true, piece, type)) return QString();
        if (piece.isEmpty()) break;
        bytes += piece;
      }
    } else {
      xcb_delete_property(c_, window_, property_);
      xcb_flush(c_);
    }
    // A text that ends in a NUL character is read without it, as Qt does.
    if (bytes.endsWith('\0')) bytes.chop(1);
    return QString::fromUtf8(bytes);
  }

 private:
  // The whole property, in as many reads as its length takes.
  bool readProperty(bool remove, QByteArray& out, xcb_atom_t& type) {
    uint32_t offset = 0;  // in 32-bit units
    for (;;) {
      const auto answer = reply(xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 20), nullptr));
      if (!answer) return false;
      type = answer->type;
      const int length = xcb_get_property_value_length(answer.get());
      out.append(static_cast<const char*>(xcb_get_property_value(answer.get())), length);
      offset += uint32_t(length) / 4;
      if (answer->bytes_after == 0) break;
    }
    if (remove) {
      xcb_delete_property(c_, window_, property_);
      xcb_flush(c_);
    }
    return true;
  }

  bool waitForNewValue() {
    for (;;) {
      const Reply<xcb_generic_event_t> event = waitFor(XCB_PROPERTY_NOTIFY);
      if (!event) return false;
      const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
      if (change->atom == property_ && change->state == XCB_PROPERTY_NEW_VALUE) return true;
    }
  }

  // The next event of the kind for this window; none after the time-out.
  Reply<xcb_generic_event_t> waitFor(uint8_t kind) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
        Reply<xcb_generic_event_t> event = reply(raw);
        if ((event->response_type & 0x7f) == kind) return event;
      }
      if (xcb_connection_has_error(c_)) return reply<xcb_generic_event_t>(nullptr);
      const qint64 left = timeoutMs_ - timer.elapsed();
      if (left <= 0) return reply<xcb_generic_event_t>(nullptr);
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, int(left));
    }
  }

  int timeoutMs_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t incr_ = XCB_NONE;
  xcb_atom_t property_ = XCB_NONE;
};

}  // namespace

bool canReadClipboardTextOffThread() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

QFuture<std::optional<QString>> readClipboardTextOffThread(int timeoutMs) {
  return QtConcurrent::run(&backgroundPool(), [timeoutMs] { return SelectionRead(timeoutMs).run(); });
}

}  // namespace korvantis
