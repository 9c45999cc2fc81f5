// Eight bytes at a time in a 64-bit word: the portable path's tests of
// many bytes at once, for the reader, the checker and the writer alike.
#ifndef TARN_SIMD_WORDS_H
#define TARN_SIMD_WORDS_H

#include <cstdint>
#include <cstring>

namespace tarn::simd {

constexpr uint64_t kOnes = 0x0101010101010101u;   // 1 in every byte
constexpr uint64_t kHighs = 0x8080808080808080u;  // the high bit of every byte

inline uint64_t load_word(const void *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The high bit of each byte of the result is set where `w` has a NUL, and
// may be set above it too; no bit below the first NUL's is set, and none
// where `w` has no NUL at all.
constexpr uint64_t zero_bytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// The high bit of each byte of `w` that is NUL, exactly: no carry crosses
// a byte (for counting them, where zero_bytes may flag bytes after the
// first NUL).
constexpr uint64_t exact_zero_bytes(uint64_t w) { return ~(((w & ~kHighs) + ~kHighs) | w | ~kHighs); }

// The same for the bytes of `w` that equal `c`.
constexpr uint64_t bytes_equal(uint64_t w, unsigned char c) { return zero_bytes(w ^ (kOnes * c)); }

// The high bit of every byte of `w` that is no digit, `values` being
// w - kOnes * '0' (a byte is flagged unless its value less '0' stays below
// 10: adding 0x46 leaves a digit's high bit clear). Carries and borrows
// move toward later bytes only, so the first byte flagged is exact.
constexpr uint64_t non_digit_bytes(uint64_t w, uint64_t values) { return (values | (w + kOnes * 0x46)) & kHighs; }
constexpr uint64_t non_digit_bytes(uint64_t w) { return non_digit_bytes(w, w - kOnes * '0'); }

} // namespace tarn::simd

#endif
