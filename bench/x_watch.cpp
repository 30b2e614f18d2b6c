/*
 * Records when a program on an X display answers pings and repaints. A background thread sends
 * _NET_WM_PING messages to a target window, matches the answers to the send times by sequence
 * number, and logs damage to top-level windows with an optional pixel hash. In the window manager
 * role the thread also maps and places windows and receives the answers itself; in the observer
 * role a second thread picks them up through RECORD. Send times, pings and damages are shared
 * between threads under one mutex, and the accessors return copies.
 */
#include "x_watch.h"

#include <QHash>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/record.h>
#include <xcb/xcb.h>

namespace korvantis::bench {

qint64 wallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// FNV-1a over the window's pixels; 0 when they cannot be read (unmapped).
quint64 pixelHash(xcb_connection_t* c, xcb_window_t window, uint16_t width, uint16_t height) {
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
  if (!image) return 0;
  const uint8_t* data = xcb_get_image_data(image);
  const int length = xcb_get_image_data_length(image);
  quint64 hash = 1469598103934665603ull;
  for (int i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  std::free(image);
  // 0 is kept for an unreadable window, so a real hash of 0 is moved to 1.
  return hash ? hash : 1;
}

}  // namespace

XWatch::XWatch(const QString& display, Role role) : display_(display), role_(role) {
  // The wait below ends once run() has set itself up or given up, so after construction ok_ is
  // settled and, on success, newly created windows are seen.
  thread_ = std::thread([this] { run(); });
  while (!started_) QThread::msleep(1);
}

XWatch::~XWatch() {
  stop_ = true;
  thread_.join();
}

// Called from the thread of run() or from the RECORD reader, depending on the role. Answers with
// an unknown sequence are dropped; the send time stays in the table, so a repeated answer adds
// another entry.
void XWatch::answered(uint32_t sequence, qint64 at) {
  QMutexLocker lock(&mutex_);
  const auto sent = sent_.constFind(sequence);
  if (sent != sent_.constEnd()) pings_.append({*sent, at});
}

// Beside a window manager the answers to the pings go to it alone (the
// server gives an event sent to the root window's redirect client to that
// client only): they are read as the program sends them, from the RECORD
// extension, which shows every client's SendEvent requests.
void XWatch::recordAnswers(const std::atomic<bool>& stop) {
  xcb_connection_t* control = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  xcb_connection_t* data = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  const xcb_query_extension_reply_t* record =
      xcb_connection_has_error(control) ? nullptr : xcb_get_extension_data(control, &xcb_record_id);
  if (!record || !record->present || xcb_connection_has_error(data)) {
    std::fprintf(stderr, "xwatch: the RECORD extension is not there; the pings are not answered to this watch\n");
    xcb_disconnect(control);
    xcb_disconnect(data);
    return;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(control)).data->root;
  const xcb_atom_t protocols = internAtom(control, "WM_PROTOCOLS");
  const xcb_atom_t ping = internAtom(control, "_NET_WM_PING");
  const xcb_record_context_t context = xcb_generate_id(control);
  xcb_record_range_t range{};
  range.core_requests.first = XCB_SEND_EVENT;
  range.core_requests.last = XCB_SEND_EVENT;
  const xcb_record_client_spec_t everyone = XCB_RECORD_CS_ALL_CLIENTS;
  // Waiting for the check makes the server process the creation before the other connection names
  // the context; requests on two connections have no order between them otherwise.
  std::free(xcb_request_check(control, xcb_record_create_context_checked(control, context, 0, 1, 1, &everyone, &range)));
  // The data connection waits on the recorded requests; the control one
  // ends the recording when the watch stops.
  std::thread reader([&] {
    // One request brings a stream of replies under the same cookie, until end of data or a null
    // reply when the connection fails.
    const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data, context);
    while (xcb_record_enable_context_reply_t* reply = xcb_record_enable_context_reply(data, cookie, nullptr)) {
      const qint64 now = wallMicros();
      const bool end = reply->category == 5;  // end of data
      if (reply->category == 1) {  // from a client: its requests, one after the other
        const uint8_t* bytes = xcb_record_enable_context_data(reply);
        const int length = xcb_record_enable_context_data_length(reply);
        for (int at = 0; at + 4 <= length;) {
          uint16_t words = 0;
          // Bytes 2 and 3 of an X request hold its length in four-byte words: a SendEvent has 11,
          // which makes 44 bytes.
          std::memcpy(&words, bytes + at + 2, 2);
          const int size = words * 4;
          // A length of 0 would keep `at` in place forever; a request cut off by the end of the
          // data is not read either.
          if (size < 4 || at + size > length) break;
          // SendEvent: destination at 4, the 32-byte event from 12 on.
          if (bytes[at] == XCB_SEND_EVENT && size >= 44) {
            xcb_client_message_event_t event;
            std::memcpy(&event, bytes + at + 12, sizeof event);
            uint32_t destination = 0;
            std::memcpy(&destination, bytes + at + 4, 4);
            if (destination == root && (event.response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                event.type == protocols && event.data.data32[0] == ping)
              answered(event.data.data32[1], now);
          }
          at += size;
        }
      }
      std::free(reply);
      if (end) break;
    }
  });
  while (!stop) QThread::msleep(20);
  // Disabling the context makes the server send end of data, which ends the reader's loop. It has
  // to be flushed before the join, or the join would wait on a request still in the buffer.
  xcb_record_disable_context(control, context);
  xcb_flush(control);
  reader.join();
  xcb_record_free_context(control, context);
  xcb_flush(control);
  xcb_disconnect(data);
  xcb_disconnect(control);
}

// Send times are kept, so a ping sent before the clear can still add its answer afterwards.
void XWatch::clear() {
  QMutexLocker lock(&mutex_);
  pings_.clear();
  damages_.clear();
}

QList<XWatch::Ping> XWatch::pings() const {
  QMutexLocker lock(&mutex_);
  return pings_;
}

QList<XWatch::Damage> XWatch::damages() const {
  QMutexLocker lock(&mutex_);
  return damages_;
}

// Each early return sets started_ too, since the constructor waits on it; ok_ is set just on the
// full path.
void XWatch::run() {
  xcb_connection_t* c = xcb_connect(display_.toLocal8Bit().constData(), nullptr);
  const xcb_query_extension_reply_t* damage =
      xcb_connection_has_error(c) ? nullptr : xcb_get_extension_data(c, &xcb_damage_id);
  if (!damage || !damage->present) {
    xcb_disconnect(c);
    started_ = true;
    return;
  }
  const uint8_t damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
  std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS");
  const xcb_atom_t ping = internAtom(c, "_NET_WM_PING");
  // The ping's answer goes to the root window's clients that watch its
  // children. Without a window manager this connection is the one that
  // redirects them, mapping and placing windows as asked.
  const uint32_t mask = role_ == Role::windowManager
                            ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT
                            : XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // The server lets one client at a time redirect the root window's children, so the window
  // manager role is refused when another already does; the checked request reveals that here.
  xcb_generic_error_t* refused =
      xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask));
  if (refused) {
    std::free(refused);
    xcb_disconnect(c);
    started_ = true;
    return;
  }
  std::thread recorder;
  if (role_ == Role::observer) recorder = std::thread([this] { recordAnswers(stop_); });
  ok_ = true;
  started_ = true;

  xcb_window_t target = XCB_WINDOW_NONE;
  uint32_t sequence = 0;
  qint64 nextPing = 0;
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  const bool detail = qEnvironmentVariableIsSet("KORVANTIS_BENCH_DETAIL");
  while (!stop_ && !xcb_connection_has_error(c)) {
    if (const quint32 named = namedTarget_.exchange(0)) target = named;
    if (pinging_ && target != XCB_WINDOW_NONE && wallMicros() >= nextPing) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = target;
      event.type = protocols;
      event.data.data32[0] = ping;
      event.data.data32[1] = ++sequence;  // stands for the time stamp
      event.data.data32[2] = target;
      const qint64 now = wallMicros();
      {
        // Stored before sending, because in the observer role another thread may see the answer at
        // once and look the number up.
        QMutexLocker lock(&mutex_);
        sent_.insert(sequence, now);
      }
      xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
      xcb_flush(c);
      nextPing = now + 10000;
    }
    // With 3,500 microseconds left the wait is 3 ms; rounding down avoids sleeping past the next
    // ping. Without pinging, 20 ms bounds how long the poll can put off noticing a stop or a new
    // target.
    const int wait = pinging_ && target != XCB_WINDOW_NONE
                         ? int(std::max<qint64>(0, (nextPing - wallMicros()) / 1000))
                         : 20;
    poll(&fd, 1, wait);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      // Taken before any work on the event, so the time of its own pixel read is not counted in
      // it.
      const qint64 now = wallMicros();
      const uint8_t type = e->response_type & 0x7f;
      if (type == XCB_MAP_REQUEST) {
        xcb_map_window(c, reinterpret_cast<xcb_map_request_event_t*>(e)->window);
        xcb_flush(c);
      } else if (type == XCB_CONFIGURE_REQUEST) {
        const auto* asked = reinterpret_cast<xcb_configure_request_event_t*>(e);
        // The values must be packed in the order of the mask bits with no gaps: a request for
        // width and height alone fills values[0] and values[1].
        uint32_t values[7];
        int n = 0;
        if (asked->value_mask & XCB_CONFIG_WINDOW_X) values[n++] = uint32_t(asked->x);
        if (asked->value_mask & XCB_CONFIG_WINDOW_Y) values[n++] = uint32_t(asked->y);
        if (asked->value_mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = asked->width;
        if (asked->value_mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = asked->height;
        if (asked->value_mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = asked->border_width;
        if (asked->value_mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = asked->sibling;
        if (asked->value_mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = asked->stack_mode;
        xcb_configure_window(c, asked->window, asked->value_mask, values);
        xcb_flush(c);
      } else if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (created->parent == root) {
          // This level reports when the damaged region goes from empty to non-empty, which is why
          // each damage event is followed by a subtract below. Windows that existed before the
          // watch get no damage object.
          xcb_damage_create(c, xcb_generate_id(c), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
          xcb_flush(c);
        }
      } else if (type == XCB_MAP_NOTIFY) {
        const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(e);
        // Popups do not take over the target. In the observer role it comes from namedTarget_
        // alone.
        if (!mapped->override_redirect && role_ == Role::windowManager) target = mapped->window;
        if (detail) std::fprintf(stderr, "xwatch: %lld mapped 0x%x%s\n", now / 1000, mapped->window,
                                 mapped->override_redirect ? " (popup)" : "");
      } else if (type == XCB_DESTROY_NOTIFY) {
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == target) target = XCB_WINDOW_NONE;
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (detail) std::fprintf(stderr, "xwatch: message %u %u on 0x%x\n", message->type, message->data.data32[0], message->window);
        // The observer's answers arrive through RECORD, so the role check keeps one answer from
        // being counted twice.
        if (message->type == protocols && message->data.data32[0] == ping && role_ == Role::windowManager)
          answered(message->data.data32[1], now);
      } else if (type == damageNotify) {
        const auto* changed = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        xcb_damage_subtract(c, changed->damage, XCB_NONE, XCB_NONE);
        const quint64 hash =
            hashing_ ? pixelHash(c, changed->drawable, changed->geometry.width, changed->geometry.height) : 0;
        xcb_flush(c);
        QMutexLocker lock(&mutex_);
        damages_.append({now, changed->drawable, hash});
      }
      std::free(e);
    }
  }
  if (recorder.joinable()) recorder.join();
  xcb_disconnect(c);
}

// Polls for the property that an EWMH window manager sets on the root window. A timeout, a failed
// connection or a timeoutMs of 0 or less gives false.
bool waitForWindowManager(const QString& display, int timeoutMs) {
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  bool found = false;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const qint64 until = wallMicros() + qint64(timeoutMs) * 1000;
    while (!found && wallMicros() < until) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
      found = reply && xcb_get_property_value_length(reply) > 0;
      std::free(reply);
      if (!found) QThread::msleep(20);
    }
  }
  xcb_disconnect(c);
  return found;
}

}  // namespace korvantis::bench
