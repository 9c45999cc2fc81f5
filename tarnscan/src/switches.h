// The reader's test switches, all in one place.
//
// Each fast path of the reader stands for a general one and must leave the
// document exactly as the general one would. The fast path of a pair is
// named usual_..., its general path general_... (or, below, by its word):
//
//   fast path                              general path                   switch
//   usual_array_step, usual_object_step    general_next (the rounds)      usual_steps
//   the usual pass (usual_pass.h)          pass_value, in the rounds      usual_steps
//   usual_boolean, usual_string            general_boolean, _string_ex    usual_steps
//   usual_pass_children (the pass)         child by child, in the rounds  usual_steps
//   the straight path (plain_decimal)      general_double                 straight_path
//   the SIMD paths (simd/masks.h)          the portable path              simd_limit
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
