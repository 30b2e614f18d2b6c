#include "telegram_preview_request.h"

#include <QList>
#include <algorithm>

namespace korvantis {

namespace {

// The path of a request line, without the query; empty when the line does
// not have three parts.
QByteArray requestPath(QByteArrayView line) {
  const QList<QByteArray> parts = line.toByteArray().split(' ');
  if (parts.size() != 3) return QByteArray();
  QByteArray target = parts[1];
  const qsizetype query = target.indexOf('?');
  if (query >= 0) target.truncate(query);
  return target;
}

}  // namespace

PreviewRequestReader::State PreviewRequestReader::feed(QByteArrayView bytes) {
  if (state_ != State::reading || bytes.isEmpty()) return state_;
  // The line end may straddle two reads.
  const qsizetype from = std::max<qsizetype>(0, buffer_.size() - 1);
  buffer_.append(bytes.first(std::min(bytes.size(), kMaxRequestBytes - buffer_.size())));
  const qsizetype lineEnd = buffer_.indexOf("\r\n", from);
  if (lineEnd >= 0) {
    path_ = requestPath(QByteArrayView(buffer_).first(lineEnd));
    state_ = State::complete;
  } else if (buffer_.size() >= kMaxRequestBytes) {
    // No line end within the limit.
    state_ = State::refused;
  }
  if (state_ != State::reading) buffer_ = QByteArray();
  return state_;
}

}  // namespace korvantis
