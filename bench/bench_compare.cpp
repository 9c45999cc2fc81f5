// tarn's reader side by side with its peers, in one interleaved run.
//
// Every contender is checked against the reference parser (corpus.cpp)
// before anything is timed. Then each round times every contender once, in
// an order that rotates from round to round, so that all figures share the
// machine's conditions; a contender's time in a round covers as many walks
// as make up --min-ms. Printed: MB/s of input (10^6 bytes a second) as
// median [min, max] over the rounds, and tarn's median over each peer's
// with the range of the per-round ratios, as Markdown tables.
//
//   bench_compare [--rounds N] [--min-ms MS] [--tasks full,pass,blocks,scalars,stream]
//                 [--stream] [--stream-gib G] [--stream-rounds N]
//                 [--baseline path/to/libtarnscan.so] [--check] [--cpu N]
//
// Tasks: full (every value read), pass (all but the root's children passed
// over, with the every-byte loops), blocks (tarn's full walk through blocks
// of 600 bytes to 1 MiB), scalars (every container entered and each
// string, number and literal left to the next TSCNext, beside the full walk
// that reads them: the ratio is left over read), stream (the generated
// small-record stream, 4.5 GiB by default; only with --stream or --tasks
// stream). --baseline adds another
// build of the reader (e.g. main's) to every task, so that a change is
// judged against it in the same run. --check checks every answer and times
// nothing. --cpu keeps the process on one core.

#include "contenders.h"
#include "corpus.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Contender {
    std::string task;   // the table it belongs to
    std::string column; // the document
    std::string row;    // who reads it, and how
    bool tarn;          // the row the ratios are taken against
    uint64_t bytes;     // input bytes of one walk
    std::function<uint64_t()> walk;  // one walk; the result only defeats dead-code removal
    std::function<std::string()> check; // empty when the walk gives the right answer
    uint64_t walks = 1; // walks per timed sample
    std::vector<double> mbps; // one figure per round
    std::string versus; // the tarn row its ratio is taken over (empty: the task's first)
};

struct Options {
    int rounds = 15;
    double min_ms = 50;
    std::set<std::string> tasks = {"full", "pass", "blocks", "scalars"};
    double stream_gib = 4.5;
    int stream_rounds = 3;
    bool check_only = false;    // check every answer, time nothing
    int cpu = -1;               // the core to run on (-1: wherever the system puts it)
    std::string baseline;       // another build's libtarnscan.so, timed beside this one
    const bench::TarnApi *base = nullptr;
};

volatile uint64_t sink;

std::string expect_sum(const bench::Checksum &got, const bench::Checksum &want)
{
    if (got == want)
        return "";
    return "gave " + bench::describe(got) + "; expected " + bench::describe(want);
}

std::string expect_count(int64_t got, uint64_t want)
{
    if (got >= 0 && uint64_t(got) == want)
        return "";
    return "gave " + std::to_string(got) + "; expected " + std::to_string(want);
}

