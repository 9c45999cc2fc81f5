// One walk of one document by one reader, for callgrind.py: instruction
// counts are steady on a busy machine where times are not. Only the
// measured walks are collected (the program is run with
// --collect-atstart=no); a first walk outside them resolves lazy bindings
// and warms the caches. Prints the bytes and values that the counts are
// divided by.
//
//   bench_callgrind [--baseline LIB] full|pass|scalars <document> [reader] [walks]
//   bench_callgrind [--baseline LIB] stream <MiB> [reader] [walks]
//
// Readers: tarn (default), rapidjson-memory, rapidjson-file, yajl, simdjson,
// and tarn-baseline: the libtarnscan.so given with --baseline. --list names
// the readers this build has. `scalars` is tarn's full walk with every
// string, number and literal left for the next TSCNext to pass over.

#include "contenders.h"
#include "corpus.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

volatile uint64_t sink;

// The walk of `reader` for `task`, or an empty function when it has none.
std::function<uint64_t()> pick(const std::string &task, const std::string &reader,
                               const std::string &text, bench::Source &source,
                               const bench::TarnApi *base)
{
    if (reader == "tarn-baseline" && !base)
        return {};
    if (reader == "tarn-baseline" || reader == "tarn") {
        const bench::TarnApi *api = reader == "tarn" ? nullptr : base;
        if (task == "pass")
            return [&text, api] { return uint64_t(bench::tarn_pass_over(text, api)); };
        if (task == "scalars")
            return [&text, api] { return bench::tarn_scalars_left(text, api).values; };
        if (task == "full")
            return [&text, api] { return bench::tarn_full(text, bench::kTarnBlock, api).values; };
        return [&source, api] { return bench::tarn_full(source, api).values; };
    }
    if (task == "scalars")
        return {};  // tarn's own walk: the full walk with its scalars left unread
    if (task == "pass") {
#ifdef TARN_BENCH_HAVE_SIMDJSON
        if (reader == "simdjson") {
            std::shared_ptr<bench::SimdjsonDoc> doc(bench::simdjson_prepare(text),
                                                    bench::simdjson_release);
            return [doc] { return uint64_t(bench::simdjson_pass_over(doc.get())); };
        }
#endif
        return {};
    }
    [[maybe_unused]] bool whole = task == "full";
#ifdef TARN_BENCH_HAVE_RAPIDJSON
    if (reader == "rapidjson-memory" && whole)
        return [&text] { return bench::rapidjson_memory(text).values; };
    if (reader == "rapidjson-file")
        return [&source] { return bench::rapidjson_file(source).values; };
#endif
#ifdef TARN_BENCH_HAVE_YAJL
    if (reader == "yajl")
        return whole ? std::function<uint64_t()>([&text] { return bench::yajl_chunks(text).values; })
                     : [&source] { return bench::yajl_chunks(source).values; };
#endif
#ifdef TARN_BENCH_HAVE_SIMDJSON
    if (reader == "simdjson" && whole) {
        std::shared_ptr<bench::SimdjsonDoc> doc(bench::simdjson_prepare(text), bench::simdjson_release);
        return [doc] { return bench::simdjson_full(doc.get()).values; };
    }
#endif
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    const bench::TarnApi *base = nullptr;
    if (argc > 2 && std::string(argv[1]) == "--baseline") {
        std::string error;
        base = bench::tarn_load(argv[2], error);
        if (!base) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc == 2 && std::string(argv[1]) == "--list") {
        // The readers this build has, for callgrind.py.
        std::printf("tarn tarn-baseline");
#ifdef TARN_BENCH_HAVE_RAPIDJSON
        std::printf(" rapidjson-memory rapidjson-file");
#endif
#ifdef TARN_BENCH_HAVE_YAJL
        std::printf(" yajl");
#endif
#ifdef TARN_BENCH_HAVE_SIMDJSON
        std::printf(" simdjson");
#endif
        std::printf("\n");
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--baseline LIB] full|pass|scalars <document> | stream <MiB>  [reader] [walks]\n",
                     argv[0]);
        return 2;
    }
    std::string task = argv[1];
    std::string reader = argc > 3 ? argv[3] : "tarn";
    int walks = argc > 4 ? std::atoi(argv[4]) : 1;
    bool stream = task == "stream";
    std::string text;
    std::unique_ptr<bench::Source> source;
    uint64_t values;
    if (stream) {
        auto records = std::make_unique<bench::RecordStream>(uint64_t(std::atof(argv[2]) * (1 << 20)));
        values = records->expected().values;
        source = std::move(records);
    } else {
        text = bench::corpus_text(argv[2]);
        values = bench::reference_stats(text).values;
        source = std::make_unique<bench::TextSource>(text);
    }
    std::function<uint64_t()> walk = pick(task, reader, text, *source, base);
    if (!walk || walks < 1) {
        std::fprintf(stderr, "%s: no %s walk for reader %s\n", argv[0], task.c_str(), reader.c_str());
        return 2;
    }
    sink = walk();
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < walks; i++)
        sink = walk();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("bytes %llu values %llu walks %d\n", (unsigned long long)source->size(),
                (unsigned long long)values, walks);
    return 0;
}
