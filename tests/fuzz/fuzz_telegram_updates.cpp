// The bridge's reading of a getUpdates answer. An input whose first byte is
// odd is the body as it stands; an even one builds a well-formed answer
// whose update ids come from the input's bytes (as integers, as decimals
// with a fraction or exponent, as strings, or missing), so that ids of
// every size are tried, and the offsets read are checked against them.
// fuzz-sources: integrations/telegram_updates.cpp
#include "integrations/telegram_updates.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

using namespace korvantis;

namespace {

// What the offset after an id written as `text` must be.
struct Expected {
  QByteArray text;
  std::optional<qint64> nextOffset;
};

Expected idFrom(uint8_t how, const uint8_t* bytes) {
  int64_t id;
  std::memcpy(&id, bytes, sizeof id);
  constexpr int64_t top = std::numeric_limits<int64_t>::max();
  switch (how % 4) {
    case 0:  // an integer
      return {QByteArray::number(qlonglong(id)), id < top ? std::optional<qint64>(id + 1) : std::nullopt};
    case 1: {  // a number with an exponent: an integer when it is whole and in range
      double d;
      std::memcpy(&d, bytes, sizeof d);
      if (!std::isfinite(d)) return {"null", std::nullopt};
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", d);
      const double read = std::strtod(text, nullptr);
      const bool whole = std::trunc(read) == read && read >= -9223372036854775808.0 &&
                         read < 9223372036854775808.0;
      if (!whole) return {text, std::nullopt};
      const qint64 value = qint64(read);
      return {text, value < top ? std::optional<qint64>(value + 1) : std::nullopt};
    }
    case 2:  // a string
      return {'"' + QByteArray::number(qlonglong(id)) + '"', std::nullopt};
    default:  // missing
      return {QByteArray(), std::nullopt};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    parseTelegramUpdates(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    return 0;
  }
  QList<Expected> expected;
  QByteArray body = "{\"ok\":true,\"result\":[";
  for (size_t at = 1; at + 9 <= size && expected.size() < 64; at += 9) {
    const Expected id = idFrom(data[at], data + at + 1);
    if (!expected.isEmpty()) body += ',';
    body += '{';
    if (!id.text.isEmpty()) body += "\"update_id\":" + id.text + ',';
    body += "\"message\":{\"chat\":{\"id\":1,\"type\":\"private\"},\"text\":\"x\"}}";
    expected.append(id);
  }
  body += "]}";
  const TelegramUpdatesAnswer answer = parseTelegramUpdates(body);
  if (answer.kind != TelegramUpdatesAnswer::Kind::updates || answer.updates.size() != expected.size())
    __builtin_trap();
  for (qsizetype i = 0; i < expected.size(); ++i) {
    if (answer.updates[i].nextOffset != expected[i].nextOffset) {
      std::fprintf(stderr, "update_id %s gave a wrong offset\n", expected[i].text.constData());
      __builtin_trap();
    }
  }
  return 0;
}
