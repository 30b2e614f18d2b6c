/*
 * Parses one HTTP/1.1 response incrementally: each call takes what the device holds, and step_
 * remembers where the next call goes on. The order is reset(), readHead() until it returns true,
 * startBody() once, then read() until the outcome is no longer Running. Head and chunk framing
 * both go through takeLine(), while body bytes go directly into the caller's buffer. endInput()
 * marks that nothing more will arrive, after which either it or a later read() settles the
 * outcome.
 */
#include "http_response_reader.h"

#include <QIODevice>

namespace korvantis {

namespace {

// A non-negative decimal or hexadecimal number, all of `text`.
std::optional<qint64> parseCount(const QByteArray& text, int base) {
  // Fifteen hex digits are 60 bits, so a number that passes this check cannot overflow a qint64 in
  // either base.
  if (text.isEmpty() || text.size() > 15) return std::nullopt;
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, base);
  // toLongLong accepts a sign, and "-0" would pass as 0, so signs are refused by their character.
  if (!ok || value < 0 || text.startsWith('+') || text.startsWith('-')) return std::nullopt;
  return value;
}

}  // namespace

// Assigning a fresh object returns every field to its default, so the limit has to be set
// afterwards.
void HttpResponseReader::reset(qint64 bufferLimit) { *this = HttpResponseReader(); bufferLimit_ = bufferLimit; }

void HttpResponseReader::end(Outcome outcome) {
  // The first outcome stays; later calls cannot turn Invalid into Complete.
  if (outcome_ != Outcome::Running) return;
  outcome_ = outcome;
  step_ = Step::Done;
}

std::optional<QByteArray> HttpResponseReader::takeLine(QIODevice& in) {
  if (!in.canReadLine()) {
    // No line end within what may wait for it: no sensible response.
    if (in.bytesAvailable() > kMaxLineBytes || (bufferLimit_ > 0 && in.bytesAvailable() >= bufferLimit_))
      end(Outcome::Invalid);
    return std::nullopt;
  }
  // The two extra bytes leave room for CR LF after a line of the greatest length. A line cut off
  // by this limit lacks its line feed and is refused below.
  QByteArray line = in.readLine(kMaxLineBytes + 2);
  if (!line.endsWith('\n')) {
    end(Outcome::Invalid);
    return std::nullopt;
  }
  line.chop(line.endsWith("\r\n") ? 2 : 1);
  return line;
}

bool HttpResponseReader::countHeaderLine(const QByteArray& line) {
  // The 2 stands for the line end. It makes empty lines count too, so an endless run of them
  // before a status line still reaches the limit.
  headerBytes_ += line.size() + 2;
  if (headerBytes_ <= kMaxHeaderBytes) return true;
  end(Outcome::Invalid);
  return false;
}

bool HttpResponseReader::readHead(QIODevice& in) {
  while (step_ == Step::StatusLine || step_ == Step::Headers) {
    const std::optional<QByteArray> line = takeLine(in);
    if (!line || !countHeaderLine(*line)) return false;
    if (step_ == Step::StatusLine) {
      // "HTTP/1.x NNN reason"
      if (line->isEmpty()) continue;
      // In "HTTP/1.1 200 OK" the code is at 9 to 11, with a space at 8 and at 12. The size test
      // comes before at(8), which must not be reached on a shorter line.
      const std::optional<qint64> code = parseCount(line->mid(9, 3), 10);
      if (!line->startsWith("HTTP/1.") || line->size() < 12 || line->at(8) != ' ' || !code || *code < 100 ||
          (line->size() > 12 && line->at(12) != ' ')) {
        end(Outcome::Invalid);
        return false;
      }
      status_ = int(*code);
      step_ = Step::Headers;
      continue;
    }
    if (!line->isEmpty()) {
      const qsizetype colon = line->indexOf(':');
      if (colon <= 0) {
        end(Outcome::Invalid);
        return false;
      }
      const QByteArray name = line->left(colon).trimmed().toLower();
      const QByteArray value = line->mid(colon + 1).trimmed();
      if (name == "content-length") {
        const std::optional<qint64> length = parseCount(value, 10);
        // A repeated length is accepted if it is equal. A bad one is only noted here, because
        // chunked framing, perhaps announced by a later header, makes the length irrelevant.
        if (!length || (contentLength_ >= 0 && contentLength_ != *length)) lengthInvalid_ = true;
        else contentLength_ = *length;
      } else if (name == "transfer-encoding") {
        // Only the last coding frames the body: "gzip, chunked" counts as chunked, "chunked, gzip"
        // does not.
        chunked_ = value.toLower().split(',').last().trimmed() == "chunked";
      } else if (name == "location") {
        location_ = value;
      }
      continue;
    }
    // The end of a head.
    if (status_ >= 200) return true;
    // An interim response (a switch of protocols is not asked for).
    if (status_ == 101) {
      end(Outcome::Invalid);
      return false;
    }
    // Nothing of an interim head may leak into the final one. headerBytes_ is kept, so all the
    // heads of one response share a single limit.
    status_ = 0;
    location_.clear();
    contentLength_ = -1;
    chunked_ = false;
    lengthInvalid_ = false;
    step_ = Step::StatusLine;
  }
  return false;
}

