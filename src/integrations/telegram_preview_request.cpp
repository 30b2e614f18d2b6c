#include "telegram_preview_request.h"

#include <QList>
#include <algorithm>

namespace korvantis {

namespace {

// The path of the request line, without the query; empty when the line is
// not there whole.
QByteArray requestPath(const QByteArray& request) {
  const qsizetype lineEnd = request.indexOf("\r\n");
  if (lineEnd < 0) return QByteArray();
  const QList<QByteArray> parts = request.left(lineEnd).split(' ');
  if (parts.size() != 3) return QByteArray();
  QByteArray target = parts[1];
  const qsizetype query = target.indexOf('?');
  if (query >= 0) target.truncate(query);
  return target;
}

}  // namespace

PreviewRequestReader::State PreviewRequestReader::feed(QByteArrayView bytes) {
  if (state_ != State::reading || bytes.isEmpty()) return state_;
  // One read decides.
  buffer_ = bytes.first(std::min(bytes.size(), kMaxRequestBytes)).toByteArray();
  path_ = requestPath(buffer_);
  state_ = State::complete;
  return state_;
}

}  // namespace korvantis