// The contenders of the full walk and the pass-over for one document.
void add_document(std::vector<Contender> &all, const Options &options, const std::string &name)
{
    const std::string &text = bench::corpus_text(name);
    bench::Stats stats = bench::reference_stats(text);
    bench::Checksum want = bench::checksum_of(stats);
    uint64_t n = text.size();
    auto full = [&](std::string row, bool tarn, std::function<bench::Checksum()> walk,
                    const char *task = "full", std::string versus = "") {
        all.push_back({task, name, row, tarn, n,
                       [walk] { return walk().values; },
                       [walk, want] { return expect_sum(walk(), want); }, 1, {}, versus});
    };
    auto pass = [&](std::string row, bool tarn, std::function<int64_t()> walk, uint64_t want) {
        all.push_back({"pass", name, row, tarn, n, [walk] { return uint64_t(walk()); },
                       [walk, want] { return expect_count(walk(), want); }, 1, {}, ""});
    };
    if (options.tasks.count("full")) {
        full("tarnscan, 3 KB block, TSCSpanCallback", true, [&text] { return bench::tarn_full(text); });
        if (const bench::TarnApi *base = options.base)
            full("tarnscan baseline, 3 KB block, TSCSpanCallback", false,
                 [&text, base] { return bench::tarn_full(text, bench::kTarnBlock, base); });
#ifdef TARN_BENCH_HAVE_RAPIDJSON
        full("RapidJSON SAX, in memory (StringStream)", false,
             [&text] { return bench::rapidjson_memory(text); });
        auto source = std::make_shared<bench::TextSource>(text);
        full("RapidJSON SAX, 64 KiB FileReadStream", false,
             [source] { return bench::rapidjson_file(*source); });
#endif
#ifdef TARN_BENCH_HAVE_YAJL
        full("yajl, fed 64 KiB chunks", false, [&text] { return bench::yajl_chunks(text); });
#endif
    }
#ifdef TARN_BENCH_HAVE_SIMDJSON
    std::shared_ptr<bench::SimdjsonDoc> doc;
    if (options.tasks.count("full") || options.tasks.count("pass"))
        doc.reset(bench::simdjson_prepare(text), bench::simdjson_release);
    if (!doc && (options.tasks.count("full") || options.tasks.count("pass")))
        std::fprintf(stderr, "%s: simdjson could not allocate its parser: left out\n", name.c_str());
    std::string simd = std::string("simdjson On Demand (") + bench::simdjson_kernel() + ")";
    if (doc && options.tasks.count("full"))
        full(simd + ", whole document", false, [doc] { return bench::simdjson_full(doc.get()); });
#endif
    if (options.tasks.count("blocks"))
        for (uint64_t size : {600u, 3072u, 65536u, 1u << 20}) {
            std::string row = "tarnscan, " + std::to_string(size) + "-byte block";
            full(row, true, [&text, size] { return bench::tarn_full(text, size); }, "blocks");
            if (const bench::TarnApi *base = options.base)
                full("tarnscan baseline, " + std::to_string(size) + "-byte block", false,
                     [&text, size, base] { return bench::tarn_full(text, size, base); }, "blocks",
                     row);
        }
    if (options.tasks.count("scalars")) {
        // Left beside read: the ratio is the first row's median over the
        // second's, and each baseline row is held to its own walk.
        const std::string left = "tarnscan, scalars left to TSCNext";
        const std::string read = "tarnscan, scalars read (the full walk)";
        bench::Checksum left_sum = bench::scalars_left_checksum(stats);
        auto scalars = [&](std::string row, bool tarn, std::function<bench::Checksum()> walk,
                           bench::Checksum expected, std::string versus) {
            all.push_back({"scalars", name, row, tarn, n, [walk] { return walk().values; },
                           [walk, expected] { return expect_sum(walk(), expected); }, 1, {}, versus});
        };
        scalars(left, true, [&text] { return bench::tarn_scalars_left(text); }, left_sum, "");
        scalars(read, true, [&text] { return bench::tarn_full(text); }, want, left);
        if (const bench::TarnApi *base = options.base) {
            scalars("tarnscan baseline, scalars left to TSCNext", false,
                    [&text, base] { return bench::tarn_scalars_left(text, base); }, left_sum, left);
            scalars("tarnscan baseline, scalars read (the full walk)", false,
                    [&text, base] { return bench::tarn_full(text, bench::kTarnBlock, base); }, want, read);
        }
    }
    if (options.tasks.count("pass")) {
        pass("tarnscan, root's children only", true, [&text] { return bench::tarn_pass_over(text); },
             stats.root_children);
        if (const bench::TarnApi *base = options.base)
            pass("tarnscan baseline, root's children only", false,
                 [&text, base] { return bench::tarn_pass_over(text, base); }, stats.root_children);
#ifdef TARN_BENCH_HAVE_SIMDJSON
        if (doc)
            pass(simd + ", root's children only", false,
                 [doc] { return bench::simdjson_pass_over(doc.get()); }, stats.root_children);
#endif
        uint64_t quotes = uint64_t(std::count(text.begin(), text.end(), '"'));
        pass("every-byte loop (one byte a step)", false,
             [&text] { return int64_t(bench::count_quotes_plain(text.data(), text.size())); }, quotes);
        pass("every-byte loop, vectorised (for scale)", false,
             [&text] { return int64_t(bench::count_quotes_auto(text.data(), text.size())); }, quotes);
    }
}

void add_stream(std::vector<Contender> &all, const Options &options)
{
    auto stream = std::make_shared<bench::RecordStream>(uint64_t(options.stream_gib * (1ull << 30)));
    bench::Checksum want = stream->expected();
    std::string column = "records, " + std::to_string(stream->size()) + " bytes";
    auto add = [&](std::string row, bool tarn, std::function<bench::Checksum()> walk) {
        // One walk is the check; the stream is too long to walk twice for it.
        auto last = std::make_shared<bench::Checksum>();
        all.push_back({"stream", column, row, tarn, stream->size(),
                       [walk, last] { *last = walk(); return last->values; },
                       [last, want] { return expect_sum(*last, want); }, 1, {}, ""});
    };
    add("tarnscan, 3 KB block, callback", true, [stream] { return bench::tarn_full(*stream); });
    if (const bench::TarnApi *base = options.base)
        add("tarnscan baseline, 3 KB block, callback", false,
            [stream, base] { return bench::tarn_full(*stream, base); });
#ifdef TARN_BENCH_HAVE_RAPIDJSON
    add("RapidJSON SAX, 64 KiB FileReadStream", false, [stream] { return bench::rapidjson_file(*stream); });
#endif
#ifdef TARN_BENCH_HAVE_YAJL
    add("yajl, fed 64 KiB chunks", false, [stream] { return bench::yajl_chunks(*stream); });
#endif
}

