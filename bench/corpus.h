// The benchmark corpus and the answers each benchmark must reproduce.
//
// Stats are computed once per document by a small strict JSON parser that
// shares nothing with tarn, so that a benchmark whose walk goes wrong
// reports an error instead of a fast time.
#ifndef TARN_BENCH_CORPUS_H
#define TARN_BENCH_CORPUS_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// What a full walk of a document sees.
struct Stats {
    uint64_t values = 0;        // every value, containers and the root's included
    uint64_t containers = 0;
    uint64_t members = 0;       // values that are object members
    uint64_t name_bytes = 0;    // decoded bytes of member names
    uint64_t strings = 0;
    uint64_t string_bytes = 0;  // decoded bytes of string values
    uint64_t numbers = 0;
    double number_sum = 0;      // in document order, each as strtod reads it
    uint64_t literals = 0;      // true, false and null
    uint64_t root_children = 0; // members or elements of the top-level value

    bool operator==(const Stats &) const = default;
};

std::string describe(const Stats &stats);

// The corpus files, in the order the benchmarks list them.
const std::vector<std::string> &corpus_names();

// The text of a corpus file (read once, then kept).
const std::string &corpus_text(const std::string &name);

// The reference answer for a JSON text, from the independent parser.
Stats reference_stats(const std::string &text);

} // namespace bench

#endif // TARN_BENCH_CORPUS_H
