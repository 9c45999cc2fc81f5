// The checking source: strict JSON (RFC 8259) checked as the bytes pass.
//
// The automaton of check_tables.h takes one byte at a time and decides
// everything: errors, their positions, the ends of pieces. What makes it
// fast is check_loop.h around it: run scanners pass over string text,
// UTF-8, digits and white space many bytes at a time wherever those bytes
// would leave the state as it is, and a few straight paths take what the
// table would take step by step (a whole number or literal inside the
// piece, numbers in arrays, the ',' and brackets right after a value, a
// string's close, the ':' right after a name, a name that opens a line).
// Where 64 bytes are left, the scans keep the stops of 64 bytes in
// registers, so that a token seldom waits for the load of the last. None of
// this changes a result: every path (the portable one, SSE2, AVX2) and
// every cut of the text into pieces gives the same verdict, position and
// counts. The loop is compiled once per path; AVX2 is used when the
// processor has it.
#include "check_tables.h"

#include "tarnscan.h"
#include "simd/masks.h"
#include "simd/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>


namespace tarn::scan::check {
namespace {

static_assert(sizeof(TSCCheck::kinds) * 8 == TSC_CHECK_MAX_DEPTH, "one bit per level");
static_assert(offsetof(TSCCheck, error) == 0, "the verdict comes first");

const char *const kMessages[] = {
    "",
    "unexpected end of text",
    "expected a value",
    "unexpected text after the value",
    "expected white space between values",
    "expected ',' or ']' after array element",
    "expected ',' or '}' after object member",
    "expected member name in double quotes",
    "expected ':' after member name",
    "invalid literal (true, false or null)",
    "expected a digit after '-'",
    "leading zero in number",
    "expected a digit after '.'",
    "expected a digit in the exponent",
    "unterminated string",
    "invalid escape in string",
    "expected four hex digits after \\u",
    "unescaped control character in string",
    "NUL byte in the text",
    "invalid UTF-8 byte",
    "overlong UTF-8 form",
    "UTF-8 encoded surrogate",
    "UTF-8 value above U+10FFFF",
    "truncated UTF-8 sequence",
    "nesting deeper than the bound",
    "byte-order mark before the text",
};
static_assert(sizeof kMessages / sizeof kMessages[0] == TSC_CHECK_EBOM + 1, "a message per code");

const char *message_of(int32_t code)
{
    if (code < 0 || code > TSC_CHECK_EBOM)
        return "unknown error";
    return kMessages[code];
}

void record_error(TSCCheck *c, int32_t code, uint64_t offset, uint8_t byte)
{
    // A value cannot begin with 0xEF, so at the very start it is a mark.
    if (code == TSC_CHECK_EVALUE && offset == 0 && byte == 0xEF)
        code = TSC_CHECK_EBOM;
    c->error = code;
    c->offset = offset;
    c->line = c->lines + 1;
    c->column = offset - c->line_start + 1;
    c->message = message_of(code);
}

// The state after a value inside the container at `level` (0 the outermost).
inline unsigned after_level(const TSCCheck *c, uint32_t level)
{
    return (c->kinds[level >> 3] >> (level & 7) & 1) ? S_OBJECT_AFTER : S_ARRAY_AFTER;
}

// The state after a value ends: it depends on what holds the value.
inline unsigned after_value(const TSCCheck *c)
{
    if (c->depth == 0)
        return (c->flags & TSC_CHECK_LINES) ? S_LINES_AFTER : S_TOP_AFTER;
    return after_level(c, c->depth - 1);
}

inline unsigned open_container(TSCCheck *c, bool object)
{
    const uint32_t level = c->depth++;
    const uint8_t bit = static_cast<uint8_t>(1u << (level & 7));
    if (object)
        c->kinds[level >> 3] |= bit;
    else
        c->kinds[level >> 3] &= static_cast<uint8_t>(~bit);
    return object ? S_OBJECT_FIRST : S_ARRAY_FIRST;
}

// A \u escape is complete: pair surrogates, count the lone ones and the
// NULs in names. Returns the state that follows.
unsigned finish_escape(TSCCheck *c)
{
    const uint32_t unit = c->escape;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (c->high_pending) {
        c->high_pending = 0;
        if (low)
            return S_STRING;
        ++c->lone_surrogates;
    }
    if (high) {
        c->high_pending = 1;
        return S_STRING_HIGH;
    }
    if (low)
        ++c->lone_surrogates;
    if (unit == 0 && c->in_name)
        ++c->name_nuls;
    return S_STRING;
}

#define TARN_SIMD_LOOP "check/check_loop.h"
#include "simd/each_path.h"

static_assert(PATH_PORTABLE == uint8_t(simd::Path::portable) && PATH_SSE2 == uint8_t(simd::Path::sse2) &&
                  PATH_AVX2 == uint8_t(simd::Path::avx2),
              "TSCCheck::path holds the layer's paths");

int check_bytes(TSCCheck *c, const uint8_t *begin, const uint8_t *end)
{
    return TARN_SIMD_SELECT(simd::Path(c->path), check_bytes)(c, begin, end);
}

// The text has ended: valid only where a value, or the sequence, is complete.
int check_end(TSCCheck *c)
{
    const bool ended = c->finished || c->error != 0;
    c->finished = 1;
    if (ended)
        return c->error == 0;
    const unsigned state = c->state;
    int32_t code = TSC_CHECK_EEND;
    switch (state) {
    case S_TOP:
        if (c->flags & TSC_CHECK_LINES)
            return 1;
        break;
    case S_TOP_AFTER:
    case S_LINES_AFTER:
        return 1;
    case S_ZERO:
    case S_INT:
    case S_FRACTION:
    case S_EXPONENT:
        if (c->depth == 0)
            return 1;
        break;
    default:
        if (state >= S_STRING && state <= S_ESCAPE_HIGH)
            code = TSC_CHECK_ESTRING;
        else if (state >= S_UTF_1 && state <= S_UTF_F4)
            code = TSC_CHECK_ETRUNCATED;
        break;
    }
    record_error(c, code, c->position, 0);
    return 0;
}

}  // namespace
}  // namespace tarn::scan::check

