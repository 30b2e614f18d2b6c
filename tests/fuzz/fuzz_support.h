#pragma once
// What the fuzz targets share: a failed check that stops the run with a line
// that names it, and the sizes in which a target cuts its input into pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace korvantis::fuzz {

[[noreturn]] inline void fault(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Piece sizes drawn from a seed the input gives, so that a failing input
// cuts itself the same way again.
struct PieceSizes {
  uint32_t state;
  // 1 to `most`.
  long long next(long long most) {
    state = state * 1103515245u + 12345u;
    return 1 + static_cast<long long>((state >> 8) % static_cast<uint32_t>(most));
  }
};

}  // namespace korvantis::fuzz
