// Reader benchmarks over the standard corpus. Every benchmark first checks
// its answer against the reference parser of corpus.cpp and reports the
// input bytes per second:
//   reader/full/<file>          every value read (numbers with TSCDouble,
//                               strings in all their pieces), 3 KB block
//   reader/skip/<file>          only the root's direct children visited,
//                               everything inside them passed over
//   reader/scalars_left/<file>  the full walk's containers entered, every
//                               string, number and literal left to TSCNext
//   reader/block/<file>/<size>  the full walk through other block sizes
//   baseline/byte_loop/<file>   a plain loop that looks at every byte once
//                               (counts one byte value, not vectorised)
//   baseline/byte_loop_auto/<file>  the same loop as the compiler likes it
//   stream/4GiB                 a generated document of 4.5 GiB, full walk;
//                               not run by default (--benchmark_filter=stream)

#include "contenders.h"
#include "corpus.h"

#include <benchmark/benchmark.h>
#include <tarnscan.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStackReserve = bench::kTarnStackReserve;
constexpr uint64_t kDefaultBlock = bench::kTarnBlock;

struct Walk {
    bench::Stats stats;
    int32_t balance;
};

Walk full_walk(const std::string &text, std::vector<char> &block)
{
    TSCSpan span{text.data(), text.size()};
    Walk walk{};
    walk.stats = bench::tarn_walk(TSCSpanCallback, &span, block, &walk.balance);
    return walk;
}

uint64_t skip_walk(const std::string &text, std::vector<char> &block, int32_t *balance)
{
    TSCSpan span{text.data(), text.size()};
    TSCDocument *doc =
        _TSCOpenDocument(TSCSpanCallback, &span, block.data(), block.size(), kStackReserve);
    uint64_t children = 0;
    while (const char *root = TSCNext(nullptr, 0, doc))
        while (TSCNext(root, 0, doc))
            children++;
    *balance = doc->balance;
    TSCCloseDocument(doc);
    return children;
}

bool check_walk(benchmark::State &state, const Walk &walk, const bench::Stats &expected)
{
    if (walk.balance == 0 && walk.stats == expected)
        return true;
    std::string error = "walk gave " + bench::describe(walk.stats) + ", balance " +
                        std::to_string(walk.balance) + "; expected " + bench::describe(expected);
    state.SkipWithError(error.c_str());
    return false;
}

void reader_full(benchmark::State &state, const std::string &name, uint64_t block_size)
{
    const std::string &text = bench::corpus_text(name);
    bench::Stats expected = bench::reference_stats(text);
    std::vector<char> block(block_size);
    if (!check_walk(state, full_walk(text, block), expected))
        return;
    for (auto _ : state) {
        Walk walk = full_walk(text, block);
        benchmark::DoNotOptimize(walk);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void reader_skip(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    bench::Stats expected = bench::reference_stats(text);
    std::vector<char> block(kDefaultBlock);
    int32_t balance = 0;
    uint64_t children = skip_walk(text, block, &balance);
    if (children != expected.root_children || balance != 0) {
        std::string error = "skip walk gave " + std::to_string(children) + " children, balance " +
                            std::to_string(balance) + "; expected " +
                            std::to_string(expected.root_children);
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(skip_walk(text, block, &balance));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void reader_scalars_left(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    bench::Checksum expected = bench::scalars_left_checksum(bench::reference_stats(text));
    bench::Checksum got = bench::tarn_scalars_left(text);
    if (!(got == expected)) {
        std::string error = "walk gave " + bench::describe(got) + "; expected " + bench::describe(expected);
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::tarn_scalars_left(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void byte_loop(benchmark::State &state, const std::string &name, bool plain)
{
    const std::string &text = bench::corpus_text(name);
    uint64_t expected = 0;
    for (char c : text)
        expected += c == '"';
    auto count = plain ? bench::count_quotes_plain : bench::count_quotes_auto;
    if (count(text.data(), text.size()) != expected) {
        state.SkipWithError("byte loop miscounted");
        return;
    }
    for (auto _ : state) {
        const char *data = text.data();
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count(data, text.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// A generated document of more than 4 GiB: one array of identical records.
void stream_4gib(benchmark::State &state)
{
    bench::RecordStream stream(4608ull << 20);
    bench::Checksum expected = stream.expected();
    for (auto _ : state) {
        bench::Checksum sum = bench::tarn_full(stream);
        if (!(sum == expected)) {
            state.SkipWithError(("stream walk gave " + bench::describe(sum)).c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
}

void register_all()
{
    for (const std::string &name : bench::corpus_names()) {
        benchmark::RegisterBenchmark(("reader/full/" + name).c_str(), reader_full, name,
                                     kDefaultBlock);
        benchmark::RegisterBenchmark(("reader/skip/" + name).c_str(), reader_skip, name);
        benchmark::RegisterBenchmark(("reader/scalars_left/" + name).c_str(), reader_scalars_left, name);
        benchmark::RegisterBenchmark(("baseline/byte_loop/" + name).c_str(), byte_loop, name, true);
        benchmark::RegisterBenchmark(("baseline/byte_loop_auto/" + name).c_str(), byte_loop, name,
                                     false);
    }
    for (const std::string &name : bench::corpus_names())
        for (uint64_t size : {600u, 3072u, 65536u, 1u << 20})
            benchmark::RegisterBenchmark(
                ("reader/block/" + name + "/" + std::to_string(size)).c_str(), reader_full, name,
                size);
    benchmark::RegisterBenchmark("stream/4GiB", stream_4gib)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
}

} // namespace

int main(int argc, char **argv)
{
    register_all();
    // The 4 GiB stream runs only when a filter asks for it.
    std::vector<char *> args(argv, argv + argc);
    bool filtered = false;
    for (char *arg : args)
        filtered = filtered || std::strncmp(arg, "--benchmark_filter", 18) == 0;
    static char skip_stream[] = "--benchmark_filter=-stream/";
    if (!filtered)
        args.push_back(skip_stream);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
