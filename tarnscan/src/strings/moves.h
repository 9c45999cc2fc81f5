// Short moves within the block without a call: names into the stack,
// decoded runs of strings. Source and destination may overlap; each size
// class loads all it moves before its first store, so the result is
// memmove's in either direction.
#ifndef TARN_SCAN_MOVES_H
#define TARN_SCAN_MOVES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn::scan {

// n at most 32. It makes no call, so a caller that is otherwise a leaf
// stays one.
inline void move_short(char *to, const char *from, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 16) {
        char a[16], b[16];
        std::memcpy(a, from, 16);
        std::memcpy(b, from + n - 16, 16);
        std::memcpy(to, a, 16);
        std::memcpy(to + n - 16, b, 16);
    } else if (n < 4) {
        if (n == 0)
            return;
        char a = from[0], b = from[n >> 1], c = from[n - 1];  // 1 to 3 bytes
        to[0] = a;
        to[n >> 1] = b;
        to[n - 1] = c;
    }
}

inline void move_bytes(char *to, const char *from, size_t n)
{
    if (n <= 32)
        move_short(to, from, n);
    else
        std::memmove(to, from, n);
}

} // namespace tarn::scan

#endif
