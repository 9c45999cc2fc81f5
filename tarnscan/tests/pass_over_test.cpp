// Passing over whole children: the 64-byte block walk of the SIMD paths ends
// in exactly the state of the byte-at-a-time scan on the same path (every
// byte of the block, record included), on regular text and on text
// with every kind of irregularity the scan stops at, wherever the window
// ends and however deep the stack may grow.
#include "pass_over.h"
#include "recording_source.h"
#include "scanners.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tarn::scan::Simd;
using tarn_unit::Reader;

// Random regular values, and stray tokens to put into them.
struct Texts {
    std::mt19937 rng;

    size_t pick(size_t n) { return size_t(rng() % n); }

    std::string space()
    {
        static const char *const blanks[] = {"", "", "", " ", "\n    ", "\t", "\r\n"};
        size_t k = pick(8);
        return k == 7 ? std::string(70, ' ') : blanks[k];
    }

    std::string stray()
    {
        static const char *const tokens[] = {",", ":", "]", "}", "[", "{", "\"s\"", "1", "#c\n", "\v", "\f",
                                             "\x80", "x", "tru", "nullx", "-nan(1)", "1.", "+7", "0x1F",
                                             "1e", "01", "-", ".5", "\\"};
        size_t k = pick(sizeof tokens / sizeof *tokens + 1);
        return k == sizeof tokens / sizeof *tokens ? std::string(1, '\0') : tokens[k];
    }

    std::string scalar()
    {
        static const char *const scalars[] = {"0", "-1", "12345678901", "-0.5e3", "1E+2", "3.25", "true", "false",
                                              "null", "True", "nulls", "-12.5", "9"};
        static const char *const strings[] = {"\"\"", "\"a\"", "\"a\\\"b\"", "\"\\\\\"", "\"x\\\\\\\"]\"",
                                              "\"{[,:]}\"", "\"\xC3\xA9\"", "\"\\u00e9\""};
        if (pick(3) == 0) {
            std::string s = "\"";
            size_t n = pick(90);
            for (size_t i = 0; i < n; ++i)
                s.push_back(i % 13 == 5 ? '\\' : char('a' + i % 26));
            if (s.back() == '\\')
                s.push_back('n');
            return s + "\"";
        }
        return pick(2) ? scalars[pick(sizeof scalars / sizeof *scalars)]
                       : strings[pick(sizeof strings / sizeof *strings)];
    }

    std::string value(int depth)
    {
        if (depth > 0 && pick(3) == 0) {
            bool object = pick(2);
            std::string s = object ? "{" : "[";
            size_t n = pick(5);
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    s += space() + ",";
                s += space();
                if (object)
                    s += scalar_name() + space() + ":" + space();
                s += value(depth - 1);
            }
            return s + space() + (pick(2) ? (object ? "}" : "]") : (object ? "]" : "}"));
        }
        return scalar();
    }

    std::string scalar_name() { return pick(8) ? "\"k" + std::to_string(pick(100)) + "\"" : "\"k\\\"\""; }
};

// The block after passing over the children of the container on top, on
// the given path, from the state in `start`.
std::vector<char> pass_on(Reader &r, const std::vector<char> &start, Simd path, bool by_blocks)
{
    char *block = reinterpret_cast<char *>(r.doc);
    std::memcpy(block, start.data(), start.size());
    tarn::scan::simd_limit = path;
    tarn::scan::pass_children(tarn::scan::rec(r.doc), by_blocks);
    return std::vector<char>(block, block + start.size());
}

TEST(PassOver, BlockWalkEndsWhereTheByteScanEnds)
{
#if !defined(TARN_SCAN_SSE2)
    GTEST_SKIP() << "built without SIMD";
#else
    Simd was = tarn::scan::simd_limit;
    std::vector<Simd> paths = {Simd::sse2};
    if (tarn::scan::cpu_has_avx2())
        paths.push_back(Simd::avx2);
    int moved = 0;
    Texts gen{std::mt19937(7)};
    for (int n = 0; n < 1500; ++n) {
        // A regular text, its tokens at any offset from the walk's start,
        // then the same with one stray token somewhere, strings included.
        std::string regular = gen.value(6);
        std::string text(1 + gen.pick(64), ' ');
        text[0] = '[';
        text += regular;
        text += ']';
        for (int variant = 0; variant < 4; ++variant) {
            size_t at = 1 + gen.pick(text.size() - 1);
            std::string t = variant == 0 ? text : text.substr(0, at) + gen.stray() + text.substr(at);
            for (uint64_t size : {600u, 1000u, 4096u}) {
                for (uint32_t reserve : {3u, 6u, 40u}) {
                    Reader r(t, size, reserve);
                    tarn::scan::simd_limit = Simd::portable;
                    const char *top = r.next(nullptr);
                    if (!top || (*top != 'A' && *top != 'O') || *r.doc->cursor != ',')
                        continue;
                    const char *block = reinterpret_cast<const char *>(r.doc);
                    std::vector<char> start(block, block + r.doc->capacity + 89);
                    for (Simd path : paths) {
                        std::vector<char> want = pass_on(r, start, path, false);
                        moved += want != start;
                        std::vector<char> got = pass_on(r, start, path, true);
                        ASSERT_TRUE(got == want)
                            << "path " << int(path) << " size " << size << " reserve " << reserve << " text " << t;
                    }
                    std::memcpy(reinterpret_cast<char *>(r.doc), start.data(), start.size());
                }
            }
        }
    }
    EXPECT_GT(moved, 10000);  // the table passes over something, not only stops at once
    tarn::scan::simd_limit = was;
#endif
}

} // namespace
