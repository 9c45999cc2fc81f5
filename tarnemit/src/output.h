// Internal operations shared by the writer's source files. Every byte of
// output leaves through emit_bytes; the emitters only decide what to write.
#ifndef TARNEMIT_OUTPUT_H
#define TARNEMIT_OUTPUT_H

#include "document.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn::emit {

// The general path of emit_bytes: flushes, compaction, bypass, and the
// unbuffered hand-over. Returns the number of bytes accepted.
std::size_t emit_bytes_slow(TEMDocument *doc, const char *data, std::size_t length);

// The free room of a live buffered document when `length` bytes fit in it,
// else null. Writing there and then calling commit_bytes is the same as
// emit_bytes of the same bytes, in as many pieces as one likes: writes that
// fit never call the callback.
inline char *reserve_bytes(TEMDocument *doc, std::size_t length)
{
    if (doc->capacity != 0 && doc->callback != nullptr &&
        length <= doc->capacity - doc->pending)
        return buffer_of(doc) + doc->pending;
    return nullptr;
}

inline void commit_bytes(TEMDocument *doc, std::size_t length)
{
    doc->pending += length;
    buffer_of(doc)[doc->pending] = '\0';
}

// Copies `length` bytes. Most writes are a few bytes long (keys, runs
// between escapes, numbers): up to 16 are moved by two overlapping loads
// and stores of a fixed width instead of a call of memcpy.
inline void copy_bytes(char *to, const char *from, std::size_t length)
{
    if (length > 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

// Hands `length` bytes to the document: copied into the buffer, or given to
// the callback. A write that fits into the free room of a live buffered
// document costs no call and is done inline; everything else takes the
// general path, which keeps the exact order and sizes of callback calls.
inline std::size_t emit_bytes(TEMDocument *doc, const char *data, std::size_t length)
{
    if (doc != nullptr) {
        if (char *room = reserve_bytes(doc, length)) {
            copy_bytes(room, data, length);
            commit_bytes(doc, length);
            return length;
        }
    }
    return emit_bytes_slow(doc, data, length);
}

inline std::size_t emit_byte(TEMDocument *doc, char byte)
{
    return emit_bytes(doc, &byte, 1);
}

void emit_layout_slow(TEMDocument *doc, bool comma, bool line_break, int32_t pads, char pad);

// Where a separator goes: before which kind of output.
enum class Place : uint8_t { value, opener, closer, raw };

// The separator and layout decided for one value: the state has moved,
// the bytes are still to be written.
struct Separator {
    bool comma;
    bool line_break;
    char pad;           // '\t', or ' ' in the space layout
    int32_t tabs;       // pad bytes after the line break
    std::size_t count;  // bytes in all
};

// The space layout (TEMSetIndent) of a pretty document: `indent` spaces a
// level, ": " after a name, no line break before the document's first value
// and none inside an empty container ("[]", "{}").
inline bool spaced(const TEMDocument *doc)
{
    return doc->pretty != 0 && doc->indent != 0;
}

// The bytes after a member name's closing quote: ":" or ": ".
inline std::size_t colon_size(const TEMDocument *doc)
{
    return spaced(doc) ? 2 : 1;
}

inline char *put_colon(char *room, const TEMDocument *doc)
{
    room[0] = ':';
    room[1] = ' ';  // a byte past ":" without the space layout
    return room + colon_size(doc);
}

// The space layout: every value on a line of its own but the document's
// first, `indent` spaces a level; an empty container closes right after its
// opener, on its line.
inline Separator spaced_separator(const TEMDocument *doc, Place place)
{
    bool comma = place != Place::closer && doc->first_item == 0;
    // Nothing passed yet at the top level, or nothing yet in the container.
    bool line_break = doc->first_item == 0 || (place != Place::closer && doc->depth > 0);
    int32_t depth = doc->depth;
    if (place == Place::closer && depth > 0)
        --depth;
    int32_t pads = 0;
    if (line_break)
        pads = depth > INT32_MAX / doc->indent ? INT32_MAX : depth * doc->indent;
    std::size_t count = static_cast<std::size_t>(comma) + static_cast<std::size_t>(line_break) +
                        static_cast<std::size_t>(pads);
    return {comma, line_break, ' ', pads, count};
}

// The three layouts, for the emitters' common cases (reserve_value).
enum class Layout : uint8_t { compact, tabs, spaces };

// The one place that decides separators and layout, and the state they
// move. Pretty mode only writes the line break and the TABs:
//
//   before       ","            "\n"                   TABs         then
//   value        unless first   always                 depth        first_item 0
//   opener       unless first   unless document_start  depth        depth + 1, first_item 1,
//                                                                   document_start 0
//   closer       never          always                 depth - 1    depth - 1, first_item 0
//   raw value    unless first   always                 none         first_item 0
//
// "value" is a scalar or a new string, "raw value" a new TEMRawValue.
// depth never goes below 0 (a closer at 0 leaves it) and saturates at
// INT32_MAX. The space layout decides in spaced_separator.
inline Separator tab_separator(const TEMDocument *doc, Place place)
{
    bool pretty = doc->pretty != 0;
    bool comma = place != Place::closer && doc->first_item == 0;
    bool line_break = pretty && !(place == Place::opener && doc->document_start != 0);
    int32_t depth = doc->depth;
    if (place == Place::closer && depth > 0)
        --depth;
    int32_t tabs = pretty && place != Place::raw ? depth : 0;
    std::size_t count = static_cast<std::size_t>(comma) + static_cast<std::size_t>(line_break) +
                        static_cast<std::size_t>(tabs);
    return {comma, line_break, '\t', tabs, count};
}

inline Separator next_separator(const TEMDocument *doc, Place place)
{
    if (spaced(doc))
        return spaced_separator(doc, place);
    return tab_separator(doc, place);
}

// The state moved past the separator that next_separator decides.
inline void pass_separator(TEMDocument *doc, Place place)
{
    if (place == Place::closer && doc->depth > 0)
        --doc->depth;
    doc->first_item = 0;
    if (place == Place::opener) {
        if (doc->pretty != 0)
            doc->document_start = 0;
        if (doc->depth < INT32_MAX)
            ++doc->depth;
        doc->first_item = 1;
    }
}

inline Separator take_separator(TEMDocument *doc, Place place)
{
    Separator separator = next_separator(doc, place);
    pass_separator(doc, place);
    return separator;
}

// Writes `left` pad bytes; few levels are the rule: they are stored in at
// most three moves, as a byte loop would become a call of memset.
template <char Pad> inline char *put_pads(char *room, int32_t left)
{
    static constexpr char pads[8] = {Pad, Pad, Pad, Pad, Pad, Pad, Pad, Pad};
    if (left == 0)
        return room;
    if (left >= 8) {
        std::memset(room, Pad, static_cast<std::size_t>(left & ~7));
        room += left & ~7;
    }
    if ((left & 4) != 0) {
        std::memcpy(room, pads, 4);
        room += 4;
    }
    if ((left & 2) != 0) {
        std::memcpy(room, pads, 2);
        room += 2;
    }
    if ((left & 1) != 0)
        *room++ = Pad;
    return room;
}

// Writes the separator into reserved room; returns the end of it. With
// Pad 0 the pad byte is the separator's own.
template <char Pad = 0> inline char *put_separator(char *room, const Separator &separator)
{
    if (separator.comma)
        *room++ = ',';
    if (separator.line_break)
        *room++ = '\n';
    if constexpr (Pad != 0)
        return put_pads<Pad>(room, separator.tabs);
    if (separator.pad == ' ')
        return put_pads<' '>(room, separator.tabs);
    return put_pads<'\t'>(room, separator.tabs);
}

// Each byte counts as a one-byte write; all of them go in one go when they
// fit.
inline void emit_layout(TEMDocument *doc, const Separator &separator)
{
    if (char *room = reserve_bytes(doc, separator.count)) {
        put_separator(room, separator);
        commit_bytes(doc, separator.count);
        return;
    }
    emit_layout_slow(doc, separator.comma, separator.line_break, separator.tabs, separator.pad);
}

inline void emit_separator(TEMDocument *doc, Place place)
{
    emit_layout(doc, take_separator(doc, place));
}

// The bytes a name is written with as they are: printable ASCII other than
// '"' and '\' (DEL included), the bytes strings.cpp copies in its runs.
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain{}
    {
        for (int byte = 0x20; byte < 0x80; ++byte)
            plain[byte] = byte != '"' && byte != '\\';
    }
};
inline constexpr PlainBytes plain_bytes{};

// The length of `key` when it is written as it is, else SIZE_MAX. Keys are
// mostly short and plain.
inline std::size_t plain_key_length(const char *key)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    // Four bytes a step: the NUL ends the run like any byte that is not plain.
    while (plain_bytes.plain[p[0]] && plain_bytes.plain[p[1]] && plain_bytes.plain[p[2]] &&
           plain_bytes.plain[p[3]])
        p += 4;
    while (plain_bytes.plain[*p])
        ++p;
    return *p == '\0' ? static_cast<std::size_t>(p - reinterpret_cast<const unsigned char *>(key)) : SIZE_MAX;
}

