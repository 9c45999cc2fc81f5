// String values and member names.
//
// The text between the quotes is walked once. Bytes that are copied as
// they are form runs; a run is found eight bytes at a time (a word whose
// bytes are all printable ASCII other than '"' and '\' is passed over
// whole), and a valid multi-byte UTF-8 sequence joins the run after one
// check of its continuation bytes. Every other byte ends the run: the run
// goes out as one write (possibly empty), then the byte's escape as one
// write, and a new run starts behind it:
//
//   08 09 0A 0B 0C 0D 22 5C   \b \t \n \v \f \r \" \\   ("\v" is not JSON)
//   00-07 0E-1F               \u00XX
//   a lead byte C2-F4 that is the very last byte of the data: \u00XX
//   80-BF C0 C1 F5-FF, and a lead byte whose sequence breaks: \xXX  (not JSON)
//
// The UTF-8 check tests lead and continuation bytes only; overlong three-
// and four-byte forms, encoded surrogates and F4 sequences above U+10FFFF
// pass. A sequence cut off by the end of the data is judged as far as it
// goes, so a string written in pieces should be split between characters.
//
// Strict output differs in three rows: 0B is \u000b; the UTF-8 check is
// complete, and a byte that begins no valid character becomes U+FFFD; a
// character cut by the end of a piece that does not finish the string is
// held in the document (at most three bytes) and joined to the start of
// the next piece, a cut one in a finished string or a name replaced.
#include "output.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "simd/masks.h"
#include "simd/words.h"

using namespace tarn::emit;

namespace {

// What the walk does with each byte value.
enum ByteClass : uint8_t {
    copy = 0,          // printable ASCII: joins the run
    lead2 = 2,         // lead byte of a sequence of this length
    lead3 = 3,
    lead4 = 4,
    short_escape = 5,  // backslash and a letter
    control = 6,       // \u00XX
    invalid = 7,       // \xXX: cannot begin a sequence
};

constexpr uint8_t C = copy, S = short_escape, U = control, X = invalid;
constexpr uint8_t L2 = lead2, L3 = lead3, L4 = lead4;

constexpr uint8_t byte_class[256] = {
    U, U, U, U, U, U, U, U, S, S, S, S, S, S, U, U,          // 00: \b \t \n \v \f \r
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,          // 10
    C, C, S, C, C, C, C, C, C, C, C, C, C, C, C, C,          // 20: '"'
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,          // 30
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,          // 40
    C, C, C, C, C, C, C, C, C, C, C, C, S, C, C, C,          // 50: '\'
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,          // 60
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C,          // 70: DEL is copied
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,          // 80: continuation bytes
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,          // 90
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,          // A0
    X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,          // B0
    X, X, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, // C0: C0 C1 overlong
    L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, L2, // D0
    L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, L3, // E0
    L4, L4, L4, L4, L4, X, X, X, X, X, X, X, X, X, X, X,     // F0: F5-FF never lead
};

// The names written as they are (output.h) take just the bytes of the runs.
constexpr bool plain_bytes_match()
{
    for (int byte = 0; byte < 256; ++byte) {
        if (plain_bytes.plain[byte] != (byte_class[byte] == copy))
            return false;
    }
    return true;
}
static_assert(plain_bytes_match());

constexpr char hex_digits[] = "0123456789abcdef";

char short_escape_letter(unsigned char byte)
{
    switch (byte) {
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0B: return 'v';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    default: return static_cast<char>(byte); // '"' and '\' escape themselves
    }
}

// The eight bytes of `word` each get their high bit set in the result when
// the byte ends a run: below 0x20, '"', '\' or 0x80 and above. The tests
// work on the low seven bits, where no sum carries into the next byte.
uint64_t run_end_mask(uint64_t word)
{
    using tarn::simd::kHighs, tarn::simd::kOnes;
    uint64_t low = word & ~kHighs;
    uint64_t printable = low + (0x80 - 0x20) * kOnes;  // high bit: >= 0x20
    uint64_t not_quote = (low ^ (0x22 * kOnes)) + 0x7F * kOnes;     // high bit: != '"'
    uint64_t not_backslash = (low ^ (0x5C * kOnes)) + 0x7F * kOnes; // high bit: != '\'
    return (~(printable & not_quote & not_backslash) | word) & kHighs;
}

// The first byte at or after `p` that is not copied as it is, or `end`.
const unsigned char *skip_copied(const unsigned char *p, const unsigned char *end)
{
    // The run ends where plain ASCII string text does (the SIMD layer's
    // text stops), many bytes at a time where the build has masks.
    using Masks = tarn::simd::Inline;
    if constexpr (Masks::kWidth > 0) {
        while (end - p >= Masks::kWidth) {
            if (unsigned mask = Masks::text_stops(p))
                return p + std::countr_zero(mask);
            p += Masks::kWidth;
        }
    }
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t mask = run_end_mask(word);
        if (mask != 0) {
            int bit = std::endian::native == std::endian::little ? std::countr_zero(mask)
                                                                 : std::countl_zero(mask);
            return p + bit / 8;
        }
        p += 8;
    }
    while (p < end && byte_class[*p] == copy)
        ++p;
    return p;
}

