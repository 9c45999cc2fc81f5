// The scanners give the same answer on every path (portable, SSE2, AVX2):
// each run length, each stopping byte and each distance to the data's NUL,
// across the 8-, 16- and 32-byte steps.
#include "scanners/scanners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tarn::scan::Simd;

// Runs `check` once per path, the process's bound restored afterwards.
template <typename Check>
void on_every_path(Check check)
{
    Simd was = tarn::scan::simd_limit;
    for (Simd path : {Simd::portable, Simd::sse2, Simd::avx2}) {
        tarn::scan::simd_limit = path;
        SCOPED_TRACE("path " + std::to_string(int(path)));
        check();
    }
    tarn::scan::simd_limit = was;
}

TEST(Scanners, AvxPathRunsWhereTheCpuHasIt)
{
    if (tarn::simd::cpu_path() != Simd::avx2)
        GTEST_SKIP() << "no AVX2 on this CPU, or built without SIMD";
    Simd was = tarn::scan::simd_limit;
    tarn::scan::simd_limit = Simd::avx2;
    EXPECT_EQ(tarn::scan::scan_path(), Simd::avx2);
    tarn::scan::simd_limit = Simd::sse2;
    EXPECT_NE(tarn::scan::scan_path(), Simd::avx2);
    tarn::scan::simd_limit = was;
}

TEST(Scanners, StringEndsAgreeOnEveryPath)
{
    on_every_path([] {
        for (char stop : {'"', '\\', '\0'}) {
            for (size_t run = 0; run <= 100; ++run) {
                for (size_t after : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(31), size_t(40)}) {
                    // `run` plain bytes (high bytes among them), the stop, more
                    // plain bytes, then the data's NUL.
                    std::string text;
                    for (size_t i = 0; i < run; ++i)
                        text.push_back(i % 7 == 3 ? char(0xE9) : char('a' + i % 26));
                    text.push_back(stop);
                    text.append(after, 'x');
                    std::vector<char> data(text.begin(), text.end());
                    data.push_back(0);
                    char *end = data.data() + text.size();
                    char *got = tarn::scan::scan_string(data.data(), end);
                    ASSERT_EQ(got - data.data(), ptrdiff_t(run)) << "stop " << int(stop) << " after " << after;
                }
            }
        }
    });
}

TEST(Scanners, PlainSpaceEndsAgreeOnEveryPath)
{
    on_every_path([] {
        for (char stop : {'x', '\v', '\f', '\0', '"'}) {
            for (size_t run = 0; run <= 100; ++run) {
                for (size_t after : {size_t(0), size_t(1), size_t(17), size_t(40)}) {
                    std::string text;
                    for (size_t i = 0; i < run; ++i)
                        text.push_back(" \t\n\r"[i % 4]);
                    text.push_back(stop);
                    text.append(after, ' ');
                    std::vector<char> data(text.begin(), text.end());
                    data.push_back(0);
                    const char *end = data.data() + text.size();
                    const char *got = tarn::scan::plain_space_end(data.data(), end);
                    ASSERT_EQ(got - data.data(), ptrdiff_t(run)) << "stop " << int(stop) << " after " << after;
                }
            }
        }
    });
}

// Every byte value that is no plain white space stops a run, at each step.
TEST(Scanners, EveryOtherByteEndsPlainSpace)
{
    on_every_path([] {
        for (int c = 0; c < 256; ++c) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                continue;
            for (size_t run : {size_t(0), size_t(5), size_t(16), size_t(33), size_t(70), size_t(90)}) {
                std::vector<char> data(run, ' ');
                data.push_back(char(c));
                data.insert(data.end(), 40, ' ');
                data.push_back(0);
                const char *end = data.data() + data.size() - 1;
                ASSERT_EQ(tarn::scan::plain_space_end(data.data(), end) - data.data(), ptrdiff_t(run))
                    << "byte " << c;
            }
        }
    });
}

} // namespace
