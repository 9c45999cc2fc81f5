// The checking source against yajl's parser over the standard corpus, input
// bytes per second:
//   check/whole/<file>    TSCCheckFeed over the whole text, then TSCCheckEnd
//   check/reader/<file>   the reader's way in: TSCCheckCallback over
//                         TSCSpanCallback, pulled in 3 KB-block pieces
//   yajl/parse/<file>     yajl_parse and yajl_complete_parse, no callbacks
//                         (left out when the build found no yajl)
// Each checks its verdict (the corpus is valid JSON) before it is timed. By
// default every benchmark runs 5 times in random interleaved order, and a
// table of medians with each checker run's speed over yajl's closes the run.

#include "corpus.h"

#include <benchmark/benchmark.h>
#include <tarnscan.h>

#ifdef TARN_BENCH_YAJL
#  include <yajl/yajl_parse.h>
#endif

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

bool check_whole(const std::string &text)
{
    TSCCheck check;
    TSCCheckInit(nullptr, nullptr, 0, 0, &check);
    TSCCheckFeed(text.data(), text.size(), &check);
    return TSCCheckEnd(&check) == 1;
}

void bench_check_whole(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    if (!check_whole(text)) {
        state.SkipWithError("the checker rejects a valid document");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(check_whole(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// Pulls the text as a reader with a 3 KB block would first ask for it.
bool check_through_callback(const std::string &text, std::vector<char> &buffer)
{
    TSCSpan span{text.data(), text.size()};
    TSCCheck check;
    TSCCheckInit(TSCSpanCallback, &span, 0, 0, &check);
    int64_t offset = 0;
    for (;;) {
        const int64_t got = TSCCheckCallback(buffer.data(), buffer.size(), offset, &check);
        if (got <= 0)
            break;
        offset += got;
    }
    return check.error == 0 && check.finished && uint64_t(offset) == text.size();
}

void bench_check_reader(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    std::vector<char> buffer(3072 - 91 - 32);
    if (!check_through_callback(text, buffer)) {
        state.SkipWithError("the checker rejects a valid document");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(check_through_callback(text, buffer));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

#ifdef TARN_BENCH_YAJL
bool yajl_whole(const std::string &text)
{
    yajl_handle handle = yajl_alloc(nullptr, nullptr, nullptr);
    bool ok = yajl_parse(handle, reinterpret_cast<const unsigned char *>(text.data()), text.size()) ==
                  yajl_status_ok &&
              yajl_complete_parse(handle) == yajl_status_ok;
    yajl_free(handle);
    return ok;
}

void bench_yajl(benchmark::State &state, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    if (!yajl_whole(text)) {
        state.SkipWithError("yajl rejects a valid document");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(yajl_whole(text));
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
#endif

// Keeps the medians for the closing table.
class Medians : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytes_per_second;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.benchmark_name();
            const bool median = run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !bytes_per_second.count(name))) {
                auto it = run.counters.find("bytes_per_second");
                if (it != run.counters.end())
                    bytes_per_second[median ? run.run_name.str() : name] = it->second;
            }
        }
    }
};

void print_table(const Medians &medians)
{
    std::printf("\n%-14s %14s %14s %14s %8s %8s\n", "document", "check/whole", "check/reader",
                "yajl/parse", "whole", "reader");
    for (const std::string &name : bench::corpus_names()) {
        auto get = [&](const std::string &key) {
            auto it = medians.bytes_per_second.find(key + name);
            return it == medians.bytes_per_second.end() ? 0.0 : it->second / 1e6;
        };
        const double whole = get("check/whole/"), reader = get("check/reader/"),
                     yajl = get("yajl/parse/");
        std::printf("%-14s %9.0f MB/s %9.0f MB/s %9.0f MB/s %7.2fx %7.2fx\n", name.c_str(),
                    whole, reader, yajl, yajl > 0 ? whole / yajl : 0.0,
                    yajl > 0 ? reader / yajl : 0.0);
    }
#ifndef TARN_BENCH_YAJL
    std::printf("(yajl was not found when this was built: no ratio)\n");
#endif
    std::printf("whole, reader: each checker run's median over yajl's (MB/s are 10^6 bytes/s)\n");
}

}  // namespace

int main(int argc, char **argv)
{
    for (const std::string &name : bench::corpus_names()) {
        benchmark::RegisterBenchmark(("check/whole/" + name).c_str(), bench_check_whole, name);
        benchmark::RegisterBenchmark(("check/reader/" + name).c_str(), bench_check_reader, name);
#ifdef TARN_BENCH_YAJL
        benchmark::RegisterBenchmark(("yajl/parse/" + name).c_str(), bench_yajl, name);
#endif
    }
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        args.push_back(repetitions);
        args.push_back(interleave);
        args.push_back(aggregates);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Medians medians;
    benchmark::RunSpecifiedBenchmarks(&medians);
    print_table(medians);
    benchmark::Shutdown();
    return 0;
}
