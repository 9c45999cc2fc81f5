// The readers the side-by-side benchmark and the callgrind driver run: tarn
// and, where their packages were found, RapidJSON, yajl and simdjson. Each
// walk reads every value and returns one checksum, so that all contenders
// can be held to the reference parser's answer before anything is timed.
#ifndef TARN_BENCH_CONTENDERS_H
#define TARN_BENCH_CONTENDERS_H

#include "corpus.h"

#include <tarnscan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr uint64_t kTarnBlock = 3072;
constexpr uint32_t kTarnStackReserve = 32;
constexpr uint64_t kTarnNameLimit = 256;
constexpr uint64_t kPeerChunk = 64 * 1024;

// What every full walk must agree on.
struct Checksum {
    uint64_t values = 0;       // every value, containers and the root included
    uint64_t names = 0;        // member names
    uint64_t string_bytes = 0; // decoded bytes of string values
    uint64_t name_bytes = 0;   // decoded bytes of member names
    double number_sum = 0;     // every number as a double, in document order
    bool ok = true;            // the reader accepted the document

    bool operator==(const Checksum &) const = default;
};

Checksum checksum_of(const Stats &stats);
std::string describe(const Checksum &sum);

// A source of input that a streaming reader pulls from: the same bytes
// for every contender, either a document in memory or a generated stream.
class Source {
public:
    virtual ~Source() = default;
    virtual void rewind() = 0;
    // Copies up to `room` bytes to `buffer`; returns 0 at the end.
    virtual uint64_t read(char *buffer, uint64_t room) = 0;
    virtual uint64_t size() const = 0;
};

// A document in memory, delivered in pieces of at most what the reader asks.
class TextSource final : public Source {
public:
    explicit TextSource(const std::string &text) : text_(text) {}
    void rewind() override { at_ = 0; }
    uint64_t read(char *buffer, uint64_t room) override;
    uint64_t size() const override { return text_.size(); }

private:
    const std::string &text_;
    uint64_t at_ = 0;
};

// One array of identical small records, `bytes` long (rounded up to whole
// 64 KiB chunks of records): eight values in 80 bytes, so the cost per
// value dominates.
class RecordStream final : public Source {
public:
    explicit RecordStream(uint64_t bytes);
    void rewind() override { delivered_ = 0; }
    uint64_t read(char *buffer, uint64_t room) override;
    uint64_t size() const override { return size_; }
    uint64_t records() const { return chunks_ * records_per_chunk_; }
    // The checksum every full walk of the stream must give.
    Checksum expected() const;

private:
    std::string chunk_;
    uint64_t records_per_chunk_, chunks_, size_;
    uint64_t delivered_ = 0;
};


// The reader's exports that the walks call. Without one, a walk calls this
// build's reader directly; with one from tarn_load, another build's (say,
// main's before a change), so that both can be timed in one run.
struct TarnApi {
    decltype(&_TSCOpenDocument) open;
    decltype(&TSCCloseDocument) close;
    decltype(&TSCNext) next;
    decltype(&TSCStringEx) string_ex;
    decltype(&TSCDouble) to_double;
    decltype(&TSCNegative) negative;
    decltype(&TSCBoolean) boolean;
};

// Loads the libtarnscan.so at `path` into a link namespace of its own (with
// the libtarnstr.so its run path names), for the life of the process.
// Returns null with the reason in `error` when it cannot be loaded or lacks
// an export.
const TarnApi *tarn_load(const std::string &path, std::string &error);

// tarn: every value read (numbers with TSCDouble and TSCNegative, strings in
// all their pieces, names kept) through `block`, stack reserve 32; the
// document's balance through `balance`.
Stats tarn_walk(TSCInputCallback callback, void *source, std::vector<char> &block,
                int32_t *balance, const TarnApi *api = nullptr);
// The same walk as a checksum, input through TSCSpanCallback.
Checksum tarn_full(const std::string &text, uint64_t block_size = kTarnBlock,
                   const TarnApi *api = nullptr);
// tarn over any source, through a callback that copies from it.
Checksum tarn_full(Source &source, const TarnApi *api = nullptr);
// tarn: the full walk's containers entered and names kept, but every
// string, number and literal left for the next TSCNext to pass over; what
// it finds is scalars_left_checksum of the document's stats.
Checksum tarn_scalars_left(const std::string &text, const TarnApi *api = nullptr);
Checksum scalars_left_checksum(const Stats &stats);
// tarn: only the root's direct children visited, all else passed over.
// Returns the number of children, or -1 when the document ended unbalanced.
int64_t tarn_pass_over(const std::string &text, const TarnApi *api = nullptr);

// A plain loop that looks at every byte once (counts '"', one byte a step,
// not vectorised), and the same loop as the compiler vectorises it.
uint64_t count_quotes_plain(const char *p, size_t n);
uint64_t count_quotes_auto(const char *p, size_t n);

#ifdef TARN_BENCH_HAVE_RAPIDJSON
// RapidJSON SAX over the whole text in memory (StringStream: the text is
// left as it is, like the other contenders').
Checksum rapidjson_memory(const std::string &text);
// RapidJSON SAX through a 64 KiB FileReadStream over a FILE that reads from
// the source (fopencookie; its reads of 64 KiB bypass the FILE's buffer).
Checksum rapidjson_file(Source &source);
#endif

#ifdef TARN_BENCH_HAVE_YAJL
// yajl fed 64 KiB at a time: straight from the text, or copied from the
// source into one 64 KiB buffer.
Checksum yajl_chunks(const std::string &text);
Checksum yajl_chunks(Source &source);
#endif

#ifdef TARN_BENCH_HAVE_SIMDJSON
// simdjson On Demand over the whole document (a padded copy made once by
// simdjson_prepare, outside what is measured), every value read. A null
// document (prepare failed) gives a failed checksum, or -1.
struct SimdjsonDoc;
SimdjsonDoc *simdjson_prepare(const std::string &text);
void simdjson_release(SimdjsonDoc *doc);
Checksum simdjson_full(SimdjsonDoc *doc);
// Only the root's children counted; On Demand passes over the rest.
int64_t simdjson_pass_over(SimdjsonDoc *doc);
// The kernel simdjson On Demand was compiled for.
const char *simdjson_kernel();
#endif

} // namespace bench

#endif // TARN_BENCH_CONTENDERS_H
