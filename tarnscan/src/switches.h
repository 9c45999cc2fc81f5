// The reader's test switches, all in one place.
//
// The library has none of them: each is a constant there, and the
// compiler takes the fast path of every pair and the widest SIMD path the
// build has. The reader's tests build its sources with TARN_SCAN_TESTING,
// which makes each a variable they set, so that one machine runs every
// path and holds each fast path to the general one it stands for.
#ifndef TARN_SCAN_SWITCHES_H
#define TARN_SCAN_SWITCHES_H

#include "simd/masks.h"

namespace tarn::scan {

using Simd = simd::Path;

#if defined(TARN_SCAN_TESTING)
// The widest SIMD path taken (the processor's own bound still holds).
extern Simd simd_limit;
#endif

// The path of the loops compiled once per path (scanners.cpp, pass_over.cpp):
// the processor's best, asked once.
inline Simd scan_path()
{
    static const Simd best = simd::cpu_path();
#if defined(TARN_SCAN_TESTING)
    return simd_limit < best ? simd_limit : best;
#else
    return best;
#endif
}

// Whether the steps inlined into the hot paths take the masks of
// simd::Inline (where it has any) rather than bytes and words.
#if defined(TARN_SCAN_TESTING)
inline bool wide_steps() { return simd::Inline::kWidth > 0 && simd_limit >= Simd::sse2; }
#else
constexpr bool wide_steps() { return simd::Inline::kWidth > 0; }
#endif

} // namespace tarn::scan

#endif
