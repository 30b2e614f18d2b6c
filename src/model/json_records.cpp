/*
 * Recovers the leading elements of a JSON array whose text may be cut short or damaged. One scan
 * finds where each element ends by tracking strings and bracket depth, and Qt's parser then judges
 * that slice, so the scan need not validate it.
 */
#include "json_records.h"

#include <QJsonDocument>

namespace korvantis {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<QList<QJsonValue>> leadingArrayElements(QByteArrayView text, bool* whole) {
  *whole = false;
  qsizetype at = 0;
  const qsizetype end = text.size();
  if (text.startsWith("\xEF\xBB\xBF")) at = 3;
  while (at < end && isBlank(text[at])) ++at;
  if (at == end || text[at] != '[') return std::nullopt;
  ++at;
  QList<QJsonValue> elements;
  for (;;) {
    while (at < end && isBlank(text[at])) ++at;
    if (at == end) return elements;
    // Only an empty array closes here: in [1,] the bracket after the comma gives an empty slice,
    // which the size check below rejects, leaving 1 with whole false.
    if (text[at] == ']' && elements.isEmpty()) break;
    // One element: to the comma or the bracket that ends it, outside any
    // string and nested value.
    const qsizetype start = at;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; at < end; ++at) {
      const char c = text[at];
      if (inString) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == '"')
          inString = false;
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        if (--depth < 0) return elements;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
    // A number cut short can look complete: [1,25 may have been [1,250], so only 1 is kept.
    if (at == end) return elements;  // cut inside the element
    QJsonParseError error;
    // The added brackets let fromJson, which expects an array or object at the top, parse a bare
    // number or string.
    const QByteArray wrapped = '[' + text.sliced(start, at - start).toByteArray() + ']';
    const QJsonDocument parsed = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || parsed.array().size() != 1) return elements;
    elements.append(parsed.array().first());
    if (text[at] == ']') break;
    if (text[at] != ',') return elements;
    ++at;
  }
  // The closing bracket: only blanks may follow.
  ++at;
  while (at < end && isBlank(text[at])) ++at;
  *whole = at == end;
  return elements;
}

}  // namespace korvantis
