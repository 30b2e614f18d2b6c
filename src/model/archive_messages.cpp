#include "archive_messages.h"

#include "base/text.h"
#include "model/large_json.h"

#include <cstring>

namespace korvantis {

namespace {

// A text longer than this, as written, is cut before it is decoded for a
// head: far more than a head of a few hundred characters takes, so that
// the whole text is decoded only for a head of very long clusters.
constexpr qsizetype kHeadBytes = 16 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Moves `p` past one JSON value of any kind, checking only its extent.
bool skipValue(const char*& p, const char* end) {
  if (p >= end) return false;
  if (*p == '"') {
    p = skipJsonString(p, end);
    return p != nullptr;
  }
  if (*p == '{' || *p == '[') {
    int depth = 0;
    while (p < end) {
      const char c = *p;
      if (c == '"') {
        p = skipJsonString(p, end);
        if (!p) return false;
        continue;
      }
      ++p;
      if (c == '{' || c == '[') {
        if (++depth > kMaxElementDepth) return false;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return true;
      }
    }
    return false;
  }
  const char* const start = p;
  while (p < end && !isBlank(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
  return p > start;
}

// Where the top-level member `key` of the object written in `object` holds
// its value, as written. Absent when the object has no such member, names
// it twice or with escapes, or is not an object.
std::optional<QByteArrayView> memberValue(QByteArrayView object, QByteArrayView key) {
  const char* p = object.data();
  const char* const end = object.data() + object.size();
  const auto skipBlanks = [&] {
    while (p < end && isBlank(*p)) ++p;
  };
  skipBlanks();
  if (p >= end || *p != '{') return std::nullopt;
  ++p;
  skipBlanks();
  if (p < end && *p == '}') return std::nullopt;
  std::optional<QByteArrayView> found;
  for (;;) {
    skipBlanks();
    if (p >= end || *p != '"') return std::nullopt;
    const char* const keyEnd = skipJsonString(p, end);
    if (!keyEnd) return std::nullopt;
    const QByteArrayView written(p + 1, keyEnd - p - 2);
    if (written.contains('\\')) return std::nullopt;
    p = keyEnd;
    skipBlanks();
    if (p >= end || *p != ':') return std::nullopt;
    ++p;
    skipBlanks();
    const char* const valueStart = p;
    if (!skipValue(p, end)) return std::nullopt;
    if (written == key) {
      if (found) return std::nullopt;
      found = QByteArrayView(valueStart, p - valueStart);
    }
    skipBlanks();
    if (p >= end) return std::nullopt;
    if (*p == '}') return found;
    if (*p != ',') return std::nullopt;
    ++p;
  }
}

// How many bytes of the written string content `raw` (between its quotes)
// may be kept so that no escape, encoded character or surrogate pair is
// split: at most `limit`.
qsizetype safeCut(QByteArrayView raw, qsizetype limit) {
  qsizetype cut = limit;
  // Not inside an escape; not right after the first half of a pair.
  for (qsizetype i = 0; i < cut;) {
    if (raw[i] != '\\') {
      ++i;
      continue;
    }
    const bool unicode = i + 1 < raw.size() && raw[i + 1] == 'u';
    const qsizetype length = unicode ? 6 : 2;
    const bool highHalf = unicode && i + 2 < raw.size() && (raw[i + 2] == 'd' || raw[i + 2] == 'D') &&
                          i + 3 < raw.size() && std::strchr("89abAB", raw[i + 3]) != nullptr;
    if (i + length > cut || (highHalf && i + length == cut)) return i;
    i += length;
  }
  // Not inside a character encoded in several bytes.
  while (cut > 0 && (uchar(raw[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::optional<QList<QByteArrayView>> archivedMessageTexts(const QByteArray& snapshot) {
  // The task list is cut out too, so that what remains is small.
  const std::optional<JsonArrayCut> cut =
      cutJsonArrays(snapshot, {QStringLiteral("messages"), QStringLiteral("taskQueue")});
  if (!cut) return std::nullopt;
  for (const auto& [key, elements] : cut->arrays)
    if (key == QLatin1String("messages")) return elements;
  return std::nullopt;
}

std::optional<QByteArrayView> archivedMessageRole(QByteArrayView element) { return memberValue(element, "role"); }

std::optional<QByteArrayView> archivedMessageText(QByteArrayView element) { return memberValue(element, "text"); }

std::optional<ChatMessage> readMessage(QByteArrayView element, QString* error) {
  DecodedRecord<ChatMessage> decoded = decodeRecordText<ChatMessage>(element);
  if (!decoded.record && error)
    *error = decoded.tooDeep ? QStringLiteral("a message nested too deep") : decoded.why;
  return std::move(decoded.record);
}

std::optional<ChatMessage> readMessageHead(QByteArrayView element, int characters, QString* error) {
  const std::optional<QByteArrayView> text = memberValue(element, "text");
  const bool longString = text && text->size() > kHeadBytes + 2 && text->front() == '"' && text->back() == '"';
  if (longString) {
    // The element again, its text cut after a safe point and closed there.
    const QByteArrayView raw = text->sliced(1, text->size() - 2);
    const qsizetype keep = safeCut(raw, kHeadBytes);
    // (What follows the text starts with its closing quote.)
    QByteArray shortened;
    const qsizetype before = raw.data() - element.data();
    const qsizetype after = before + raw.size();
    shortened.reserve(before + keep + element.size() - after);
    shortened.append(element.data(), before + keep);
    shortened.append(element.data() + after, element.size() - after);
    std::optional<ChatMessage> head = readMessage(shortened, error);
    if (!head) return head;
    // Sure only when a whole cluster follows the head within what was kept.
    const QString longer = firstGraphemes(head->text, characters + 1);
    if (longer.size() < head->text.size()) {
      head->text = firstGraphemes(longer, characters);
      return head;
    }
  }
  std::optional<ChatMessage> whole = readMessage(element, error);
  if (whole) whole->text = firstGraphemes(whole->text, characters);
  return whole;
}

}  // namespace korvantis