// Room for a whole member at once: the separator, the key (null for none)
// in quotes with its ":", and `value` bytes more, reserved in one go; the
// separator and key are written and the room for the value is returned, or
// null when the key needs escapes or it does not fit: the caller then
// writes the pieces one by one. The separator's state has moved either way.
// As every piece would fit, no callback is called where one write is made.
inline char *reserve_member(TEMDocument *doc, const Separator &separator, const char *key,
                            std::size_t value)
{
    if (value > doc->capacity)
        return nullptr;
    std::size_t key_length = 0;
    std::size_t total = separator.count + value;
    if (key != nullptr) {
        key_length = plain_key_length(key);
        if (key_length > doc->capacity)
            return nullptr;
        total += key_length + 2 + colon_size(doc);
    }
    char *room = reserve_bytes(doc, total);
    if (room == nullptr)
        return nullptr;
    room = put_separator(room, separator);
    if (key != nullptr) {
        *room++ = '"';
        copy_bytes(room, key, key_length);
        room += key_length;
        *room++ = '"';
        room = put_colon(room, doc);
    }
    return room;
}

// A plain key in quotes with its colon, ":" or (Colon 2, the space
// layout) ": "; returns the end.
template <std::size_t Colon = 1> inline char *put_plain_key(char *room, const char *key, std::size_t key_length)
{
    room[0] = '"';
    copy_bytes(room + 1, key, key_length);
    room[key_length + 1] = '"';
    room[key_length + 2] = ':';
    if constexpr (Colon == 2)
        room[key_length + 3] = ' ';
    return room + key_length + 2 + Colon;
}