// Length of the UTF-8 sequence that begins at `p`, with `remaining` bytes
// from it: 1 for ASCII and for a lead byte with nothing after it, 2 to 4
// for a sequence whose continuation bytes (as far as the data goes) are
// right, -1 for a byte that begins no valid sequence, 0 for no data.
long utf8_sequence_length(const unsigned char *p, std::size_t remaining)
{
    if (p == nullptr || remaining == 0)
        return 0;
    if (*p < 0x80)
        return 1;
    uint8_t cls = byte_class[*p];
    if (cls < lead2 || cls > lead4)
        return -1;
    std::size_t n = cls < remaining ? cls : remaining;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    }
    return static_cast<long>(n);
}

// Strict UTF-8 (RFC 3629): the length of the character at `p`, 2 to 4
// (ASCII: 1); -1 when the bytes there begin no valid character; `cut` when
// they are a valid beginning that the end of the data cuts off.
constexpr long cut = -2;

long strict_sequence_length(const unsigned char *p, std::size_t remaining)
{
    unsigned lead = *p;
    if (lead < 0x80)
        return 1;
    uint8_t cls = byte_class[lead];
    if (cls < lead2 || cls > lead4)
        return -1;
    if (remaining < 2)
        return cut;
    if (cls == lead2)  // the most common: any continuation byte completes it
        return (p[1] & 0xC0) == 0x80 ? 2 : -1;
    // The second byte's range rules out overlong forms (E0, F0), encoded
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high)
        return -1;
    std::size_t n = cls < remaining ? cls : remaining;
    for (std::size_t i = 2; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    }
    return remaining < cls ? cut : static_cast<long>(cls);
}

// Where escaped text goes: through emit_bytes, write by write, or straight
// into the buffer once its free room is known to hold the worst case (every
// byte six bytes out). Both give the same bytes; as no write of the first
// kind would then call the callback, both give the same calls too.
struct ToDocument {
    TEMDocument *doc;
    bool put(const char *data, std::size_t length) { return emit_bytes(doc, data, length) == length; }
};

struct ToBuffer {
    char *at;
    bool put(const char *data, std::size_t length)
    {
        copy_bytes(at, data, length);
        at += length;
        return true;
    }
};

// The most bytes one byte of text can become.
constexpr std::size_t widest_escape = 6;

// Free room for `length` bytes of text escaped and `extra` bytes more, or null.
char *reserve_escaped(TEMDocument *doc, std::size_t length, std::size_t extra)
{
    if (length > doc->capacity / widest_escape)
        return nullptr;
    return reserve_bytes(doc, length * widest_escape + extra);
}

// One escape as one write. Strict output writes 0x0B as \u000b.
template <typename Out> bool emit_escape(Out &out, unsigned char byte, bool invalid_byte, bool strict)
{
    if (invalid_byte) {
        const char text[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 15]};
        return out.put(text, 4);
    }
    if (byte_class[byte] == short_escape && !(strict && byte == 0x0B)) {
        const char text[2] = {'\\', short_escape_letter(byte)};
        return out.put(text, 2);
    }
    const char text[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 15]};
    return out.put(text, 6);
}

// U+FFFD in place of one byte, counted.
template <typename Out> bool emit_replacement(Out &out, TEMDocument *doc)
{
    ++doc->replaced;
    return out.put("\xEF\xBF\xBD", 3);
}

