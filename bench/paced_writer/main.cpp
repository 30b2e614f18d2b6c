// The fake agent's paced writer in the `program` benchmark: writes a file to
// its standard output in a number of pieces at a steady pace, one piece every
// gap, the times taken on the monotonic clock from its start (so that the
// pace does not drift with the time each write takes, as a shell loop's
// would, and no process is started per piece).
//   korvantis_paced_writer FILE PIECES GAP_MS
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

bool writeAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE PIECES GAP_MS\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long pieces = std::max(1L, std::strtol(argv[2], nullptr, 10));
  const long gapMs = std::max(0L, std::strtol(argv[3], nullptr, 10));
  const size_t piece = (text.size() + size_t(pieces) - 1) / size_t(pieces);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (size_t at = 0; at < text.size(); at += piece) {
    if (!writeAll(text.data() + at, std::min(piece, text.size() - at))) return 1;
    next.tv_nsec += gapMs * 1000000L;
    next.tv_sec += next.tv_nsec / 1000000000L;
    next.tv_nsec %= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
  return 0;
}
