/*
 * Cuts a text at whichever comes first, the line feed ending its last wanted line or a count of
 * UTF-16 units, moving back one unit where that count would split a surrogate pair.
 */
#include "text_head.h"

#include <algorithm>

namespace korvantis {

namespace {

// `end` moved back by one when it would split a surrogate pair.
qsizetype whole(const QString& text, qsizetype end) {
  if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) return end - 1;
  return end;
}

}  // namespace

QString textHead(const QString& text, int lines, qsizetype characters) {
  const qsizetype limit = std::min(text.size(), std::max<qsizetype>(characters, 0));
  qsizetype end = limit;
  int seen = 0;
  for (qsizetype i = 0; i < limit; ++i) {
    if (text.at(i) != QLatin1Char('\n')) continue;
    if (++seen >= lines) {
      end = i;
      break;
    }
  }
  // A text returned whole still shares its data, so nothing is copied here.
  if (end >= text.size()) return text;
  return text.left(whole(text, end));
}

QString oneLineTextHead(const QString& text, qsizetype characters) {
  if (text.size() <= characters) return text;
  return text.left(whole(text, std::max<qsizetype>(characters, 0)));
}

}  // namespace korvantis