double seconds_of(Contender &c)
{
    auto start = Clock::now();
    for (uint64_t i = 0; i < c.walks; i++)
        sink = c.walk();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Warms each contender up and sizes its sample to --min-ms.
void calibrate(std::vector<Contender> &all, const Options &options)
{
    for (Contender &c : all) {
        c.walks = 1;
        double once = seconds_of(c);
        c.walks = std::max<uint64_t>(1, uint64_t(std::ceil(options.min_ms / 1e3 / once)));
    }
}

void run_rounds(std::vector<Contender> &all, int rounds)
{
    for (int round = 0; round < rounds; round++) {
        for (size_t k = 0; k < all.size(); k++) {
            Contender &c = all[(k + size_t(round)) % all.size()];
            double s = seconds_of(c);
            c.mbps.push_back(double(c.bytes) * double(c.walks) / s / 1e6);
        }
        std::fprintf(stderr, "\rround %d of %d", round + 1, rounds);
    }
    std::fprintf(stderr, "\n");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string figure(double v, const char *format)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

void print_table(const std::vector<Contender> &all, const std::string &task, const char *title)
{
    std::vector<std::string> columns, rows;
    std::map<std::pair<std::string, std::string>, const Contender *> cell;
    for (const Contender &c : all) {
        if (c.task != task)
            continue;
        if (std::find(columns.begin(), columns.end(), c.column) == columns.end())
            columns.push_back(c.column);
        if (std::find(rows.begin(), rows.end(), c.row) == rows.end())
            rows.push_back(c.row);
        cell[{c.row, c.column}] = &c;
    }
    if (rows.empty())
        return;
    auto header = [&](const char *first) {
        std::printf("| %s |", first);
        for (const std::string &col : columns)
            std::printf(" %s |", col.c_str());
        std::printf("\n|---|");
        for (size_t i = 0; i < columns.size(); i++)
            std::printf("---:|");
        std::printf("\n");
    };
    std::printf("\n### %s: MB/s, median [min, max]\n\n", title);
    header("reader");
    for (const std::string &row : rows) {
        std::printf("| %s |", row.c_str());
        for (const std::string &col : columns) {
            const Contender *c = cell[{row, col}];
            if (!c) {
                std::printf(" |");
                continue;
            }
            auto [lo, hi] = std::minmax_element(c->mbps.begin(), c->mbps.end());
            std::printf(" %s [%s, %s] |", figure(median(c->mbps), "%.0f").c_str(),
                        figure(*lo, "%.0f").c_str(), figure(*hi, "%.0f").c_str());
        }
        std::printf("\n");
    }
    // A row is held to a tarn row when it is no tarn row itself or names one.
    auto ratio_row = [](const Contender &c) { return !c.tarn || !c.versus.empty(); };
    bool peers = std::any_of(all.begin(), all.end(),
                             [&](const Contender &c) { return c.task == task && ratio_row(c); });
    if (!peers)
        return;
    std::printf("\n### %s: tarnscan's median / the row's, [min, max] of the rounds' ratios\n\n", title);
    header("tarnscan over");
    for (const std::string &row : rows) {
        const Contender *first = nullptr;
        for (const std::string &col : columns)
            if (cell[{row, col}] && !first)
                first = cell[{row, col}];
        if (!first || !ratio_row(*first))
            continue;
        std::printf("| %s |", row.c_str());
        for (const std::string &col : columns) {
            const Contender *c = cell[{row, col}], *t = nullptr;
            for (const std::string &r : rows)
                if (cell[{r, col}] && cell[{r, col}]->tarn && !t &&
                    (first->versus.empty() || first->versus == r))
                    t = cell[{r, col}];
            if (!c || !t) {
                std::printf(" |");
                continue;
            }
            std::vector<double> ratios;
            for (size_t i = 0; i < c->mbps.size() && i < t->mbps.size(); i++)
                ratios.push_back(t->mbps[i] / c->mbps[i]);
            auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf(" %s [%s, %s] |", figure(median(t->mbps) / median(c->mbps), "%.2f").c_str(),
                        figure(*lo, "%.2f").c_str(), figure(*hi, "%.2f").c_str());
        }
        std::printf("\n");
    }
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

bool parse_options(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--stream") {
            o.tasks.insert("stream");
            continue;
        }
        if (arg == "--check") {
            o.check_only = true;
            continue;
        }
        if (!value)
            return false;
        i++;
        if (arg == "--rounds")
            o.rounds = std::atoi(value);
        else if (arg == "--min-ms")
            o.min_ms = std::atof(value);
        else if (arg == "--stream-gib")
            o.stream_gib = std::atof(value);
        else if (arg == "--stream-rounds")
            o.stream_rounds = std::atoi(value);
        else if (arg == "--baseline")
            o.baseline = value;
        else if (arg == "--cpu")
            o.cpu = std::atoi(value);
        else if (arg == "--tasks") {
            o.tasks.clear();
            for (std::string list = value; !list.empty();) {
                size_t comma = list.find(',');
                o.tasks.insert(list.substr(0, comma));
                list = comma == std::string::npos ? "" : list.substr(comma + 1);
            }
        } else
            return false;
    }
    for (const std::string &task : o.tasks)
        if (task != "full" && task != "pass" && task != "blocks" && task != "scalars" && task != "stream")
            return false;
    return !o.tasks.empty() && o.cpu < CPU_SETSIZE && o.rounds > 0 && o.min_ms > 0 && o.stream_gib > 0 &&
           o.stream_rounds > 0;
}

bool check_all(std::vector<Contender> &all)
{
    bool ok = true;
    for (Contender &c : all) {
        sink = c.walk();
        std::string error = c.check();
        if (!error.empty()) {
            std::fprintf(stderr, "%s, %s, %s: %s\n", c.task.c_str(), c.column.c_str(), c.row.c_str(),
                         error.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--rounds N] [--min-ms MS] [--tasks full,pass,blocks,scalars,stream] "
                             "[--stream] [--stream-gib G] [--stream-rounds N] [--baseline LIB] [--check] [--cpu N]\n",
                     argv[0]);
        return 2;
    }
    if (options.cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(options.cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::perror("--cpu");
            return 1;
        }
    }
    if (!options.baseline.empty()) {
        std::string error;
        options.base = bench::tarn_load(options.baseline, error);
        if (!options.base) {
            std::fprintf(stderr, "%s: %s\n", options.baseline.c_str(), error.c_str());
            return 1;
        }
    }
    std::vector<Contender> corpus, stream;
    for (const std::string &name : bench::corpus_names())
        add_document(corpus, options, name);
    if (options.tasks.count("stream"))
        add_stream(stream, options);
    if (!check_all(corpus) || !check_all(stream))
        return 1;
    if (options.check_only) {
        std::printf("%zu answers right\n", corpus.size() + stream.size());
        return 0;
    }

    std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("## Reader side by side, %s, %s\n\n", date, cpu_model().c_str());
    std::printf("Every answer checked before timing.");
    if (!corpus.empty())
        std::printf(" Corpus: %d rounds, each contender at least %.0f ms a round, in rotating "
                    "order.", options.rounds, options.min_ms);
    std::printf("\n");
    if (options.base)
        std::printf("Baseline: %s, called through pointers (this build: directly).\n",
                    options.baseline.c_str());
#ifndef TARN_BENCH_HAVE_RAPIDJSON
    std::printf("RapidJSON was not found when this was built: left out.\n");
#endif
#ifndef TARN_BENCH_HAVE_YAJL
    std::printf("yajl was not found when this was built: left out.\n");
#endif
#ifndef TARN_BENCH_HAVE_SIMDJSON
    std::printf("simdjson was not found when this was built: left out.\n");
#endif
    if (!corpus.empty()) {
        calibrate(corpus, options);
        run_rounds(corpus, options.rounds);
        print_table(corpus, "full", "Full walk, every value read");
        print_table(corpus, "pass", "Passing over all but the root's children");
        print_table(corpus, "blocks", "Full walk through other block sizes");
        print_table(corpus, "scalars", "Every container entered, scalars left or read");
    }
    if (!stream.empty()) {
        // One walk per sample: the check above was the warm-up.
        run_rounds(stream, options.stream_rounds);
        std::printf("\nSmall-record stream: %d rounds, one walk each.\n", options.stream_rounds);
        print_table(stream, "stream", "Small-record stream, every value read");
    }
    std::fflush(stdout);
    return 0;
}
