// tarn's walks, the byte loops and the sources shared by the peers.

#include "contenders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace bench {

// Runs tarn's reader over whole documents or just the root's children, and supplies the input
// streams and byte loops it is compared with. Input reaches the reader from a span in memory or
// from a Source through Feed; walk_values then gathers Stats, which checksum_of reduces to the
// fields compared between contenders. That copy leaves `ok` at true, so tarn_full sets it
// afterwards from the document's balance. The walks are templates over how the reader is reached:
// linked into this build, or loaded by tarn_load. Sources remember their position and must be
// rewound before another pass.
Checksum checksum_of(const Stats &stats)
{
    Checksum sum;
    sum.values = stats.values;
    sum.names = stats.members;
    sum.string_bytes = stats.string_bytes;
    sum.name_bytes = stats.name_bytes;
    sum.number_sum = stats.number_sum;
    return sum;
}

std::string describe(const Checksum &s)
{
    char buf[256];
    // 17 significant digits tell any two different doubles apart, so a mismatch in the sum shows
    // in the text.
    std::snprintf(buf, sizeof buf,
                  "%svalues %llu names %llu string bytes %llu name bytes %llu sum %.17g",
                  s.ok ? "" : "(failed) ", (unsigned long long)s.values,
                  (unsigned long long)s.names, (unsigned long long)s.string_bytes,
                  (unsigned long long)s.name_bytes, s.number_sum);
    return buf;
}

