/*
 * Makes UUIDs and converts them to upper-case text and back. Writing fills a preallocated string
 * digit by digit. Reading checks a 36-unit text by hand and gathers its digits directly, leaving
 * whatever fails that check to a regular expression and QUuid's own parser.
 */
#include "ids.h"

#include <QRegularExpression>

namespace korvantis {

QUuid newUuid() { return QUuid::createUuid(); }

namespace {

bool isAsciiHex(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that isAsciiHex() accepted. Setting bit 0x20 folds upper case onto lower:
// 'F' is 0x46, becomes 0x66 ('f') and gives 15.
uint hexValue(char16_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Where the dashes stand in 8-4-4-4-12 text; the digit groups therefore start at 0, 9, 14, 19 and
// 24, the offsets parseUuid() reads from.
constexpr qsizetype kDashes[] = {8, 13, 18, 23};

}  // namespace

// What QUuid::toString(WithoutBraces).toUpper() gives, without the two copies.
QString uuidText(const QUuid& id) {
  QString text(36, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  const auto put = [&](quint64 value, int digits) {
    for (int i = digits - 1; i >= 0; --i) *out++ = u"0123456789ABCDEF"[(value >> (4 * i)) & 0xf];
  };
  put(id.data1, 8);
  *out++ = '-';
  put(id.data2, 4);
  *out++ = '-';
  put(id.data3, 4);
  *out++ = '-';
  put(quint64(id.data4[0]) << 8 | id.data4[1], 4);
  *out++ = '-';
  quint64 node = 0;
  for (int i = 2; i < 8; ++i) node = node << 8 | id.data4[i];
  put(node, 12);
  return text;
}

std::optional<QUuid> parseUuid(const QString& text) {
  // The canonical form in ASCII, read by hand; anything else the slow way.
  if (text.size() == 36) {
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    bool plain = true;
    for (qsizetype i = 0, dash = 0; i < 36 && plain; ++i) {
      if (dash < 4 && i == kDashes[dash]) {
        plain = c[i] == '-';
        ++dash;
      } else {
        plain = isAsciiHex(c[i]);
      }
    }
    if (plain) {
      const auto read = [&](qsizetype from, int digits) {
        quint64 value = 0;
        for (int i = 0; i < digits; ++i) value = value << 4 | hexValue(c[from + i]);
        return value;
      };
      // Sixteen and forty-eight bits, cut into bytes below, high byte first; each uchar cast keeps
      // only the low eight bits.
      const quint64 clock = read(19, 4), node = read(24, 12);
      return QUuid(uint(read(0, 8)), ushort(read(9, 4)), ushort(read(14, 4)), uchar(clock >> 8),
                   uchar(clock), uchar(node >> 40), uchar(node >> 32), uchar(node >> 24),
                   uchar(node >> 16), uchar(node >> 8), uchar(node));
    }
  }
  static const QRegularExpression shape(QStringLiteral(
      "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  const QUuid id = QUuid::fromString(text);
  // fromString() reports failure as the null UUID, so a null result counts only if the text
  // spelled it out.
  if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
    return std::nullopt;
  return id;
}

}  // namespace korvantis
