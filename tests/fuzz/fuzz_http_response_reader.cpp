// The update download's HTTP response reader on any bytes, arriving in any
// pieces through a device whose buffer may be bounded, then the connection
// closing. Besides memory and undefined behaviour it checks that:
// - a response is always decided once the input has ended and everything
//   readable was read (a close never leaves it waiting);
// - a full device never leaves it waiting either;
// - a complete body of announced length has exactly that length;
// - how the bytes were split does not change the result.
// fuzz-sources: housekeeping/http_response_reader.cpp
#include "housekeeping/http_response_reader.h"

#include <QByteArray>
#include <QIODevice>

#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using korvantis::HttpResponseReader;

namespace {

// Bytes handed in as they "arrive"; read in order, like a socket.
class FeedDevice : public QIODevice {
 public:
  FeedDevice() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  void append(const char* bytes, qint64 size) { data_.append(bytes, size); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return data_.size() - at_ + QIODevice::bytesAvailable(); }
  bool canReadLine() const override { return data_.indexOf('\n', at_) >= 0 || QIODevice::canReadLine(); }

 protected:
  qint64 readData(char* out, qint64 maxSize) override {
    const qint64 size = std::min<qint64>(maxSize, data_.size() - at_);
    if (size <= 0) return 0;
    std::memcpy(out, data_.constData() + at_, size_t(size));
    at_ += size;
    return size;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 at_ = 0;
};

using Sizes = korvantis::fuzz::PieceSizes;

struct Result {
  HttpResponseReader::Outcome outcome;
  int status;
  QByteArray body;
};

[[noreturn]] void fault(const char* what) { korvantis::fuzz::fault("fuzz_http_response_reader", what); }

Result run(const QByteArray& wire, qint64 bufferLimit, Sizes pieces, Sizes reads, bool split) {
  FeedDevice device;
  HttpResponseReader reader;
  reader.reset(bufferLimit);
  bool started = false;
  QByteArray body;
  char buffer[4096];
  // What the client does on every arrival; true when anything moved.
  const auto pump = [&] {
    const qint64 before = device.bytesAvailable();
    const HttpResponseReader::Outcome was = reader.outcome();
    if (!started && reader.outcome() == HttpResponseReader::Outcome::Running && reader.readHead(device)) {
      reader.startBody();
      started = true;
    }
    while (reader.inBody()) {
      const qint64 size = reader.read(device, buffer, split ? reads.next(sizeof buffer) : qint64(sizeof buffer));
      if (size < 0) fault("negative read");
      if (size == 0) break;
      body.append(buffer, size);
    }
    return device.bytesAvailable() != before || reader.outcome() != was;
  };

  qint64 at = 0;
  while (at < wire.size() && reader.outcome() == HttpResponseReader::Outcome::Running) {
    qint64 piece = split ? pieces.next(97) : wire.size() - at;
    piece = std::min(piece, wire.size() - at);
    if (bufferLimit > 0) piece = std::min(piece, bufferLimit - device.bytesAvailable());
    if (piece <= 0) {
      // The device is full: the reader must take something or give up.
      if (!pump() && reader.outcome() == HttpResponseReader::Outcome::Running) fault("stalled on a full buffer");
      continue;
    }
    device.append(wire.constData() + at, piece);
    at += piece;
    pump();
  }
  if (reader.outcome() == HttpResponseReader::Outcome::Running) {
    reader.endInput(device);
    pump();
  }
  if (reader.outcome() == HttpResponseReader::Outcome::Running) fault("still waiting after the input ended");
  if (body.size() > wire.size()) fault("more body than input");
  return {reader.outcome(), reader.status(), body};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const qint64 kLimits[4] = {0, 0, 64, 1024};
  // Heads that the mutations would take long to find, so that the bodies
  // behind them get their share.
  static const char* const kHeads[4] = {"", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n"};
  const qint64 limit = kLimits[data[0] & 3];
  const QByteArray wire =
      QByteArray(kHeads[(data[0] >> 2) & 3]) + QByteArray(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3));
  const Result pieces = run(wire, limit, Sizes{data[1] + 1u}, Sizes{data[2] + 7u}, true);
  if (pieces.outcome == HttpResponseReader::Outcome::Complete && pieces.status != 204 && pieces.status != 304) {
    // The announced length, when the body was framed by it.
    HttpResponseReader probe;
    FeedDevice device;
    device.append(wire.constData(), wire.size());
    if (probe.readHead(device)) {
      probe.startBody();
      if (probe.contentLength() >= 0 && pieces.body.size() != probe.contentLength()) fault("body length differs");
    }
  }
  if (limit == 0) {
    const Result whole = run(wire, 0, Sizes{1}, Sizes{1}, false);
    if (whole.outcome != pieces.outcome || whole.status != pieces.status || whole.body != pieces.body)
      fault("the result depends on how the bytes arrived");
  }
  return 0;
}