// The text between the quotes: runs and escapes, in order. Strict, bytes
// that begin no valid character become U+FFFD, and with `hold` a character
// cut by the end of the data is kept in the document for the next piece.
// True when every write was taken in full.
template <bool Strict, typename Out>
bool emit_string_body(Out &out, const char *data, std::size_t length, bool hold, TEMDocument *doc)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + length;
    const unsigned char *run = p;
    bool taken = true;
    for (;;) {
        p = skip_copied(p, end);
        if (p == end)
            break;
        long n = 1;
        if (*p >= 0x80) {
            // Text in other scripts is mostly multi-byte sequences in a row.
            do {
                auto remaining = static_cast<std::size_t>(end - p);
                n = Strict ? strict_sequence_length(p, remaining) : utf8_sequence_length(p, remaining);
                if (n <= 1)
                    break;
                p += n;
            } while (p != end && *p >= 0x80);
            if (n > 1)
                continue;
        }
        auto before = static_cast<std::size_t>(p - run);
        taken &= out.put(reinterpret_cast<const char *>(run), before);
        if (Strict && n == cut && hold) {
            doc->held_count = static_cast<uint8_t>(end - p);
            std::memcpy(doc->held, p, doc->held_count);
            return taken;
        }
        if (Strict && n < 0)
            taken &= emit_replacement(out, doc);
        else
            taken &= emit_escape(out, *p, n < 0, Strict);
        run = ++p;
    }
    auto rest = static_cast<std::size_t>(end - run);
    taken &= out.put(reinterpret_cast<const char *>(run), rest);
    return taken;
}

template <typename Out> bool emit_body(Out &out, const char *data, std::size_t length, bool hold, TEMDocument *doc)
{
    if (doc->strict != 0)
        return emit_string_body<true>(out, data, length, hold, doc);
    return emit_string_body<false>(out, data, length, false, doc);
}

bool emit_body(const char *data, std::size_t length, bool hold, TEMDocument *doc)
{
    ToDocument out{doc};
    return emit_body(out, data, length, hold, doc);
}

// Each held byte as U+FFFD: the character they began was not completed.
bool replace_held(TEMDocument *doc)
{
    bool taken = true;
    ToDocument out{doc};
    for (uint8_t i = 0; i < doc->held_count; ++i)
        taken &= emit_replacement(out, doc);
    doc->held_count = 0;
    return taken;
}

// The bytes held from the previous piece, with as many of this piece's
// first bytes as the character needs: written whole when they complete it,
// held on when this piece is too short to tell (and does not finish the
// string), else replaced, this piece's bytes then judged afresh.
bool complete_held(const char **data, std::size_t *length, int finish, TEMDocument *doc)
{
    unsigned char bytes[4];
    std::size_t held = doc->held_count;
    std::memcpy(bytes, doc->held, held);
    std::size_t wanted = byte_class[bytes[0]] - held;
    std::size_t used = wanted < *length ? wanted : *length;
    std::memcpy(bytes + held, *data, used);
    long n = strict_sequence_length(bytes, held + used);
    if (n > 0 || (n == cut && finish == 0)) {
        *data += used;
        *length -= used;
        doc->held_count = 0;
        if (n > 0) {
            // Never more than the four bytes of a character; the bound lets
            // the compiler see that the inline copy stays inside `bytes`.
            std::size_t whole = held + used < sizeof bytes ? held + used : sizeof bytes;
            return emit_bytes(doc, reinterpret_cast<const char *>(bytes), whole) == whole;
        }
        doc->held_count = static_cast<uint8_t>(held + used);
        std::memcpy(doc->held, bytes, held + used);
        return true;
    }
    return replace_held(doc);
}

} // namespace