uint64_t TextSource::read(char *buffer, uint64_t room)
{
    // `at_` cannot pass the end: 100 bytes read with room for 64 give 64, then 36, then 0.
    uint64_t n = std::min<uint64_t>(room, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
}

RecordStream::RecordStream(uint64_t bytes)
{
    const std::string record =
        "{\"id\":123456,\"name\":\"stream item\",\"tags\":[\"a\",\"b\"],\"value\":-1.25,"
        "\"ok\":true},\n";
    // Only whole records are added, so the chunk ends a little above 64 KiB: 852 records of 77
    // bytes make 65,604. A request for 100,000 bytes then takes 2 chunks, and a request for 0
    // still takes one.
    while (chunk_.size() < 65536)
        chunk_ += record;
    records_per_chunk_ = chunk_.size() / record.size();
    chunks_ = std::max<uint64_t>(1, (bytes + chunk_.size() - 1) / chunk_.size());
    // "[", the records, and a last record without its comma, then "]".
    size_ = 1 + chunks_ * chunk_.size() + 1;
}

// Every record ends in ",\n"; the last one's comma is sent as a space, since
// the strict peers refuse a comma before "]".
uint64_t RecordStream::read(char *buffer, uint64_t room)
{
    uint64_t pos = delivered_, n;
    if (pos >= size_ || room == 0)
        return 0;
    if (pos == 0) {
        buffer[0] = '[';
        n = 1;
    } else if (pos == size_ - 1) {
        buffer[0] = ']';
        n = 1;
    } else {
        // Position 0 is the "[", hence the -1. A read stops at the end of the chunk even when
        // there is room for more, so it neither runs past the chunk's memory nor reaches the "]".
        uint64_t at = (pos - 1) % chunk_.size();
        n = std::min<uint64_t>(room, chunk_.size() - at);
        std::memcpy(buffer, chunk_.data() + at, n);
        uint64_t last_comma = size_ - 3; // position of the final record's ','
        // The comma may fall in any read, depending on the room given, so each piece is tested for
        // it. With one chunk the size is 65,606 and the comma is at 65,603, followed by the
        // newline and "]".
        if (pos <= last_comma && last_comma < pos + n)
            buffer[last_comma - pos] = ' ';
    }
    delivered_ += n;
    return n;
}

Checksum RecordStream::expected() const
{
    uint64_t r = records();
    Checksum sum;
    sum.values = 1 + 8 * r;              // the array; record, id, name, tags, a, b, value, ok
    sum.names = 5 * r;
    sum.string_bytes = 13 * r;           // "stream item", "a", "b"
    sum.name_bytes = (2 + 4 + 4 + 5 + 2) * r;
    sum.number_sum = 0;                  // summed below in document order
    // Two separate additions per record, in the order a walk meets the numbers, so that any
    // rounding is the same; a multiplication might round differently.
    for (uint64_t i = 0; i < r; i++)
        sum.number_sum = sum.number_sum + 123456.0 + -1.25;
    return sum;
}

namespace {

// This build's exports, known at compile time, so that calls through it are
// direct calls.
constexpr TarnApi kLinked = {_TSCOpenDocument, TSCCloseDocument, TSCNext, TSCStringEx,
                             TSCDouble,        TSCNegative,      TSCBoolean};

struct Linked {
    const TarnApi &operator*() const { return kLinked; }
};

// Calls go through pointers read at run time, unlike Linked's direct calls. The table is not owned
// and must outlive the walk.
struct Loaded {
    const TarnApi *api;
    const TarnApi &operator*() const { return *api; }
};

// The scalar `type` on top, read with its accessor.
template <typename Api>
[[gnu::always_inline]] inline void read_scalar(Api api, char type, TSCDocument *doc, Stats &s)
{
    switch (type) {
    case 'S': {
        int complete = 0;
        uint64_t length = 0;
        do {
            (*api).string_ex(&complete, &length, doc);
            s.string_bytes += length;
        } while (!complete);
        s.strings++;
        break;
    }
    case 'N': {
        double d = (*api).to_double(doc);
        s.number_sum += (*api).negative(doc) ? -d : d;
        s.numbers++;
        break;
    }
    default:
        (*api).boolean(doc);
        s.literals++;
        break;
    }
}

// Every container entered; each scalar read with its accessor (Read) or
// left for the next TSCNext to pass over.
template <bool Read, typename Api>
void walk_values(Api api, const char *parent, TSCDocument *doc, Stats &s, int level)
{
    bool in_object = parent && parent[0] == 'O';
    while (const char *entry = (*api).next(parent, kTarnNameLimit, doc)) {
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
            walk_values<Read>(api, entry, doc, s, level + 1);
            break;
        default:
            if constexpr (Read)
                read_scalar(api, entry[0], doc, s);
            break;
        }
    }
}

template <bool Read = true, typename Api>
Stats walk_document(Api api, TSCInputCallback callback, void *source, std::vector<char> &block,
                    int32_t *balance)
{
    TSCDocument *doc =
        (*api).open(callback, source, block.data(), block.size(), kTarnStackReserve);
    Stats stats;
    walk_values<Read>(api, nullptr, doc, stats, 0);
    *balance = doc ? doc->balance : -1;
    (*api).close(doc);
    return stats;
}

// Children are never entered or read; asking for the next one makes the reader pass over the last.
// [1,[2,3],{"a":4}] gives 3.
template <typename Api>
int64_t pass_document(Api api, const std::string &text)
{
    std::vector<char> block(kTarnBlock);
    TSCSpan span{text.data(), text.size()};
    TSCDocument *doc =
        (*api).open(TSCSpanCallback, &span, block.data(), block.size(), kTarnStackReserve);
    int64_t children = 0;
    while (const char *root = (*api).next(nullptr, 0, doc))
        while ((*api).next(root, 0, doc))
            children++;
    bool whole = doc && doc->balance == 0;
    (*api).close(doc);
    return whole ? children : -1;
}

// Hands a source to tarn, checking that each offset is what was delivered.
struct Feed {
    Source *source;
    uint64_t delivered = 0;
    bool offsets_ok = true;

    static int64_t callback(char *buffer, uint64_t room, int64_t offset, void *self)
    {
        Feed *feed = static_cast<Feed *>(self);
        // The offset names where this piece starts, so it is compared before `delivered` moves on.
        // One mismatch marks the whole pass.
        if (uint64_t(offset) != feed->delivered)
            feed->offsets_ok = false;
        uint64_t n = feed->source->read(buffer, room);
        feed->delivered += n;
        return int64_t(n);
    }
};

template <typename Symbol>
bool find_symbol(void *library, const char *name, Symbol &symbol, std::string &error)
{
    symbol = reinterpret_cast<Symbol>(dlsym(library, name));
    if (!symbol)
        error = std::string("no ") + name;
    return symbol != nullptr;
}

} // namespace

