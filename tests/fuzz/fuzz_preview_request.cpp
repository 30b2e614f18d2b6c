// The LAN preview server's reading of a request. The input's first two
// bytes choose how the rest is cut into reads; the rest is what the peer
// sends. Read at once or in those pieces, a request must come out the same.
// fuzz-sources: integrations/telegram_preview_request.cpp
#include "integrations/telegram_preview_request.h"

#include <cstdint>
#include <cstdio>

using namespace korvantis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t seed = uint32_t(data[0]) << 8 | data[1];
  const QByteArrayView request(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

  PreviewRequestReader whole;
  whole.feed(request);

  PreviewRequestReader pieces;
  for (qsizetype at = 0; at < request.size();) {
    seed = seed * 1103515245u + 12345u;
    const qsizetype length = std::min<qsizetype>(1 + (seed >> 16) % 64, request.size() - at);
    pieces.feed(request.sliced(at, length));
    at += length;
  }
  if (whole.state() != pieces.state() || whole.path() != pieces.path()) {
    std::fprintf(stderr, "read at once: state %d path %s; in pieces: state %d path %s (hex)\n",
                 int(whole.state()), whole.path().toHex().constData(), int(pieces.state()),
                 pieces.path().toHex().constData());
    __builtin_trap();
  }
  return 0;
}
