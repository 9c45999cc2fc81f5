// Speed of the utility library on ordinary and hostile inputs, beside the
// plain algorithms it replaces (compare-at-every-candidate search, the
// recursive backtracking matcher) and the C library's snprintf().
#include <stdio.h>
#include <string.h>

#include <string>

#include <benchmark/benchmark.h>
#include <tarnstr.h>

#include "../tests/reference_match.h"

namespace {

// Tries each position in turn: the folded first byte filters candidates before strncasecmp()
// compares up to count bytes. A needle that almost matches everywhere therefore costs about
// haystack length times needle length.
const char *plain_search(const char *haystack, const char *needle, size_t count)
{
    for (const char *at = haystack; *at != '\0'; ++at)
        if (reference::upper(*at) == reference::upper(*needle) && strncasecmp(at, needle, count) == 0)
            return at;
    return nullptr;
}

// n stars each followed by "a", then "b": no match against a run of a's,
// after trying every way of placing the a's.
std::string hostile_pattern(int stars)
{
    std::string pattern;
    // Two stars give "*a*ab".
    for (int i = 0; i < stars; ++i)
        pattern += "*a";
    return pattern + "b";
}

void BM_stripat_file_names(benchmark::State &state)
{
    // The names cover a match that needs case folding, ".txt" in the middle only, a star that must
    // run past the first ".txt", no dot at all, and a plain match.
    const char *names[] = {"report.TXT", "report.txt.bak", "a.txt.txt", "notes", "x.txt"};
    for (auto _ : state)
        for (const char *name : names)
            benchmark::DoNotOptimize(stripat(name, "*.txt"));
    // The 5 must equal the number of entries in names, or the items-per-second figure is wrong.
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_stripat_file_names);

void BM_stripat_hostile(benchmark::State &state)
{
    std::string pattern = hostile_pattern(static_cast<int>(state.range(0)));
    std::string subject(static_cast<size_t>(state.range(1)), 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(stripat(subject.c_str(), pattern.c_str()));
}
// Arguments are stars, then subject length. Stars must stay below 15, where stripat() refuses the
// pattern outright and no matching would be timed.
BENCHMARK(BM_stripat_hostile)->Args({5, 40})->Args({8, 40})->Args({13, 200})->Args({13, 100000});

void BM_recursive_hostile(benchmark::State &state)
{
    std::string pattern = hostile_pattern(static_cast<int>(state.range(0)));
    std::string subject(static_cast<size_t>(state.range(1)), 'a');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            reference::reference_match(subject.c_str(), pattern.c_str(), pattern.size(), 1));
}
// Only the short subjects run here: 5 a's can be placed in 40 bytes in 658,008 ways and 8 in
// 76,904,685, while 13 in 200 would not finish.
BENCHMARK(BM_recursive_hostile)->Args({5, 40})->Args({8, 40});

void BM_stristrn_text(benchmark::State &state)
{
    std::string haystack;
    while (haystack.size() < 64 * 1024)
        haystack += "The quick brown fox jumps over the lazy dog. ";
    haystack += "Needle in the HAYSTACK";
    // 22 is the needle's exact length. A larger count would compare only the end of the haystack
    // instead of searching through it.
    for (auto _ : state)
        benchmark::DoNotOptimize(stristrn(haystack.c_str(), "needle in the haystack", 22));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(haystack.size()));
}
BENCHMARK(BM_stristrn_text);

template <bool plain>
void BM_search_repetitive(benchmark::State &state)
{
    std::string haystack(64 * 1024, 'a');
    // Upper case against lower case makes folding necessary, and the final "b" fails only after
    // the whole run of a's has matched.
    std::string needle = std::string(static_cast<size_t>(state.range(0)), 'A') + "b";
    for (auto _ : state)
        benchmark::DoNotOptimize(plain ? plain_search(haystack.c_str(), needle.c_str(), needle.size())
                                       : stristrn(haystack.c_str(), needle.c_str(), needle.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(haystack.size()));
}
BENCHMARK(BM_search_repetitive<false>)->Arg(16)->Arg(1024);
BENCHMARK(BM_search_repetitive<true>)->Arg(16)->Arg(1024);

void BM_strprintf_number(benchmark::State &state)
{
    char buffer[256];
    int32_t value = -123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strprintf(buffer, sizeof buffer, nullptr, "%ld", static_cast<long>(value)));
        // Makes the compiler assume the buffer is read, so the stored text counts as used along
        // with the returned length.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_strprintf_number);

void BM_snprintf_number(benchmark::State &state)
{
    char buffer[256];
    int32_t value = -123456789;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(value)));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_snprintf_number);

} // namespace

// Defines main(), so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
