// Compiles one loop once for each path this build has.
//
//   #define TARN_SIMD_LOOP "check/check_loop.h"
//   #include "simd/each_path.h"
//
// includes the file TARN_SIMD_LOOP names three times, in the namespaces
// portable, sse2 and avx2 of the including namespace, each time after
// `using Masks = ` the path's struct (masks.h); the avx2 copy is compiled
// for AVX2 as a whole. A build without x86 SIMD has the portable copy
// alone. TARN_SIMD_SELECT(path, name) then names the copy of `name` that
// `path` selects. No include guard on purpose: a file may compile several
// loops.
#include "simd/masks.h"

#if !defined(TARN_SIMD_LOOP)
#error "define TARN_SIMD_LOOP as the loop's file before including simd/each_path.h"
#endif

namespace portable {
using Masks = ::tarn::simd::Portable;
#include TARN_SIMD_LOOP
} // namespace portable

#if defined(TARN_SIMD_X86)
namespace sse2 {
using Masks = ::tarn::simd::Sse2;
#include TARN_SIMD_LOOP
} // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
using Masks = ::tarn::simd::Avx2;
#include TARN_SIMD_LOOP
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#undef TARN_SIMD_LOOP

#if !defined(TARN_SIMD_SELECT)
#if defined(TARN_SIMD_X86)
#define TARN_SIMD_SELECT(path, name)                                                                 \
    ((path) == ::tarn::simd::Path::avx2   ? avx2::name                                                     \
     : (path) == ::tarn::simd::Path::sse2 ? sse2::name                                                     \
                                          : portable::name)
#else
#define TARN_SIMD_SELECT(path, name) ((void)(path), portable::name)
#endif
#endif
