// yajl as a contender, fed 64 KiB at a time.

#include "contenders.h"

#include <yajl/yajl_parse.h>

namespace bench {

namespace {

// Tallies yajl's callbacks into a Checksum while text is pushed in chunk by chunk. parse passes
// its local Checksum as the context, which the callbacks reach through sum_of. The yajl_chunks
// overloads supply the chunks, one by slicing a string and the other by refilling a buffer from a
// Source.
Checksum &sum_of(void *context) { return *static_cast<Checksum *>(context); }

// Returning 1 lets yajl go on; 0 would cancel the parse. The signature also fits null and the
// start of a map or array, so the table uses it for those directly.
int on_value(void *c)
{
    sum_of(c).values++;
    return 1;
}
int on_boolean(void *c, int) { return on_value(c); }
int on_integer(void *c, long long i)
{
    sum_of(c).number_sum += double(i);
    return on_value(c);
}
int on_double(void *c, double d)
{
    sum_of(c).number_sum += d;
    return on_value(c);
}
int on_string(void *c, const unsigned char *, size_t length)
{
    sum_of(c).string_bytes += length;
    return on_value(c);
}
int on_key(void *c, const unsigned char *, size_t length)
{
    sum_of(c).names++;
    sum_of(c).name_bytes += length;
    return 1;
}
int on_end(void *) { return 1; }

// Entries are matched by position. The null one is the raw number callback; leaving it unset makes
// yajl convert numbers and call on_integer or on_double.
const yajl_callbacks callbacks = {
    on_value,  on_boolean, on_integer, on_double, nullptr, on_string,
    on_value,  on_key,     on_end,     on_value,  on_end,
};

// Feeds `next` chunk by chunk: next(&data) gives a chunk's length, 0 at the end.
template <typename Next>
Checksum parse(Next next)
{
    Checksum sum;
    yajl_handle handle = yajl_alloc(&callbacks, nullptr, &sum);
    if (!handle)
        return Checksum{.ok = false};
    const unsigned char *data;
    bool ok = true;
    while (uint64_t n = next(&data))
        if (yajl_parse(handle, data, n) != yajl_status_ok) {
            ok = false;
            break;
        }
    // Input that stops midway is only detected here, and a top-level number may only be finished
    // here. After a failed chunk the call is skipped.
    sum.ok = ok && yajl_complete_parse(handle) == yajl_status_ok;
    yajl_free(handle);
    return sum;
}

} // namespace

Checksum yajl_chunks(const std::string &text)
{
    uint64_t at = 0;
    return parse([&](const unsigned char **data) {
        // The last chunk may be short; the call after it yields 0, which ends the loop in parse.
        uint64_t n = std::min<uint64_t>(kPeerChunk, text.size() - at);
        *data = reinterpret_cast<const unsigned char *>(text.data() + at);
        at += n;
        return n;
    });
}

Checksum yajl_chunks(Source &source)
{
    source.rewind();
    static thread_local char buffer[kPeerChunk];
    return parse([&](const unsigned char **data) {
        *data = reinterpret_cast<const unsigned char *>(buffer);
        return source.read(buffer, sizeof buffer);
    });
}

} // namespace bench
