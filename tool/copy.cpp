// The copier: walks the reader and writes every value with the writer,
// keeping the input's content exactly.
//
// - Numbers go out as their own text, through TEMNumberText.
// - Strings go out piece by piece. A piece that ends inside a UTF-8
//   character keeps its last (at most 3) bytes back for the next piece, so
//   that every TEMStringN call holds whole characters.
// - The writer's strict output keeps everything JSON, member names
//   included: 0x0B as \u000b, a byte that is no UTF-8 (possible only in
//   lenient mode) as U+FFFD, which is counted and reported.
// - Member names are checked to be whole: the reader cuts a name at the
//   name limit and at the end of its window, and both are faults here.
// - Nothing cut is written whole. The reader ends a string, a number and
//   every open container where its input ends, and the input ends early at
//   the first error the checker finds; so a string that ends once the feed
//   has ended gets no closing quote, a number then is not written (but for
//   a top-level one at the true end of the text), and a container is closed
//   only when the reader read its closing bracket (the reader's balance of
//   brackets then drops by one).
// - Lenient input may hold numbers that are not JSON (01, +1, 0x1F, 1.,
//   Infinity): they are written as the JSON number of their value, as the
//   reader's strtod conversion gives it, or null when that is not finite.
#include "tool.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace tarn::tool {
namespace {

// ---- Strings ------------------------------------------------------------

int sequence_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    return lead >= 0xC0 ? 2 : 1;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes at the end of `data` that begin a character it does not finish.
size_t incomplete_tail(const char *data, size_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char b = p[length - back];
        if (is_continuation(b))
            continue;
        return size_t(sequence_length(b)) > back ? back : 0;
    }
    return 0;
}

// Writes string bytes of whole characters.
void put_text(TEMDocument *out, const char *data, size_t length)
{
    TEMStringN(nullptr, data, length, 0, out);
}

// The carried start of a character, completed from the next piece.
struct Carry {
    char bytes[4];
    size_t count = 0;
};

// Completes the carried character from the front of the piece; returns how
// many bytes of the piece it took. Writes it once whole, or once the piece
// shows it can never be (a byte that is no continuation, or the last piece).
size_t complete_carry(TEMDocument *out, Carry &carry, const char *piece, size_t length, bool last)
{
    size_t need = size_t(sequence_length(static_cast<unsigned char>(carry.bytes[0])));
    size_t taken = 0;
    while (carry.count < need && taken < length && is_continuation(static_cast<unsigned char>(piece[taken])))
        carry.bytes[carry.count++] = piece[taken++];
    if (carry.count == need || taken < length || last) {
        put_text(out, carry.bytes, carry.count);
        carry.count = 0;
    }
    return taken;
}

// The leaves below are kept out of the recursive copy_children, whose frame
// then stays small however deep the nesting: the common case of each is
// written inline there, the rest is here. Each returns false only for a
// fault; the caller looks for a write failure or the checker's stop.

// A string the input's end (or the checker's stop) cut: left open.
[[gnu::noinline]] bool string_cut(Copier &c)
{
    fail_at_end(c, invalid, "the text ends inside a string");
    return false;
}

// A string the reader hands out in pieces (`piece` is its first, or null),
// or one whole in its first piece that the feed's end cut.
[[gnu::noinline]] bool copy_string_pieces(Copier &c, const char *name, const char *piece, int complete,
                                          uint64_t length)
{
    if (piece != nullptr && complete != 0) {
        TEMStringN(name, piece, size_t(length), 0, c.out);
        return string_cut(c);
    }
    TEMStringN(name, "", 0, 0, c.out);
    Carry carry;
    for (bool first = true; first || complete == 0; first = false) {
        if (!first)
            piece = TSCStringEx(&complete, &length, c.in);
        if (piece == nullptr) {
            fail(c, invalid, "a string the reader's window cannot hold");
            return false;
        }
        size_t n = size_t(length);
        if (carry.count > 0) {
            size_t taken = complete_carry(c.out, carry, piece, n, complete != 0);
            piece += taken;
            n -= taken;
        }
        if (complete == 0 && carry.count == 0) {
            size_t tail = incomplete_tail(piece, n);
            std::memcpy(carry.bytes, piece + n - tail, tail);
            carry.count = tail;
            n -= tail;
        }
        put_text(c.out, piece, n);
    }
    if (c.feed->ended)
        return string_cut(c);
    TEMStringN(nullptr, "", 0, 1, c.out);
    return true;
}

// A string whole in one piece, the common case, goes out in one call.
// `in` and `out` are c.in and c.out, held by the caller's loop.
[[gnu::always_inline]] inline bool copy_string(Copier &c, TSCDocument *in, TEMDocument *out, const bool &ended,
                                               const char *name)
{
    int complete = 0;
    uint64_t length = 0;
    const char *piece = TSCStringEx(&complete, &length, in);
    if (piece != nullptr && complete != 0 && !ended) [[likely]] {
        TEMStringN(name, piece, size_t(length), 1, out);
        return true;
    }
    return copy_string_pieces(c, name, piece, complete, length);
}