using namespace tarn::scan::check;

extern "C" {

int TSCCheckInit(TSCInputCallback source, void *source_data, uint32_t max_depth, uint32_t flags,
                 TSCCheck *check)
{
    if (check == nullptr || max_depth > TSC_CHECK_MAX_DEPTH ||
        (flags & ~(TSC_CHECK_LINES | TSC_CHECK_STOP)) != 0)
        return 0;
    std::memset(check, 0, sizeof *check);
    check->flags = flags;
    check->message = "";
    check->source = source;
    check->source_data = source_data;
    check->max_depth = max_depth == 0 ? TSC_CHECK_DEFAULT_DEPTH : max_depth;
    check->state = S_TOP;
    check->path = uint8_t(tarn::simd::cpu_path());
    return 1;
}

int TSCCheckFeed(const char *data, uint64_t length, TSCCheck *check)
{
    if (check == nullptr || check->finished || check->error != 0 || (data == nullptr && length != 0))
        return 0;
    const auto *begin = reinterpret_cast<const uint8_t *>(data);
    return length == 0 ? 1 : check_bytes(check, begin, begin + length);
}

int TSCCheckEnd(TSCCheck *check)
{
    return check == nullptr ? 0 : check_end(check);
}

int64_t TSCCheckCallback(char *buffer, uint64_t room, int64_t offset, void *data)
{
    (void)offset;  // the source is told what it has delivered, which is the same until a stop
    auto *c = static_cast<TSCCheck *>(data);
    if (c == nullptr || c->source == nullptr)
        return -1;
    if (c->finished)
        return 0;
    int64_t got = c->source(buffer, room, static_cast<int64_t>(c->source_offset), c->source_data);
    if (got <= 0) {
        check_end(c);
        return got;
    }
    // A source that claims more than the room wrote no more than the room.
    if (static_cast<uint64_t>(got) > room)
        got = static_cast<int64_t>(room);
    c->source_offset += static_cast<uint64_t>(got);
    if (c->error != 0)
        return got;
    const uint64_t before = c->position;
    const auto *begin = reinterpret_cast<const uint8_t *>(buffer);
    if (check_bytes(c, begin, begin + got) == 0 && (c->flags & TSC_CHECK_STOP)) {
        c->finished = 1;
        return static_cast<int64_t>(c->offset - before);
    }
    return got;
}

const char *TSCCheckMessage(int32_t code)
{
    return message_of(code);
}

}  // extern "C"
