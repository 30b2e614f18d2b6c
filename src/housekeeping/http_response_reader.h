#pragma once
// Reads one HTTP/1.1 response out of a device as its bytes arrive: the
// status line and headers (interim 1xx responses skipped), then the body
// framed by a length, by chunks (extensions and trailer taken and dropped)
// or by the end of the connection. It only parses: the device is the
// caller's (a socket, a buffer), and the body goes straight from the
// device into the caller's memory.
//
// Lines are bounded (kMaxLineBytes), and so are a head and a trailer
// (kMaxHeaderBytes). When the device's own buffer is bounded, a line that
// does not fit in it can never end, and the response is invalid at once.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace korvantis {

class HttpResponseReader {
 public:
  static constexpr qint64 kMaxLineBytes = 64 * 1024;
  static constexpr qint64 kMaxHeaderBytes = 256 * 1024;

  enum class Outcome {
    Running,
    Complete,   // the whole body has been read
    Truncated,  // the input ended before the response did
    Invalid,    // the response breaks the protocol
  };

  // Starts on a new response; `bufferLimit` is the most the device holds
  // unread (0: no bound).
  void reset(qint64 bufferLimit = 0);

  // Takes the head as far as it has arrived; true once the final
  // response's head is in (then status(), contentLength() and location()
  // tell it, and startBody() comes next).
  bool readHead(QIODevice& in);
  // Chooses the body's framing from the head; the outcome is Complete at
  // once for an empty body of known length, Invalid for a contradictory
  // length.
  void startBody();
  // Reads up to `maxSize` bytes of the body out of `in`, taking the chunk
  // framing around them; 0 when none wait (or after the end).
  qint64 read(QIODevice& in, char* data, qint64 maxSize);
  // No byte comes after what `in` holds now: a response that cannot end
  // with what is left is truncated at once; one whose body runs to the end
  // of the input is complete once all of it has been read.
  void endInput(QIODevice& in);

  bool inBody() const { return step_ == Step::Body; }
  bool inputEnded() const { return inputEnded_; }
  Outcome outcome() const { return outcome_; }
  // The status of the response being read (0 until its status line is
  // in), its announced body length (-1: none) and its Location header.
  int status() const { return status_; }
  qint64 contentLength() const { return contentLength_; }
  const QByteArray& location() const { return location_; }

 private:
  enum class Step { StatusLine, Headers, Body, Done };
  enum class Framing { Length, Chunked, UntilClose };
  enum class ChunkStep { Size, Data, DataEnd, Trailer };

  // A whole line without its line end, or none when none is complete yet
  // (or it is too long, which ends the response).
  std::optional<QByteArray> takeLine(QIODevice& in);
  // Adds a line of a head or trailer to what it may take; false (and
  // invalid) past the most.
  bool countHeaderLine(const QByteArray& line);
  // Chunk framing as far as it has arrived; true when body bytes of a chunk
  // are next.
  bool readChunkFraming(QIODevice& in);
  // Whether what `in` holds lets the body go on.
  bool canGoOn(QIODevice& in) const;
  void end(Outcome outcome);

  qint64 bufferLimit_ = 0;
  Step step_ = Step::StatusLine;
  Outcome outcome_ = Outcome::Running;
  bool inputEnded_ = false;

  int status_ = 0;
  qint64 headerBytes_ = 0;
  QByteArray location_;
  qint64 contentLength_ = -1;
  bool chunked_ = false;
  bool lengthInvalid_ = false;

  Framing framing_ = Framing::UntilClose;
  qint64 remaining_ = 0;  // of the body (Length) or of the chunk (Chunked)
  ChunkStep chunkStep_ = ChunkStep::Size;
};

}  // namespace korvantis
