// The long runs of the scanners, compiled once per path of the SIMD layer
// (simd/each_path.h includes this file once per path, after `using Masks =`
// the path's masks): Masks::kWidth bytes a step while that many lie before
// `end` (the data's NUL), then, on a path wider than 16 bytes, 16-byte
// steps, then bytes. No include guard on purpose.

// The first byte at or after p that is none of space, TAB, LF, CR.
inline const char *plain_space_run(const char *p, const char *end)
{
    if constexpr (Masks::kWidth > 0) {
        for (; end - p >= Masks::kWidth; p += Masks::kWidth) {
            if (unsigned other = ~Masks::blanks(p) & Masks::kAll)
                return p + __builtin_ctz(other);
        }
    }
    return scan_run(p, end, not_plain_space_mask, plain_space);
}

// The first '"', '\\' or NUL at or after p; a step may take in the NUL.
inline char *string_run(char *p, const char *end)
{
    if constexpr (Masks::kWidth > 0) {
        for (; end - p >= Masks::kWidth - 1; p += Masks::kWidth) {
            if (unsigned mask = Masks::quote_stops(p))
                return p + __builtin_ctz(mask);
        }
    }
    if constexpr (Masks::kWidth > 16) {
        for (; end - p >= 15; p += 16) {
            if (unsigned mask = simd::Sse2::quote_stops(p))
                return p + __builtin_ctz(mask);
        }
    }
    while (*p != '"' && *p != '\\' && *p != 0)
        ++p;
    return p;
}
