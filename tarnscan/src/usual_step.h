// The usual step of TSCNext, taken whole within the window's data.
//
// Nearly every call finds the container being walked on top and, a few bytes
// ahead, either its closing bracket or a "," and the next child's first byte
// (in an object: a plain name, its closing quote and a ":" first). When all of
// that lies in the window's data, with no escape, NUL, comment or rare white
// space on the way and room for the entry, the outcome of the round loop is
// known before anything is written: usual_step works it out, then writes
// exactly what the loop would write (entry, name, window bytes, record).
// Anything else leaves the document untouched for the round loop.
#ifndef TARN_SCAN_USUAL_STEP_H
#define TARN_SCAN_USUAL_STEP_H

#include "record.h"
#include "scanners.h"
#include "stack.h"

#include <cstring>

namespace tarn::scan {
namespace usual {

// The first byte at or after p that is no space, TAB, LF or CR, when it is
// one that white space never is (above the space character, not DEL);
// null for the rest (the data's NUL, VT, FF, other controls), which the
// round loop decides. Nothing beyond the data's NUL is looked at.
[[gnu::noinline]] inline char *space_run_end(char *p, const char *end)
{
    p = const_cast<char *>(plain_space_end(p, end));
    auto c = static_cast<unsigned char>(*p);
    return c <= ' ' || c == 0x7F ? nullptr : p;
}

inline char *decided(char *p)
{
    auto c = static_cast<unsigned char>(*p);
    return c <= ' ' || c == 0x7F ? nullptr : p;
}

[[gnu::always_inline]] inline char *space_end(char *p, const char *end)
{
    auto c = static_cast<unsigned char>(*p);
    if (c > ' ')
        return c == 0x7F ? nullptr : p;
    if (c == ' ' && static_cast<unsigned char>(p[1]) > ' ' && p[1] != 0x7F)
        return p + 1;
#if defined(TARN_SCAN_SSE2)
    // A line break and its indentation, mostly within 32 bytes.
    if (use_sse2() && end - p >= 32) {
        if (unsigned other = not_plain_space_mask(p))
            return decided(p + __builtin_ctz(other));
        if (unsigned other = not_plain_space_mask(p + 16))
            return decided(p + 16 + __builtin_ctz(other));
    }
#endif
    return space_run_end(p, end);
}

// The length of the entry's text, as entry_length, from 16 bytes at once
// where the block has them.
inline size_t text_length(const Record *d, const char *entry)
{
    if (entry[1] == 0)
        return 1;  // a type character alone: arrays' children, the root's
#if defined(TARN_SCAN_SSE2)
    if (use_sse2() && reinterpret_cast<const char *>(d) + kRecordSize + d->capacity - entry >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entry));
        unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        if (nul)
            return size_t(__builtin_ctz(nul));
    }
#else
    (void)d;
#endif
    return entry_length(entry);
}

// The entry a value's first byte gives (push_entry's table) and what the
// push does to the input; type 0 for a comment or a byte that starts no
// value, which the round loop handles.
struct Start {
    char type;
    bool step;      // the cursor steps past the byte
    bool negative;  // the byte is '-'
    bool bracket;   // '[' or '{', overwritten by ','
};

struct StartTable {
    uint8_t type[256] = {};
    uint8_t flags[256] = {};  // 1: step past, 2: negative, 4: bracket
    constexpr StartTable()
    {
        type['"'] = 'S'; flags['"'] = 1;
        type['['] = 'A'; flags['['] = 4;
        type['{'] = 'O'; flags['{'] = 4;
        type['-'] = 'N'; flags['-'] = 3;
        type['+'] = 'N';
        for (int c = '0'; c <= '9'; ++c)
            type[c] = 'N';
        type['T'] = type['t'] = 'T';
        type['F'] = type['f'] = 'F';
        type['N'] = type['n'] = '0';
    }
};
inline constexpr StartTable kStarts;

inline Start start_of(char c)
{
    auto i = static_cast<unsigned char>(c);
    uint8_t f = kStarts.flags[i];
    return {char(kStarts.type[i]), (f & 1) != 0, (f & 2) != 0, (f & 4) != 0};
}

inline bool is_delimiter(char c) { return c == 0 || c == ',' || c == ':' || c == ']' || c == '}'; }

// Whether push_entry succeeds for an entry at `child` at depth `depth`, the
// stack then ending at `stack_top`, with the cursor at `cursor`.
inline bool push_fits(const Record *d, const char *child, int32_t depth, const char *stack_top,
                      const char *cursor)
{
    if (uint32_t(depth) >= d->stack_reserve || cursor < child + 2)
        return false;
    const char *block = reinterpret_cast<const char *>(d);
    int64_t room_end = (stack_top - block) + int64_t(d->stack_reserve) - 1 - int64_t(depth);
    return room_end < int64_t(kRecordSize + d->capacity);
}