const TarnApi *tarn_load(const std::string &path, std::string &error)
{
    // A namespace of its own keeps the library's symbols apart from the reader already linked in,
    // which exports the same names.
    void *library = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        error = dlerror();
        return nullptr;
    }
    auto *api = new TarnApi;
    // The chain stops at the first missing export, so `error` names that one. On success the
    // library stays open, since the table points into it.
    if (find_symbol(library, "_TSCOpenDocument", api->open, error) &&
        find_symbol(library, "TSCCloseDocument", api->close, error) &&
        find_symbol(library, "TSCNext", api->next, error) &&
        find_symbol(library, "TSCStringEx", api->string_ex, error) &&
        find_symbol(library, "TSCDouble", api->to_double, error) &&
        find_symbol(library, "TSCNegative", api->negative, error) &&
        find_symbol(library, "TSCBoolean", api->boolean, error))
        return api;
    delete api;
    dlclose(library);
    return nullptr;
}

Stats tarn_walk(TSCInputCallback callback, void *source, std::vector<char> &block,
                int32_t *balance, const TarnApi *api)
{
    return api ? walk_document(Loaded{api}, callback, source, block, balance)
               : walk_document(Linked{}, callback, source, block, balance);
}

Checksum tarn_full(const std::string &text, uint64_t block_size, const TarnApi *api)
{
    std::vector<char> block(block_size);
    TSCSpan span{text.data(), text.size()};
    int32_t balance = 0;
    Checksum sum = checksum_of(tarn_walk(TSCSpanCallback, &span, block, &balance, api));
    sum.ok = balance == 0;
    return sum;
}

Checksum tarn_full(Source &source, const TarnApi *api)
{
    std::vector<char> block(kTarnBlock);
    source.rewind();
    Feed feed{&source};
    int32_t balance = 0;
    Checksum sum = checksum_of(tarn_walk(Feed::callback, &feed, block, &balance, api));
    // A balanced document is not enough: the reader must also have asked for the right offsets and
    // drawn the source to its end.
    sum.ok = balance == 0 && feed.offsets_ok && feed.delivered == source.size();
    return sum;
}

Checksum tarn_scalars_left(const std::string &text, const TarnApi *api)
{
    std::vector<char> block(kTarnBlock);
    TSCSpan span{text.data(), text.size()};
    int32_t balance = 0;
    Stats stats = api ? walk_document<false>(Loaded{api}, TSCSpanCallback, &span, block, &balance)
                      : walk_document<false>(Linked{}, TSCSpanCallback, &span, block, &balance);
    Checksum sum = checksum_of(stats);
    sum.ok = balance == 0;
    return sum;
}

Checksum scalars_left_checksum(const Stats &stats)
{
    Checksum sum = checksum_of(stats);
    sum.string_bytes = 0;
    sum.number_sum = 0;
    return sum;
}

int64_t tarn_pass_over(const std::string &text, const TarnApi *api)
{
    return api ? pass_document(Loaded{api}, text) : pass_document(Linked{}, text);
}

#if defined(__clang__)
__attribute__((noinline)) uint64_t count_quotes_plain(const char *p, size_t n)
{
    uint64_t count = 0;
#pragma clang loop vectorize(disable) interleave(disable)
    for (size_t i = 0; i < n; i++)
        count += p[i] == '"';
    return count;
}
#else
__attribute__((noinline, optimize("no-tree-vectorize"))) uint64_t
count_quotes_plain(const char *p, size_t n)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++)
        count += p[i] == '"';
    return count;
}
#endif

// Same loop as the plain one, without the ban on vectorising, so the compiler's settings decide.
__attribute__((noinline)) uint64_t count_quotes_auto(const char *p, size_t n)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; i++)
        count += p[i] == '"';
    return count;
}

} // namespace bench
