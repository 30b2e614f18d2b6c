#pragma once
// Reading the request of one connection to the LAN preview server: only its
// request line matters ("GET /path?query HTTP/1.1"). The line may come in
// any number of reads; it is kept until it ends, up to a limit. Pure data,
// no sockets.
#include <QByteArray>
#include <QByteArrayView>

namespace korvantis {

class PreviewRequestReader {
 public:
  // The most bytes of a request line, its line end included.
  static constexpr qsizetype kMaxRequestBytes = 8192;

  enum class State {
    reading,   // more bytes are needed
    complete,  // the request is read; path() tells what it asks for
    refused,   // no line end within kMaxRequestBytes
  };

  // Takes the next bytes the peer sent and tells how the request stands.
  // Bytes after a decision are ignored.
  State feed(QByteArrayView bytes);
  State state() const { return state_; }
  // The request target without its query, once complete; empty when the
  // line is not a request line of three parts.
  const QByteArray& path() const { return path_; }

 private:
  State state_ = State::reading;
  QByteArray buffer_;
  QByteArray path_;
};

}  // namespace korvantis
