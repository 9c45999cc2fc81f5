// The reader tests' main: `--simd=portable|sse2|avx2` bounds the scanner
// paths the reader takes (AVX2 only where the CPU has it), so that CTest
// runs every test through each path on one machine.
#include "switches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--simd=", 7) != 0)
            continue;
        const char *path = arg + 7;
        using tarn::scan::Simd;
        if (std::strcmp(path, "portable") == 0) {
            tarn::scan::simd_limit = Simd::portable;
        } else if (std::strcmp(path, "sse2") == 0) {
            tarn::scan::simd_limit = Simd::sse2;
        } else if (std::strcmp(path, "avx2") == 0) {
            tarn::scan::simd_limit = Simd::avx2;
        } else {
            std::fprintf(stderr, "unknown --simd path: %s\n", path);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