// ---- Numbers and literals ----------------------------------------------

bool is_digit(char b) { return static_cast<unsigned char>(b - '0') < 10; }

// The fraction and exponent of a JSON number, from `p` on.
[[gnu::noinline]] bool json_number_tail(const char *p, const char *end)
{
    if (*p == '.') {
        if (++p == end || !is_digit(*p))
            return false;
        while (p != end && is_digit(*p))
            ++p;
        if (p == end)
            return true;
    }
    if (*p != 'e' && *p != 'E')
        return false;
    if (++p != end && (*p == '+' || *p == '-'))
        ++p;
    if (p == end || !is_digit(*p))
        return false;
    while (p != end && is_digit(*p))
        ++p;
    return p == end;
}

// Whether the `length` (at least 1) bytes of number text at `p` are a JSON
// number (the reader takes the minus sign apart): 0 or digits without a
// leading zero, then an optional fraction and exponent.
[[gnu::always_inline]] inline bool json_number(const char *p, size_t length)
{
    const char *end = p + length;
    if (*p == '0') {
        ++p;
    } else {
        if (!is_digit(*p))
            return false;
        // Eight digits a step: each byte 0x30 to 0x39, so that adding 6
        // to it leaves its high nibble 3.
        constexpr uint64_t high = 0xF0F0F0F0F0F0F0F0u, threes = 0x3030303030303030u, sixes = 0x0606060606060606u;
        for (uint64_t word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, 8);
            if ((word & high) != threes || ((word + sixes) & high) != threes)
                break;
        }
        while (p != end && is_digit(*p))
            ++p;
    }
    return p == end || json_number_tail(p, end);
}

// The value of number text as the reader's strtod conversion gives it.
double number_value(const char *text, size_t length)
{
    char copy[512];
    if (length < sizeof copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return std::strtod(copy, nullptr);
    }
    // Too long to copy here: the same reading, but for the sign and base
    // that strtod takes and from_chars does not.
    const char *p = text, *end = text + length;
    if (*p == '+')
        ++p;
    auto format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
        p += 2;
        format = std::chars_format::hex;
    }
    double value = 0;
    std::from_chars(p, end, value, format);
    return value;
}

// A lenient number that is no JSON number: as the JSON number of its value,
// counted.
[[gnu::noinline]] void copy_lenient_number(Copier &c, const char *name, int negative, const char *text,
                                           size_t length)
{
    c.numbers_changed += 1;
    double value = number_value(text, length);
    if (!std::isfinite(value))
        TEMNull(name, c.out);
    else
        TEMDoubleShortest(name, negative != 0 ? -value : value, c.out);
}

// The uncommon numbers: none at all, one beyond the window, and one the
// input's end may have cut.
[[gnu::noinline]] bool number_slow(Copier &c, int32_t depth, const char *name, int negative, const char *text,
                                   uint64_t length)
{
    if (reader_cut(c, depth)) {
        fail(c, invalid, "a number longer than the reader's window");
        return false;
    }
    if (text == nullptr || length == 0) {
        fail(c, invalid, "a number without digits");
        return false;
    }
    // Ended by the input's end: whole only at the top level of a text that
    // truly ended there. Inside a container the byte after it never came;
    // after a checker's stop it may be the start of a longer error ("1.").
    if (c.feed->ended && (depth > 1 || stopped(c))) {
        fail_at_end(c, invalid, "the text ends inside a value");
        return false;
    }
    if (c.lenient && !json_number(text, size_t(length)))
        copy_lenient_number(c, name, negative, text, size_t(length));
    else
        TEMNumberText(name, negative, text, size_t(length), c.out);
    return true;
}

// Numbers go out as their own text. The reader pops a number it has read:
// depth still at the number's own means it stopped there instead.
[[gnu::always_inline]] inline bool copy_number(Copier &c, TSCDocument *in, TEMDocument *out, const bool &ended,
                                               const char *name)
{
    int32_t depth = in->depth;
    int negative = TSCNegative(in);
    uint64_t length = 0;
    const char *text = TSCNumberText(&length, in);
    if (text == nullptr || length == 0 || (in->depth >= depth && depth > 0) || ended) [[unlikely]]
        return number_slow(c, depth, name, negative, text, length);
    if (c.lenient && !json_number(text, size_t(length))) [[unlikely]]
        copy_lenient_number(c, name, negative, text, size_t(length));
    else
        TEMNumberText(name, negative, text, size_t(length), out);
    return true;
}