namespace tarn::emit {

int emit_escaped(const char *data, std::size_t length, int finish, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    char *room = doc->held_count == 0 ? reserve_escaped(doc, length, 2) : nullptr;
    if (room != nullptr) {
        ToBuffer out{room};
        if (doc->string_open == 0)
            *out.at++ = '"';
        emit_body(out, data, length, finish == 0, doc);
        if (finish != 0)
            *out.at++ = '"';
        commit_bytes(doc, static_cast<std::size_t>(out.at - room));
        doc->string_open = finish != 0 ? 0 : 1;
        return 1;
    }
    bool taken = true;
    if (doc->string_open == 0)
        taken = emit_byte(doc, '"') == 1;
    if (doc->held_count != 0)
        taken &= complete_held(&data, &length, finish, doc);
    taken &= emit_body(data, length, finish == 0, doc);
    if (finish != 0)
        taken &= emit_byte(doc, '"') == 1;
    doc->string_open = finish != 0 ? 0 : 1;
    return taken ? 1 : 0;
}

int end_held_character(TEMDocument *doc)
{
    return replace_held(doc) ? 1 : 0;
}

// A member name is always a whole string of its own: it neither reads nor
// changes string_open.
void emit_key(const char *key, bool with_colon, TEMDocument *doc)
{
    // Names are mostly short and plain: measured and copied in one go.
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    while (byte_class[*p] == copy)
        ++p;
    std::size_t length = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char *>(key));
    std::size_t colon = with_colon ? colon_size(doc) : 0;
    std::size_t total = length + 2 + colon;
    char *room;
    if (*p == '\0' && (room = reserve_bytes(doc, length + 4)) != nullptr) {
        room[0] = '"';
        copy_bytes(room + 1, key, length);
        room[length + 1] = '"';
        put_colon(room + length + 2, doc); // past `total` when not wanted: the NUL or later bytes go there
        commit_bytes(doc, total);
        return;
    }
    if (*p != '\0')
        length += std::strlen(reinterpret_cast<const char *>(p));
    if ((room = reserve_escaped(doc, length, 4)) != nullptr) {
        ToBuffer out{room};
        *out.at++ = '"';
        emit_body(out, key, length, false, doc);
        *out.at++ = '"';
        if (with_colon)
            out.at = put_colon(out.at, doc);
        commit_bytes(doc, static_cast<std::size_t>(out.at - room));
        return;
    }
    emit_byte(doc, '"');
    emit_body(key, length, false, doc);
    emit_byte(doc, '"');
    if (with_colon)
        emit_bytes(doc, ": ", colon_size(doc));
}

} // namespace tarn::emit

namespace {

// TEMStringN's general path: a string opened with layout, one already
// open, a key that needs escapes, or one that may not fit.
[[gnu::noinline]] int string_general(const char *key, const char *data, std::size_t length, int finish,
                                     TEMDocument *doc)
{
    if (doc->string_open == 0) {
        Separator separator = take_separator(doc, Place::value);
        char *room = nullptr;
        if (doc->held_count == 0 && length <= doc->capacity / widest_escape)
            room = reserve_member(doc, separator, key, length * widest_escape + 2);
        if (room != nullptr) {
            // The whole value in one go, as emit_escaped writes it.
            ToBuffer out{room};
            *out.at++ = '"';
            emit_body(out, data, length, finish == 0, doc);
            if (finish != 0)
                *out.at++ = '"';
            commit_until(doc, out.at);
            doc->string_open = finish != 0 ? 0 : 1;
            return 1;
        }
        emit_layout(doc, separator);
        if (key != nullptr)
            emit_key(key, true, doc);
    }
    return emit_escaped(data, length, finish, doc);
}

// A new string whole in the free room, in one go, as emit_escaped writes it.
template <Layout L>
[[gnu::noinline]] int string_value(const char *key, const char *data, std::size_t length, int finish,
                                   TEMDocument *doc)
{
    if (doc->string_open == 0 && doc->held_count == 0 && length <= doc->capacity / widest_escape) {
        if (char *room = reserve_value<L>(doc, Place::value, key, length * widest_escape + 2)) {
            ToBuffer out{room};
            *out.at++ = '"';
            emit_body(out, data, length, finish == 0, doc);
            if (finish != 0)
                *out.at++ = '"';
            commit_value(doc, out.at, Place::value);
            doc->string_open = finish != 0 ? 0 : 1;
            return 1;
        }
    }
    return string_general(key, data, length, finish, doc);
}

} // namespace

extern "C" {

int TEMStringN(const char *key, const char *data, size_t length, int finish, TEMDocument *doc)
{
    if (!is_live(doc) || data == nullptr)
        return 0;
    if (spaced(doc))
        return string_value<Layout::spaces>(key, data, length, finish, doc);
    if (doc->pretty != 0)
        return string_value<Layout::tabs>(key, data, length, finish, doc);
    return string_value<Layout::compact>(key, data, length, finish, doc);
}

int TEMString(const char *key, const char *text, int finish, TEMDocument *doc)
{
    if (text == nullptr)
        return TEMStringN(key, "", 0, finish, doc);
    return TEMStringN(key, text, std::strlen(text), finish, doc);
}

} // extern "C"