// Whether a separator of `separator` bytes, the plain key (none when null;
// its length goes to *key_length) with `colon` bytes after it, and `value`
// bytes fit the free room. A
// separator is at most INT32_MAX + 2 bytes, so the sum may wrap only for a
// value beyond the free room, which is refused on its own.
inline bool fits_after(const TEMDocument *doc, std::size_t separator, const char *key, std::size_t value,
                       std::size_t *key_length, std::size_t colon = 1)
{
    std::size_t free = doc->capacity - doc->pending;
    std::size_t total = separator + value;
    *key_length = 0;
    if (key != nullptr) {
        *key_length = plain_key_length(key);
        if (*key_length >= free)
            return false;
        total += *key_length + 2 + colon;
    }
    return value <= free && total <= free;
}

// Every emitter's common case, decided before any state moves: a live
// buffered document (the caller has checked it is live), a plain key or
// none, and room for the separator, the key and `value` bytes. Writes the
// separator and the key and returns the room for the value, or null when
// the general path must write it. That path would write the same bytes,
// and as they fit, call nothing either. Finish with commit_value. Without
// layout the separator is a comma at most, stored in any case and passed
// over when none is due.
inline char *reserve_compact(TEMDocument *doc, Place place, const char *key, std::size_t value)
{
    std::size_t comma = place != Place::closer && doc->first_item == 0 ? 1 : 0;
    std::size_t key_length;
    if (!fits_after(doc, comma, key, value, &key_length))
        return nullptr;
    char *room = buffer_of(doc) + doc->pending;
    *room = ',';
    room += comma;
    return key != nullptr ? put_plain_key(room, key, key_length) : room;
}

// The same with the line break and the TABs, or the spaces, of pretty
// documents.
template <Layout L> inline char *reserve_pretty(TEMDocument *doc, Place place, const char *key, std::size_t value)
{
    constexpr bool spaces = L == Layout::spaces;
    constexpr std::size_t colon = spaces ? 2 : 1;
    Separator separator = spaces ? spaced_separator(doc, place) : tab_separator(doc, place);
    std::size_t key_length;
    if (!fits_after(doc, separator.count, key, value, &key_length, colon))
        return nullptr;
    char *room = put_separator<spaces ? ' ' : '\t'>(buffer_of(doc) + doc->pending, separator);
    return key != nullptr ? put_plain_key<colon>(room, key, key_length) : room;
}

// Each emitter has its common case as a template on the layout, every
// instantiation out of line and the export only choosing between them: no
// layout's code then weighs on another's (registers saved at entry,
// branches).
template <Layout L> inline char *reserve_value(TEMDocument *doc, Place place, const char *key, std::size_t value)
{
    if constexpr (L == Layout::compact)
        return reserve_compact(doc, place, key, value);
    else
        return reserve_pretty<L>(doc, place, key, value);
}

// Ends a write from reserve_value at `end`, and moves the state past the
// separator.
inline void commit_value(TEMDocument *doc, const char *end, Place place)
{
    doc->pending = static_cast<std::size_t>(end - buffer_of(doc));
    buffer_of(doc)[doc->pending] = '\0';
    pass_separator(doc, place);
}

// Ends a write into room from reserve_bytes or reserve_member.
inline void commit_until(TEMDocument *doc, const char *end)
{
    commit_bytes(doc, static_cast<std::size_t>(end - (buffer_of(doc) + doc->pending)));
}

// Writes `data` as the body of a JSON string with the writer's escapes,
// with the opening quote when no string is open and the closing quote when
// `finish` is nonzero. Returns 1 when the document was live and took all
// of it, else 0.
int emit_escaped(const char *data, std::size_t length, int finish, TEMDocument *doc);

// Bytes of a character held back from the last string piece, each written
// as U+FFFD, as before a raw piece that continues the string. 1 when all
// were taken.
int end_held_character(TEMDocument *doc);

// A member name: the escaped key in quotes, then ":" unless the caller
// sends the colon itself (TEMNull writes ":null" as one piece).
void emit_key(const char *key, bool with_colon, TEMDocument *doc);

} // namespace tarn::emit

#endif // TARNEMIT_OUTPUT_H