// Read, not left to the next TSCNext: passing it over costs the reader more.
// A literal the input's end cut ("tru" before an error) is not written.
[[gnu::always_inline]] inline bool copy_literal(Copier &c, TSCDocument *in, TEMDocument *out, const bool &ended,
                                                char type, const char *name)
{
    int32_t depth = in->depth;
    TSCBoolean(in);
    if (ended && (depth > 1 || stopped(c))) [[unlikely]] {
        fail_at_end(c, invalid, "the text ends inside a value");
        return false;
    }
    if (type == '0')
        TEMNull(name, out);
    else
        TEMBoolean(name, type == 'T', out);
    return true;
}

// ---- Containers ---------------------------------------------------------

// The length of a member name. Measured a byte at a time: the reader has
// just stored the name, and narrow loads take their bytes straight from
// those stores where a word-wide load (or strlen's) waits for them to land;
// names are short.
size_t name_length(const char *name)
{
    const char *p = name;
    while (p[0] != '\0' && p[1] != '\0' && p[2] != '\0' && p[3] != '\0')
        p += 4;
    while (*p != '\0')
        ++p;
    return size_t(p - name);
}

} // namespace

bool name_cut(TSCDocument *in)
{
    return TSCNameCut(in) != 0;
}

namespace {

// A name beyond the tool's limit, or one the reader cut to the room its
// window has at this depth; false for those, true for a long name that the
// reader kept whole.
[[gnu::noinline]] bool name_fault(Copier &c, uint64_t length, uint64_t room)
{
    if (length > name_max)
        fail(c, invalid, "the member name before this value is longer than %llu bytes",
             static_cast<unsigned long long>(name_max));
    else if (name_cut(c.in))
        fail(c, invalid, "the member name before this value is longer than the %llu bytes the reader's window "
             "has left at this depth", static_cast<unsigned long long>(room));
    else
        return true;
    return false;
}

// The room TSCNameRoom gives for the member whose entry is at `entry`, in
// a container at `depth`, by its formula: TSCNameRoom itself measures the
// parent's entry, a cost for every object. It changes only when the entry
// moves, and the members of one object mostly take the same place in turn.
struct NameRoom {
    const char *entry = nullptr;
    uint64_t room = 0;

    uint64_t of(const TSCDocument *in, const char *child, int32_t depth)
    {
        if (child != entry) {
            entry = child;
            int64_t head = int64_t(in->stack_reserve) - 2 - depth;
            int64_t left = reinterpret_cast<const char *>(in) + TSC_RECORD_SIZE + in->capacity - (child + 2);
            left -= head > 0 ? head : 0;
            room = left > 0 ? uint64_t(left) : 0;
        }
        return room;
    }
};
static_assert(sizeof(TSCDocument) == TSC_RECORD_SIZE);

// Names are read with the limit name_max + 1, so a longer one shows by its
// length; one cut to the window's room keeps at least room - 12 bytes, and
// only such names are asked about. A name cut at an escaped NUL is counted
// by the checker (report_losses).
[[gnu::always_inline]] inline bool name_whole(Copier &c, uint64_t room, uint64_t length)
{
    if (length > name_max || length + 16 >= room) [[unlikely]]
        return name_fault(c, length, room);
    return true;
}

bool copy_container(Copier &c, const char *entry, const char *name);

// Why a container's children ended other than by its closing bracket.
[[gnu::noinline]] bool children_end(Copier &c, int32_t depth)
{
    if (stopped(c))
        return false;
    if (reader_cut(c, depth)) {
        if (uint32_t(c.in->depth) + 2 >= c.in->stack_reserve)
            fail(c, invalid, "nesting deeper than %u levels", c.in->stack_reserve - 2);
        else
            fail(c, invalid, "a member name that fills the reader's window");
        return false;
    }
    if (c.feed->ended) {  // closed by the input's end, not by a bracket
        fail_at_end(c, invalid, "the text ends inside a value");
        return false;
    }
    // Closed by something the reader could not read as a value (Infinity,
    // .5 in lenient text), not by a bracket.
    fail(c, invalid, "text that the reader cannot read as a value");
    return false;
}

// Scalars are written right here and only containers recurse, so that the
// recursive frame is set up once per container, not once per value; objects
// and arrays have loops of their own. A fault makes a leaf return false; a
// write failure or the checker's stop is looked for after each child.
template <bool Object> bool copy_children(Copier &c, const char *container)
{
    static const int32_t no_error = 0;
    const int32_t *check_error = c.check_error != nullptr ? c.check_error : &no_error;
    const int *write_error = &c.sink->error;
    const bool &ended = c.feed->ended;
    TSCDocument *in = c.in;
    TEMDocument *out = c.out;
    int32_t depth = in->depth;
    int32_t balance = in->balance;  // its bracket, and only that, takes one off
    NameRoom room;
    while (const char *child = TSCNext(container, Object ? name_max + 1 : 0, in)) {
        const char *name = nullptr;
        if (Object) {
            if (!name_whole(c, room.of(in, child, depth), name_length(child + 1)))
                return false;
            name = child + 1;
        }
        bool whole = true;
        switch (child[0]) {
        case 'O':
        case 'A': whole = copy_container(c, child, name); break;
        case 'S': whole = copy_string(c, in, out, ended, name); break;
        case 'N': whole = copy_number(c, in, out, ended, name); break;
        default: whole = copy_literal(c, in, out, ended, child[0], name); break;
        }
        if (!whole || (*write_error | *check_error) != 0)
            return false;
    }
    if (in->depth < depth && in->balance == balance - 1 && (*write_error | *check_error) == 0 &&
        c.fault.status == ok) [[likely]]
        return true;
    return children_end(c, depth);
}

bool copy_container(Copier &c, const char *entry, const char *name)
{
    bool object = entry[0] == 'O';
    if (object)
        TEMOpenObject(name, c.out);
    else
        TEMOpenArray(name, c.out);
    bool whole = object ? copy_children<true>(c, entry) : copy_children<false>(c, entry);
    if (!whole)
        return false;  // nothing closed: the output stops where the fault is
    if (object)
        TEMCloseObject(c.out);
    else
        TEMCloseArray(c.out);
    return true;
}

} // namespace

