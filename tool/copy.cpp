// The copier: walks the reader and writes every value with the writer,
// keeping the input's content exactly.
//
// - Numbers go out as their own text, through TEMRawValue. A raw value gets
//   no indentation from the writer, so in pretty mode the copier writes the
//   tabs (and then the member name) itself; the bytes come out as the
//   writer would lay out any other value.
// - Strings go out piece by piece. A piece that ends inside a UTF-8
//   character keeps its last (at most 3) bytes back for the next piece, so
//   that every TEMStringN call holds whole characters.
// - The writer's strict output keeps everything JSON: 0x0B as \u000b, a
//   byte that is no UTF-8 (possible only in lenient mode) as U+FFFD, which
//   is counted and reported.
// - Member names are checked to be whole: the reader cuts a name at the
//   name limit and at the end of its window, and both are faults here.
#include "tool.h"

#include <cstdarg>
#include <cstring>

namespace tool {
namespace {

// ---- Raw text: a value written in bounded pieces ------------------------

// Collects the text of one raw value; the first flush starts the value
// (separator and line break from the writer), the last one finishes it.
struct Raw {
    explicit Raw(TEMDocument *doc) : out(doc) {}
    TEMDocument *out;
    size_t used = 0;
    char text[512];

    void flush(bool finish)
    {
        text[used] = '\0';
        TEMRawValue(nullptr, text, finish ? 1 : 0, out);
        used = 0;
    }
    void put(const char *data, size_t length)
    {
        while (length > 0) {
            if (used == sizeof text - 1)
                flush(false);
            size_t n = sizeof text - 1 - used < length ? sizeof text - 1 - used : length;
            std::memcpy(text + used, data, n);
            used += n;
            data += n;
            length -= n;
        }
    }
    void put(char byte)
    {
        if (used == sizeof text - 1)
            flush(false);
        text[used++] = byte;
    }
    void put_tabs(int32_t count)
    {
        while (count > 0) {
            if (used == sizeof text - 1)
                flush(false);
            size_t n = sizeof text - 1 - used < size_t(count) ? sizeof text - 1 - used : size_t(count);
            std::memset(text + used, '\t', n);
            used += n;
            count -= int32_t(n);
        }
    }
};

const char hex_digits[] = "0123456789abcdef";

// The length of the UTF-8 character at `p` (lead byte 0x80 or above), or 0
// when it is none (RFC 3629: no overlong form, no surrogate, at most
// U+10FFFF). The text ends at a NUL, which is no continuation byte.
int utf8_length(const unsigned char *p)
{
    unsigned char b = p[0];
    auto next = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF)
        return next(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        bool second = b == 0xE0 ? p[1] >= 0xA0 && p[1] <= 0xBF : b == 0xED ? p[1] >= 0x80 && p[1] <= 0x9F : next(p[1]);
        return second && next(p[2]) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        bool second = b == 0xF0 ? p[1] >= 0x90 && p[1] <= 0xBF : b == 0xF4 ? p[1] >= 0x80 && p[1] <= 0x8F : next(p[1]);
        return second && next(p[2]) && next(p[3]) ? 4 : 0;
    }
    return 0;
}

// A member name escaped as the writer's strict output does: 0x0B as
// \u000b, a byte that begins no UTF-8 character as U+FFFD (counted).
void put_name(Copier &c, Raw &raw, const char *name)
{
    raw.put('"');
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    for (;;) {
        const unsigned char *run = p;
        for (;;) {
            if (*p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
                ++p;
            else if (int n = *p >= 0x80 ? utf8_length(p) : 0)
                p += n;
            else
                break;
        }
        raw.put(reinterpret_cast<const char *>(run), size_t(p - run));
        unsigned char b = *p++;
        if (b == '\0')
            break;
        if (b >= 0x80) {
            raw.put("\xEF\xBF\xBD", 3);
            c.replaced += 1;
            continue;
        }
        const char *escape = nullptr;
        switch (b) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\f': escape = "\\f"; break;
        case '\r': escape = "\\r"; break;
        default: break;
        }
        if (escape != nullptr) {
            raw.put(escape, 2);
        } else {
            char u[6] = {'\\', 'u', '0', '0', hex_digits[b >> 4], hex_digits[b & 15]};
            raw.put(u, 6);
        }
    }
    raw.put("\":", 2);
}

// The start of a value written raw: indentation in pretty mode, then the
// member name and ":".
void put_prefix(Copier &c, Raw &raw, const char *name)
{
    if (c.pretty)
        raw.put_tabs(c.depth);
    if (name != nullptr)
        put_name(c, raw, name);
}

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

// The leaves below are kept out of the recursive copy_value, whose frame
// then stays small however deep the nesting. Each returns false only for a
// fault; the caller looks for a write failure or the checker's stop.
[[gnu::noinline]] bool copy_string(Copier &c, const char *name)
{
    int complete = 0;
    uint64_t length = 0;
    const char *piece = TSCStringEx(&complete, &length, c.in);
    if (piece != nullptr && complete != 0) {
        TEMStringN(name, piece, size_t(length), 1, c.out);  // the common case: whole, one call
        return true;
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
    TEMStringN(nullptr, "", 0, 1, c.out);
    return true;
}

// ---- Numbers and literals ----------------------------------------------

[[gnu::noinline]] bool copy_number(Copier &c, const char *name, size_t name_length)
{
    // A name holding 0x0B cannot go through the writer's raw value as it is.
    bool raw_name = name != nullptr && std::memchr(name, 0x0B, name_length) != nullptr;
    int32_t depth = c.in->depth;
    int negative = TSCNegative(c.in);
    uint64_t length = 0;
    const char *text = TSCNumberText(&length, c.in);
    if (reader_cut(c, depth)) {
        fail(c, invalid, "a number longer than the reader's window");
        return false;
    }
    if (text == nullptr || length == 0) {
        fail(c, invalid, "a number without digits");
        return false;
    }
    char local[128];
    if (!c.pretty && !raw_name && length < sizeof local - 1) {
        // Compact: the writer's own prefix and name; only the text is copied.
        size_t at = 0;
        if (negative)
            local[at++] = '-';
        std::memcpy(local + at, text, size_t(length));
        local[at + size_t(length)] = '\0';
        TEMRawValue(name, local, 1, c.out);
        return true;
    }
    Raw raw(c.out);
    put_prefix(c, raw, name);
    if (negative)
        raw.put('-');
    raw.put(text, size_t(length));
    raw.flush(true);
    return true;
}

[[gnu::noinline]] void copy_literal(Copier &c, char type, const char *name)
{
    TSCBoolean(c.in);
    if (type == '0') {
        TEMNull(name, c.out);
    } else {
        TEMBoolean(name, type == 'T', c.out);
    }
}

// ---- Containers ---------------------------------------------------------

// The window the reader had for the member name just stored behind `entry`.
uint64_t name_window(const Copier &c, const char *entry)
{
    uint64_t size = c.in->capacity + 89;
    uint64_t at = uint64_t(entry - reinterpret_cast<const char *>(c.in));
    uint64_t low = at + 2;
    int64_t reserve = int64_t(c.in->stack_reserve) - int64_t(c.in->depth);
    if (reserve > 1 && at + 1 + uint64_t(reserve) > low)
        low = at + 1 + uint64_t(reserve);
    return low + 1 < size ? size - 1 - low : 0;
}

bool name_whole(Copier &c, const char *entry, uint64_t length)
{
    if (length > name_max) {
        fail(c, invalid, "a member name longer than %llu bytes", static_cast<unsigned long long>(name_max));
        return false;
    }
    uint64_t window = name_window(c, entry);
    if (length + 16 >= window) {
        fail(c, invalid, "a member name longer than the %llu bytes the reader's window has left at this depth",
             static_cast<unsigned long long>(window > 16 ? window - 16 : 0));
        return false;
    }
    return true;
}

bool copy_children(Copier &c, const char *container)
{
    int32_t depth = c.in->depth;
    bool object = container[0] == 'O';
    while (const char *child = TSCNext(container, object ? name_max + 1 : 0, c.in)) {
        bool whole = true;
        if (object) {
            size_t length = std::strlen(child + 1);
            whole = name_whole(c, child, length) && copy_value(c, child, child + 1, length);
        } else {
            whole = copy_value(c, child, nullptr, 0);
        }
        if (!whole || stopped(c))
            return false;
    }
    if (stopped(c))
        return false;
    if (reader_cut(c, depth)) {
        if (uint32_t(c.in->depth) + 2 >= c.in->stack_reserve)
            fail(c, invalid, "nesting deeper than %u levels", c.in->stack_reserve - 2);
        else
            fail(c, invalid, "a member name that fills the reader's window");
        return false;
    }
    return true;
}

bool copy_container(Copier &c, const char *entry, const char *name)
{
    bool object = entry[0] == 'O';
    if (object)
        TEMOpenObject(name, c.out);
    else
        TEMOpenArray(name, c.out);
    c.depth += 1;
    bool whole = copy_children(c, entry);
    c.depth -= 1;
    if (!whole)
        return false;  // nothing closed: the output stops where the fault is
    if (object)
        TEMCloseObject(c.out);
    else
        TEMCloseArray(c.out);
    return true;
}

} // namespace

void fail(Copier &c, Status status, const char *format, ...)
{
    if (c.fault.status != ok)
        return;
    c.fault.status = status;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(c.fault.message, sizeof c.fault.message, format, arguments);
    va_end(arguments);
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
// caller looks for a write failure or a checker's error once per child).
bool copy_value(Copier &c, const char *entry, const char *name, size_t name_length)
{
    switch (entry[0]) {
    case 'O':
    case 'A': return copy_container(c, entry, name);
    case 'S': return copy_string(c, name);
    case 'N': return copy_number(c, name, name_length);
    default: copy_literal(c, entry[0], name); return true;
    }
}

// One top-level value in a writer document of its own, then a line feed.
bool copy_top_value(Copier &c, const char *entry, bool pretty)
{
    bool container = entry[0] == 'O' || entry[0] == 'A';
    c.pretty = pretty && container;  // a pretty scalar would start with a line break
    c.depth = 0;
    c.out = _TEMOpenDocument(c.pretty ? 1 : 0, sink_write, c.sink, write_block);
    if (c.out == nullptr) {
        fail(c, failure, "out of memory");
        return false;
    }
    TEMSetStrict(1, c.out);
    bool whole = copy_value(c, entry, nullptr, 0);
    c.replaced += TEMReplacedBytes(c.out);
    TEMCloseDocument(c.out);
    c.out = nullptr;
    sink_bytes(*c.sink, "\n", 1);
    return whole && !stopped(c);
}

} // namespace tool
