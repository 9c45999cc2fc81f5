// Reader benchmarks over the standard corpus. Every benchmark first checks
// its answer against the reference parser of corpus.cpp and reports the
// input bytes per second:
//   reader/full/<file>          every value read (numbers with TSCDouble,
//                               strings in all their pieces), 3 KB block
//   reader/skip/<file>          only the root's direct children visited,
//                               everything inside them passed over
//   reader/block/<file>/<size>  the full walk through other block sizes
//   baseline/byte_loop/<file>   a plain loop that looks at every byte once
//                               (counts one byte value, not vectorised)
//   baseline/byte_loop_auto/<file>  the same loop as the compiler likes it
//   stream/4GiB                 a generated document of 4.5 GiB, full walk;
//                               not run by default (--benchmark_filter=stream)

#include "corpus.h"

#include <benchmark/benchmark.h>
#include <tarnscan.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStackReserve = 32;
constexpr uint64_t kNameLimit = 256;
constexpr uint64_t kDefaultBlock = 3072;

void walk_values(const char *parent, TSCDocument *doc, bench::Stats &s, int level)
{
    bool in_object = parent && parent[0] == 'O';
    while (const char *entry = TSCNext(parent, kNameLimit, doc)) {
        s.values++;
        if (level == 1)
            s.root_children++;
        if (in_object) {
            s.members++;
            s.name_bytes += std::strlen(entry + 1);
        }
        switch (entry[0]) {
        case 'A':
        case 'O':
            s.containers++;
            walk_values(entry, doc, s, level + 1);
            break;
        case 'S': {
            int complete = 0;
            uint64_t length = 0;
            do {
                TSCStringEx(&complete, &length, doc);
                s.string_bytes += length;
            } while (!complete);
            s.strings++;
            break;
        }
        case 'N': {
            double d = TSCDouble(doc);
            s.number_sum += TSCNegative(doc) ? -d : d;
            s.numbers++;
            break;
        }
        default:
            TSCBoolean(doc);
            s.literals++;
            break;
        }
    }
}

struct Walk {
    bench::Stats stats;
    int32_t balance;
};

Walk full_walk(TSCInputCallback callback, void *source, std::vector<char> &block)
{
    TSCDocument *doc =
        _TSCOpenDocument(callback, source, block.data(), block.size(), kStackReserve);
    Walk walk{};
    walk_values(nullptr, doc, walk.stats, 0);
    walk.balance = doc->balance;
    TSCCloseDocument(doc);
    return walk;
}

Walk full_walk(const std::string &text, std::vector<char> &block)
{
    TSCSpan span{text.data(), text.size()};
    return full_walk(TSCSpanCallback, &span, block);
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

// The baseline: one look at every byte, one byte per step.
#if defined(__clang__)
__attribute__((noinline)) uint64_t count_byte_plain(const char *p, size_t n, char c)
{
    uint64_t count = 0;
#pragma clang loop vectorize(disable) interleave(disable)
    for (size_t i = 0; i < n; i++)
        count += p[i] == c;
    return count;
}
#elif defined(__GNUC__)
__attribute__((noinline, optimize("no-tree-vectorize"))) uint64_t
count_byte_plain(const char *p, size_t n, char c)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++)
        count += p[i] == c;
    return count;
}
#endif

__attribute__((noinline)) uint64_t count_byte_auto(const char *p, size_t n, char c)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++)
        count += p[i] == c;
    return count;
}

void byte_loop(benchmark::State &state, const std::string &name, bool plain)
{
    const std::string &text = bench::corpus_text(name);
    uint64_t expected = 0;
    for (char c : text)
        expected += c == '"';
    auto count = plain ? count_byte_plain : count_byte_auto;
    if (count(text.data(), text.size(), '"') != expected) {
        state.SkipWithError("byte loop miscounted");
        return;
    }
    for (auto _ : state) {
        const char *data = text.data();
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count(data, text.size(), '"'));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// A generated document of more than 4 GiB: one array of identical records.
class Stream {
public:
    static constexpr uint64_t kBytes = 4608ull << 20;   // 4.5 GiB of records

    Stream()
    {
        const std::string record =
            "{\"id\":123456,\"name\":\"stream item\",\"tags\":[\"a\",\"b\"],\"value\":-1.25,"
            "\"ok\":true},\n";
        while (chunk_.size() < 65536)
            chunk_ += record;
        records_per_chunk_ = chunk_.size() / record.size();
        chunks_ = (kBytes + chunk_.size() - 1) / chunk_.size();
        size_ = 1 + chunks_ * chunk_.size() + 1;
    }

    uint64_t records() const { return chunks_ * records_per_chunk_; }
    uint64_t size() const { return size_; }
    bool offsets_ok() const { return offsets_ok_; }

    static int64_t callback(char *buffer, uint64_t room, int64_t offset, void *self)
    {
        return static_cast<Stream *>(self)->deliver(buffer, room, offset);
    }

private:
    int64_t deliver(char *buffer, uint64_t room, int64_t offset)
    {
        if (uint64_t(offset) != delivered_)
            offsets_ok_ = false;
        uint64_t pos = delivered_, n;
        if (pos >= size_)
            return 0;
        if (pos == 0) {
            buffer[0] = '[';
            n = 1;
        } else if (pos == size_ - 1) {
            buffer[0] = ']';
            n = 1;
        } else {
            uint64_t at = (pos - 1) % chunk_.size();
            n = std::min<uint64_t>(room, chunk_.size() - at);
            std::memcpy(buffer, chunk_.data() + at, n);
        }
        delivered_ += n;
        return int64_t(n);
    }

    std::string chunk_;
    uint64_t records_per_chunk_, chunks_, size_;
    uint64_t delivered_ = 0;
    bool offsets_ok_ = true;
};

void stream_4gib(benchmark::State &state)
{
    std::vector<char> block(kDefaultBlock);
    uint64_t size = 0;
    for (auto _ : state) {
        Stream stream;
        size = stream.size();
        Walk walk = full_walk(Stream::callback, &stream, block);
        uint64_t records = stream.records();
        if (walk.balance != 0 || !stream.offsets_ok() || walk.stats.values != 1 + 8 * records ||
            walk.stats.numbers != 2 * records || walk.stats.string_bytes != 13 * records) {
            state.SkipWithError(("stream walk gave " + bench::describe(walk.stats)).c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

void register_all()
{
    for (const std::string &name : bench::corpus_names()) {
        benchmark::RegisterBenchmark(("reader/full/" + name).c_str(), reader_full, name,
                                     kDefaultBlock);
        benchmark::RegisterBenchmark(("reader/skip/" + name).c_str(), reader_skip, name);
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