namespace {

void record_fault(Copier &c, Status status, const Where &where, const char *format, va_list arguments)
{
    c.fault.status = status;
    c.fault.where = where;
    c.fault.at_end = c.feed->ended;  // the input had ended: the checker's verdict stands
    vsnprintf(c.fault.message, sizeof c.fault.message, format, arguments);
}

} // namespace

void fail(Copier &c, Status status, const char *format, ...)
{
    if (c.fault.status != ok)
        return;
    va_list arguments;
    va_start(arguments, format);
    record_fault(c, status, reader_where(c), format, arguments);
    va_end(arguments);
}

void fail_at_end(Copier &c, Status status, const char *format, ...)
{
    if (c.fault.status != ok)
        return;
    va_list arguments;
    va_start(arguments, format);
    record_fault(c, status, end_where(c), format, arguments);
    va_end(arguments);
    c.fault.at_end = true;
}

// The reader finished the document early (a push it could not make, a
// number it could not hold): the value's entry is still counted in depth.
bool reader_cut(const Copier &c, int32_t depth_before)
{
    return c.in->depth >= depth_before && depth_before > 0;
}

// Copying stops at a write failure, at a fault, and once the checker has
// found an error (the input then ends early; what is open stays open).
bool stopped(const Copier &c)
{
    return c.sink->error != 0 || c.fault.status != ok || (c.check_error != nullptr && *c.check_error != 0);
}

// False when copying must stop: a fault, or a container cut short (the
// caller looks for a write failure or a checker's error).
bool copy_value(Copier &c, const char *entry, const char *name)
{
    switch (entry[0]) {
    case 'O':
    case 'A': return copy_container(c, entry, name);
    case 'S': return copy_string(c, c.in, c.out, c.feed->ended, name);
    case 'N': return copy_number(c, c.in, c.out, c.feed->ended, name);
    default: return copy_literal(c, c.in, c.out, c.feed->ended, entry[0], name);
    }
}

namespace {

TEMDocument *open_writer(Copier &c, bool layout)
{
    TEMDocument *out = _TEMOpenDocument(layout ? 1 : 0, sink_write, c.sink, write_block);
    if (out == nullptr) {
        fail(c, failure, "out of memory");
        return nullptr;
    }
    TEMSetStrict(1, out);
    if (layout && c.indent > 0)
        TEMSetIndent(c.indent, out);
    return out;
}

} // namespace

// One top-level value in a writer document of its own, then a line feed.
bool copy_top_value(Copier &c, const char *entry)
{
    bool container = entry[0] == 'O' || entry[0] == 'A';
    c.out = open_writer(c, c.pretty && container);  // a pretty scalar would start with a line break
    if (c.out == nullptr)
        return false;
    uint64_t before = c.sink->written;
    bool whole = copy_value(c, entry, nullptr);
    c.replaced += TEMReplacedBytes(c.out);
    TEMCloseDocument(c.out);
    c.out = nullptr;
    if (c.sink->written != before)  // no empty line for a value cut before its first byte
        sink_bytes(*c.sink, "\n", 1);
    return whole && !stopped(c);
}

// null on a line of its own: what --get finds where nothing stands.
bool write_top_null(Copier &c)
{
    sink_bytes(*c.sink, "null\n", 5);
    return !stopped(c);
}

} // namespace tarn::tool
