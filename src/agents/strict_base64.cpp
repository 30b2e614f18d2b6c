// Strict Base64 decoding. Images arrive as megabytes of Base64 on one line,
// so the bulk is decoded 32 or 16 characters at a time where the processor
// can (chosen when the program runs); the table loop does the rest, and all
// of it on other processors.
#include "event_stream_decoder.h"

#include <array>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KORVANTIS_BASE64_X86 1
#include <immintrin.h>
#endif

namespace korvantis {

namespace {

const std::array<qint8, 256> kValues = [] {
  std::array<qint8, 256> t{};
  t.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[quint8(alphabet[i])] = qint8(i);
  return t;
}();

// Decodes `n` characters (a multiple of 4, no padding) into n / 4 * 3 bytes;
// false at the first character outside the alphabet.
bool decodeQuads(const quint8* in, qsizetype n, quint8* o) {
  for (qsizetype i = 0; i < n; i += 4) {
    const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
    if ((a | b | c | d) < 0) return false;
    const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
    *o++ = quint8(v >> 16);
    *o++ = quint8(v >> 8);
    *o++ = quint8(v);
  }
  return true;
}

#if defined(KORVANTIS_BASE64_X86)
// The vector steps classify each character by its two halves: a character
// is in the alphabet when the flags looked up for its low half and for its
// high half share no bit, and the value is the character plus an offset
// chosen by its high half ('/' apart). Four 6-bit values then merge into
// three bytes with two multiply-adds and a shuffle.
//
// Each returns how many characters it decoded (a multiple of 4, leaving
// enough for its last store to stay inside the output), or -1 on a
// character outside the alphabet.

__attribute__((target("avx2"))) qsizetype decodeAvx2(const quint8* in, qsizetype n, quint8* out) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                         0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                           -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i mergeBytes = _mm256_set1_epi32(0x01400140);
  const __m256i mergePairs = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  qsizetype i = 0;
  // 32 characters give 24 bytes, but the store writes 32.
  for (; n - i >= 48; i += 32, out += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hiHalves = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask2F);
    const __m256i loHalves = _mm256_and_si256(v, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loHalves);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiHalves);
    if (!_mm256_testz_si256(lo, hi)) return -1;
    const __m256i slash = _mm256_cmpeq_epi8(v, mask2F);
    v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(slash, hiHalves)));
    const __m256i pairs = _mm256_maddubs_epi16(v, mergeBytes);
    const __m256i words = _mm256_madd_epi16(pairs, mergePairs);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  }
  return i;
}

__attribute__((target("ssse3"))) qsizetype decodeSsse3(const quint8* in, qsizetype n, quint8* out) {
  const __m128i lutLo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lutHi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask2F = _mm_set1_epi8(0x2F);
  const __m128i mergeBytes = _mm_set1_epi32(0x01400140);
  const __m128i mergePairs = _mm_set1_epi32(0x00011000);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i zero = _mm_setzero_si128();
  qsizetype i = 0;
  // 16 characters give 12 bytes, but the store writes 16.
  for (; n - i >= 24; i += 16, out += 12) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hiHalves = _mm_and_si128(_mm_srli_epi32(v, 4), mask2F);
    const __m128i loHalves = _mm_and_si128(v, mask2F);
    const __m128i shared = _mm_and_si128(_mm_shuffle_epi8(lutLo, loHalves), _mm_shuffle_epi8(lutHi, hiHalves));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(shared, zero)) != 0xFFFF) return -1;
    const __m128i slash = _mm_cmpeq_epi8(v, mask2F);
    v = _mm_add_epi8(v, _mm_shuffle_epi8(lutRoll, _mm_add_epi8(slash, hiHalves)));
    const __m128i words = _mm_madd_epi16(_mm_maddubs_epi16(v, mergeBytes), mergePairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, order));
  }
  return i;
}
#endif

Base64Kernel bestKernel() {
  static const Base64Kernel best = [] {
    for (Base64Kernel k : {Base64Kernel::avx2, Base64Kernel::ssse3})
      if (base64KernelAvailable(k)) return k;
    return Base64Kernel::portable;
  }();
  return best;
}

}  // namespace

bool base64KernelAvailable(Base64Kernel kernel) {
  switch (kernel) {
#if defined(KORVANTIS_BASE64_X86)
    case Base64Kernel::avx2: return __builtin_cpu_supports("avx2");
    case Base64Kernel::ssse3: return __builtin_cpu_supports("ssse3");
#else
    case Base64Kernel::avx2:
    case Base64Kernel::ssse3: return false;
#endif
    case Base64Kernel::portable: return true;
  }
  return false;
}

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text) { return decodeStrictBase64(text, bestKernel()); }

std::optional<QByteArray> decodeStrictBase64(QByteArrayView text, Base64Kernel kernel) {
  const qsizetype n = text.size();
  if (n % 4 != 0) return std::nullopt;
  if (n == 0) return QByteArray();
  const auto* in = reinterpret_cast<const quint8*>(text.data());
  const int padding = in[n - 1] == '=' ? (in[n - 2] == '=' ? 2 : 1) : 0;
  QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
  auto* o = reinterpret_cast<quint8*>(out.data());
  const qsizetype full = padding ? n - 4 : n;
  qsizetype done = 0;
#if defined(KORVANTIS_BASE64_X86)
  if (kernel == Base64Kernel::avx2 && base64KernelAvailable(kernel))
    done = decodeAvx2(in, full, o);
  else if (kernel == Base64Kernel::ssse3 && base64KernelAvailable(kernel))
    done = decodeSsse3(in, full, o);
#else
  Q_UNUSED(kernel);
#endif
  if (done < 0 || !decodeQuads(in + done, full - done, o + done / 4 * 3)) return std::nullopt;
  if (padding) {
    o += full / 4 * 3;
    const quint8* q = in + n - 4;
    const int a = kValues[q[0]], b = kValues[q[1]];
    const int c = padding == 2 ? 0 : kValues[q[2]];
    if ((a | b | c) < 0) return std::nullopt;
    const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6;
    *o++ = quint8(v >> 16);
    if (padding == 1) *o++ = quint8(v >> 8);
  }
  return out;
}

}  // namespace korvantis