void HttpResponseReader::startBody() {
  // readHead() leaves step_ at Headers when it succeeds, and this call moves it on.
  if (step_ != Step::Headers) return;
  if (chunked_) {
    framing_ = Framing::Chunked;
    chunkStep_ = ChunkStep::Size;
    contentLength_ = -1;
  } else if (lengthInvalid_) {
    end(Outcome::Invalid);
    return;
  } else if (status_ == 204 || status_ == 304) {
    // These statuses carry no body, whatever length the head announced.
    framing_ = Framing::Length;
    remaining_ = 0;
  } else if (contentLength_ >= 0) {
    framing_ = Framing::Length;
    remaining_ = contentLength_;
  } else {
    framing_ = Framing::UntilClose;
  }
  step_ = Step::Body;
  // read() ends a body only after taking bytes from it, so an empty one must end here.
  if (framing_ == Framing::Length && remaining_ == 0) end(Outcome::Complete);
}

bool HttpResponseReader::readChunkFraming(QIODevice& in) {
  while (step_ == Step::Body && chunkStep_ != ChunkStep::Data) {
    const std::optional<QByteArray> line = takeLine(in);
    if (!line) return false;
    switch (chunkStep_) {
      case ChunkStep::Size: {
        // "<hex size>[;extensions]"
        const qsizetype end = line->indexOf(';');
        // "1a;name=x" gives 26: the extension is cut off before parsing.
        const std::optional<qint64> size = parseCount(line->left(end < 0 ? line->size() : end).trimmed(), 16);
        if (!size) {
          this->end(Outcome::Invalid);
          return false;
        }
        remaining_ = *size;
        chunkStep_ = *size == 0 ? ChunkStep::Trailer : ChunkStep::Data;
        // The trailer gets the full limit for itself, not what the head left over.
        if (chunkStep_ == ChunkStep::Trailer) headerBytes_ = 0;
        break;
      }
      case ChunkStep::DataEnd:
        if (!line->isEmpty()) {
          end(Outcome::Invalid);
          return false;
        }
        chunkStep_ = ChunkStep::Size;
        break;
      case ChunkStep::Trailer:
        // The empty line after the trailer ends the response; false tells read() that no body
        // bytes follow.
        if (line->isEmpty()) {
          end(Outcome::Complete);
          return false;
        }
        if (!countHeaderLine(*line)) return false;
        break;
      case ChunkStep::Data:
        break;
    }
  }
  return step_ == Step::Body;
}

qint64 HttpResponseReader::read(QIODevice& in, char* data, qint64 maxSize) {
  qint64 total = 0;
  while (step_ == Step::Body && total < maxSize) {
    if (framing_ == Framing::Chunked && chunkStep_ != ChunkStep::Data && !readChunkFraming(in)) break;
    qint64 wanted = maxSize - total;
    // Never reads past the body or chunk. With chunks of 5 and 3 bytes and maxSize 10, the device
    // is asked for 5, then for min(5, 3) = 3, with the framing taken in between.
    if (framing_ != Framing::UntilClose) wanted = std::min(wanted, remaining_);
    const qint64 size = in.read(data + total, wanted);
    if (size <= 0) break;
    total += size;
    if (framing_ == Framing::UntilClose) continue;
    remaining_ -= size;
    if (remaining_ > 0) continue;
    if (framing_ == Framing::Length) end(Outcome::Complete);
    else chunkStep_ = ChunkStep::DataEnd;
  }
  // endInput() leaves the outcome open while bytes remain, so the read that uses them up decides
  // it here.
  if (step_ == Step::Body && inputEnded_ && !canGoOn(in))
    end(framing_ == Framing::UntilClose ? Outcome::Complete : Outcome::Truncated);
  return total;
}

bool HttpResponseReader::canGoOn(QIODevice& in) const {
  // Body bytes go on as long as any are left; a framing line only when the
  // whole of it is there, as no more of it will come.
  if (in.bytesAvailable() <= 0) return false;
  return framing_ != Framing::Chunked || chunkStep_ == ChunkStep::Data || in.canReadLine();
}

void HttpResponseReader::endInput(QIODevice& in) {
  inputEnded_ = true;
  if (step_ == Step::Done) return;
  // The input ended before startBody(), so even a close-delimited response is incomplete.
  if (step_ != Step::Body) {
    end(Outcome::Truncated);
    return;
  }
  if (!canGoOn(in)) end(framing_ == Framing::UntilClose ? Outcome::Complete : Outcome::Truncated);
}

}  // namespace korvantis
