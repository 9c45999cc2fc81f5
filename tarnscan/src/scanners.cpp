// The AVX2 loops of the scanners, for the long runs that outlast the inline
// 16-byte step. Only these functions are compiled for AVX2; they run only
// where the CPU reports it.
#include "scanners.h"

namespace tarn::scan {

#if defined(TARN_SCAN_TESTING)
Simd simd_limit = Simd::avx2;
#endif

#if defined(TARN_SCAN_AVX2)
namespace {

// 32 bytes a step while that many lie before `end` (the data's NUL): the
// first byte that is none of space, TAB, LF, CR, or where fewer remain.
[[gnu::target("avx2")]] const char *plain_space_end_avx2(const char *p, const char *end)
{
    for (; end - p >= 32; p += 32) {
        if (unsigned other = ~plain_space_mask_avx2(p))
            return p + __builtin_ctz(other);
    }
    return p;
}

// The same for the first '"', '\\' or NUL; the step may take in the NUL.
[[gnu::target("avx2")]] char *scan_string_avx2(char *p, const char *end)
{
    for (; end - p >= 31; p += 32) {
        if (unsigned mask = string_stop_mask_avx2(p))
            return p + __builtin_ctz(mask);
    }
    return p;
}

} // namespace

const char *plain_space_end_long(const char *p, const char *end)
{
    if (use_avx2())
        p = plain_space_end_avx2(p, end);
    return scan_run(p, end, not_plain_space_mask, plain_space);
}

char *scan_string_long(char *p, const char *end)
{
    if (use_avx2())
        p = scan_string_avx2(p, end);
    // The 16-byte steps and the bytes, now that the run is short of 32.
    for (; end - p >= 15; p += 16) {
        if (unsigned mask = string_stop_mask(p))
            return p + __builtin_ctz(mask);
    }
    while (*p != '"' && *p != '\\' && *p != 0)
        ++p;
    return p;
}
#endif

} // namespace tarn::scan