// Copies a name of n bytes down to `to`; the two may overlap (the window can
// stand right behind the stack). Every load is made before the first store.
inline void copy_down(char *to, const char *from, size_t n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else {
        std::memmove(to, from, n);
    }
}

// Pushes the value whose first byte is at v, of kind s, at `child`.
inline char *push_value(Record *d, char *child, char *v, Start s)
{
    child[0] = s.type;
    if (s.bracket)
        *v = ',';
    d->cursor = v + (s.step ? 1 : 0);
    d->negative = s.negative ? 1 : 0;
    d->depth += 1;
    d->balance += 1;
    d->top = child;
    return child;
}

// A closing bracket right after the "," of the container `parent` on top
// (an empty container, or one with a trailing comma): the round loop pushes
// an entry "?" for the nothing there, pops it, and ends the container.
inline bool empty_end(Record *d, char *parent, char *child, char *v, const char **out)
{
    if ((*v != ']' && *v != '}') || parent == root_of(d))
        return false;
    child[0] = '?';
    child[1] = 0;
    d->negative = 0;
    d->cursor = v + 1;
    pop_entry(d);
    *out = nullptr;
    return true;
}

// The next element of the array `parent` on top, the "," at p.
inline bool array_element(Record *d, char *parent, char *child, char *p, const char **out)
{
    int32_t depth = d->depth + 1;
    if (!push_fits(d, child, depth, child + 2, p + 1))
        return false;
    char *v = space_end(p + 1, d->data_end);
    if (!v)
        return false;
    Start s = start_of(*v);
    if (!s.type)
        return empty_end(d, parent, child, v, out);
    child[1] = 0;
    *out = push_value(d, child, v, s);
    return true;
}

// The next member of the object `parent` on top, the "," at p: its name
// kept behind the entry's type character, the value's entry pushed.
inline bool object_member(Record *d, char *parent, char *child, char *p, uint64_t limit,
                          const char **out)
{
    char *end = d->data_end;
    int32_t depth = d->depth + 1;
    char *v = space_end(p + 1, end);
    if (!v)
        return false;
    if (*v != '"' || v[1] == 0)
        return push_fits(d, child, depth, child + 2, p + 1) && empty_end(d, parent, child, v, out);
    char *start = v + 1;
    char *q = scan_string(start, end);
    if (*q != '"')
        return false;
    char *e = q + 1;
    while (!is_delimiter(*e))
        ++e;
    if (*e != ':')
        return false;
    uint64_t n = uint64_t(q - start);
    size_t keep = size_t(limit < n ? limit : n);
    // The name must be one every arrival of the input keeps so far: less
    // than the room assured while its entry "S" stands at `child`.
    const char *block = block_of(d);
    int64_t low = (child + 2 - block) + int64_t(d->stack_reserve) - 1 - int64_t(depth);
    if (low < child + 2 - block)
        low = child + 2 - block;
    if (int64_t(keep) >= int64_t(kRecordSize + d->capacity) - low)
        return false;
    char *name_end = child + 2 + keep;
    if (!push_fits(d, child, depth, name_end, p + 1))
        return false;
    char *w = space_end(e + 1, end);
    if (!w)
        return false;
    Start s = start_of(*w);
    if (!s.type)
        return false;
    *q = 0;  // the name's piece ends there
    copy_down(child + 1, start, keep);
    child[1 + keep] = 0;
    *out = push_value(d, child, w, s);
    return true;
}

} // namespace usual

// The step for the entry `parent` on top, when it is a container:
// true with the result in *out when it was taken whole, false with the
// document untouched otherwise.
inline bool usual_step(Record *d, char *parent, uint64_t limit, const char **out)
{
    char *c = d->cursor;
    if (c >= d->data_end || (d->state[0] & 3u) || d->name_end)
        return false;
    char *p = usual::space_end(c, d->data_end);
    if (!p)
        return false;
    if (*p == ',') {
        if (*parent == 'A')
            return usual::array_element(d, parent, parent + usual::text_length(d, parent) + 1, p, out);
        if (*parent == 'O')
            return usual::object_member(d, parent, parent + usual::text_length(d, parent) + 1, p, limit, out);
        return false;
    }
    // The container's end, on a closing bracket; the root's end, and any
    // other byte, are the round loop's.
    if ((*p != ']' && *p != '}') || parent == root_of(d) || (*parent != 'A' && *parent != 'O'))
        return false;
    d->cursor = p + 1;
    pop_entry(d);
    *out = nullptr;
    return true;
}

} // namespace tarn::scan

#endif
