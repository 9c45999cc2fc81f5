// The reader's test switches, all in one place.
//
// Each fast path of the reader stands for a general one and must leave the
// document exactly as the general one would:
//
//   fast path                                  general path               switch
//   the usual step of TSCNext (usual_step.h)   the round loop             usual_steps
//   the accessors' usual cases                 their begin_read paths     usual_steps
//   the pass's scan (pass_children_fast)       the child-by-child path    usual_steps
//   the straight path of decimal numbers       the general conversion     straight_path
//   the SIMD paths (simd/masks.h)              the portable path          simd_limit
//
// The library has no switch: each is a constant there, and the compiler
// keeps the fast path of every pair and the widest SIMD path the build has.
// The reader's tests build its sources with TARN_SCAN_TESTING, which makes
// each a variable (switches.cpp) they set, so that one machine runs every
// path and the lockstep test holds each fast path to its general one.
#ifndef TARN_SCAN_SWITCHES_H
#define TARN_SCAN_SWITCHES_H

#include "simd/masks.h"

namespace tarn::scan {

using Simd = simd::Path;

#if defined(TARN_SCAN_TESTING)
extern bool usual_steps;
extern bool straight_path;
extern Simd simd_limit;  // the widest SIMD path taken; the processor's own bound still holds
inline bool usual_steps_on() { return usual_steps; }
inline bool straight_path_on() { return straight_path; }
#else
constexpr bool usual_steps_on() { return true; }
constexpr bool straight_path_on() { return true; }
#endif

// The path of the loops compiled once per SIMD path (scanners.cpp,
// pass_over.cpp): the processor's best, asked once.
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
