// The usual step of TSCNext, taken whole within the window's data.
//
// Nearly every call finds the container being walked on top and, a few bytes
// ahead, either its closing bracket or a "," and the next child's first byte
// (in an object: a plain name, its closing quote and a ":" first). When all of
// that lies in the window's data, with no escape, NUL, comment or rare white
// space on the way and room for the entry, the outcome of the round loop is
// known before anything is written: usual_array_step or usual_object_step
// works it out, then writes exactly what the loop would write (entry, name,
// window bytes, record) and gives true, the result in *out. Anything else
// leaves the document untouched for the round loop (false). The
// accessors' usual cases (a plain string, a literal, a plain number) use
// its white space, pop and switch too.
#ifndef TARN_SCAN_USUAL_STEP_H
#define TARN_SCAN_USUAL_STEP_H

#include "strings/moves.h"
#include "record.h"
#include "scanners/scanners.h"
#include "stack/stack.h"
#include "switches.h"

#include <cstring>

namespace tarn::scan {


namespace usual {

// The first byte at or after p that is no space, TAB, LF or CR, when it is
// one that white space never is; null for the rest (the data's NUL, VT,
// FF, other controls, and DEL after a run, which the locale decides), which
// the round loop decides. Nothing beyond the data's NUL is looked at. As
// skip_space, a byte above the space character at p, or after one space,
// ends the white space without asking the locale.
inline char *decided(char *p)
{
    auto c = static_cast<unsigned char>(*p);
    return c <= ' ' || c == 0x7F ? nullptr : p;
}

[[gnu::always_inline]] inline char *space_end(char *p, const char *end)
{
    auto c = static_cast<unsigned char>(*p);
    if (c > ' ')
        return p;
    if (c == ' ' && static_cast<unsigned char>(p[1]) > ' ')
        return p + 1;
    // A line break and its indentation, a mask at a time.
    if (wide_steps()) {
        for (; end - p >= Masks::kWidth; p += Masks::kWidth) {
            if (unsigned other = not_plain_space_mask(p))
                return decided(p + __builtin_ctz(other));
        }
    }
    while (plain_space(*p))
        ++p;
    return decided(p);
}

// The length of the entry's text, as entry_length, from 16 bytes at once
// where the block has them.
inline size_t text_length(const Record *d, const char *entry)
{
    if (entry[1] == 0)
        return 1;  // a type character alone: arrays' children, the root's
    if (wide_steps() && reinterpret_cast<const char *>(d) + kRecordSize + d->capacity - entry >= Masks::kWidth) {
        if (unsigned nul = Masks::nuls(entry))
            return size_t(__builtin_ctz(nul));
    }
    return entry_length(entry);
}

// The entry a value's first byte gives (push_entry's table) and what the
// push does to the input; type 0 for a comment or a byte that starts no
// value, which the round loop handles. Each field is a byte the push uses
// as it stands: one load each, no bits to take apart.
struct Start {
    char type;
    uint8_t step;      // 1: the cursor steps past the byte
    uint8_t negative;  // 1: the byte is '-'
    uint8_t bracket;   // 1: '[' or '{', overwritten by ','
};
static_assert(sizeof(Start) == 4, "a start is one 4-byte entry of its table");

struct StartTable {
    Start at[256] = {};
    constexpr void set(unsigned char c, char t, uint8_t step = 0, uint8_t negative = 0, uint8_t bracket = 0)
    {
        at[c] = {t, step, negative, bracket};
    }
    constexpr StartTable()
    {
        set('"', 'S', 1);
        set('[', 'A', 0, 0, 1);
        set('{', 'O', 0, 0, 1);
        set('-', 'N', 1, 1);
        set('+', 'N');
        for (unsigned char c = '0'; c <= '9'; ++c)
            set(c, 'N');
        set('T', 'T');
        set('t', 'T');
        set('F', 'F');
        set('f', 'F');
        set('N', '0');
        set('n', '0');
    }
};
inline constexpr StartTable kStarts;

inline const Start &start_of(char c) { return kStarts.at[static_cast<unsigned char>(c)]; }

// The room a new entry at `child` leaves: push_entry succeeds for it, with
// a kept name of k bytes behind it, when k is below this (and the depth
// below the reserve, the cursor at or beyond child + 2). With the head room
// H = stack_reserve - 1 - depth (not negative below the reserve), the push
// needs child + 2 + k + H below the block's last byte, and a name of k
// bytes is one every arrival of the input keeps (the room assured while its
// entry "S" stands at `child`) on the same condition.
inline int64_t entry_room(const Record *d, const char *child, int32_t depth)
{
    int64_t stack_top = (child + 2) - reinterpret_cast<const char *>(d);
    int64_t head_room = int64_t(d->stack_reserve) - 1 - int64_t(depth);
    return int64_t(kRecordSize + d->capacity) - stack_top - head_room;
}

// entry_room(d, child, depth) > 0, as one comparison of addresses (the
// head room's end after the new entry below the block's last byte), which
// needs a register fewer on the array's step.
inline bool entry_fits(const Record *d, const char *child, int32_t depth)
{
    intptr_t head_end = reinterpret_cast<intptr_t>(child) + 1 + (intptr_t(d->stack_reserve) - intptr_t(depth));
    return head_end < reinterpret_cast<intptr_t>(d) + intptr_t(kRecordSize + d->capacity);
}

inline bool push_allowed(const Record *d, const char *child, int32_t depth, const char *cursor)
{
    return uint32_t(depth) < d->stack_reserve && cursor >= child + 2;
}

// The first '"', '\\' or NUL of a name at p, as scan_string finds it, when
// it lies within 32 bytes; null for a longer name, which the round loop reads.
constexpr uint64_t kUsualNameMost = 31;  // the longest name the usual step takes
inline char *name_end_near(char *p, const char *end)
{
    static_assert(Masks::kWidth == 0 || Masks::kWidth == 16, "two masks make the 32 bytes");
    if (wide_steps() && end - p >= 32) {
        for (int half = 0; half < 2; ++half, p += 16) {
            if (unsigned mask = Masks::quote_stops(p))
                return p + __builtin_ctz(mask);
        }
        return nullptr;
    }
    for (int i = 0; i < 32; ++i, ++p) {
        if (*p == '"' || *p == '\\' || *p == 0)
            return p;
    }
    return nullptr;
}

// The delimiter after a string's closing quote at q, past what stands
// between them; null at a NUL (the window's end, or a NUL byte of the
// input), where the delimiter waits for input.
[[gnu::always_inline]] inline char *delimiter_after(char *q)
{
    char *e = q + 1;
    if (*e != ',') {  // the usual byte after a string
        while (!is_delimiter(*e))
            ++e;
        if (*e == 0)
            return nullptr;
    }
    return e;
}

// Pushes the value whose first byte is at v, of kind s, at `child`.
inline char *push_value(Record *d, char *child, char *v, const Start &s)
{
    child[0] = s.type;
    if (s.bracket)
        *v = ',';
    d->cursor = v + s.step;
    d->negative = s.negative;
    d->depth += 1;
    d->balance += 1;
    d->top = child;
    return child;
}

// pop_entry's end, with the entry below found already.
inline void pop_to(Record *d, char *below)
{
    d->top = below;
    d->balance -= 1;
    d->depth -= 1;
}

// A closing bracket right after the "," of the container `parent` on top
// (an empty container, or one with a trailing comma): the round loop pushes
// an entry "?" for the nothing there, pops it, and ends the container.
inline bool empty_end(Record *d, char *parent, char *child, char *v, const char **out)
{
    if ((*v != ']' && *v != '}') || parent == root_of(d))
        return false;
    char *below = entry_below_near(parent, root_of(d));
    if (!below)
        return false;
    child[0] = '?';
    child[1] = 0;
    d->negative = 0;
    d->cursor = v + 1;
    pop_to(d, below);
    *out = nullptr;
    return true;
}

// The next element of the array `parent` on top, the "," at p.
[[gnu::always_inline]] inline bool array_element(Record *d, char *parent, char *child, char *p, const char **out)
{
    int32_t depth = d->depth + 1;
    if (!push_allowed(d, child, depth, p + 1) || !entry_fits(d, child, depth))
        return false;
    char *v = space_end(p + 1, d->data_end);
    if (!v)
        return false;
    const Start &s = start_of(*v);
    if (!s.type)
        return empty_end(d, parent, child, v, out);
    child[1] = 0;
    *out = push_value(d, child, v, s);
    return true;
}

// The next member of the object `parent` on top, the "," at p: its name
// kept behind the entry's type character, the value's entry pushed. With
// `Cut` false a name longer than the limit is left, so that the usual
// member carries no cut flag; with `Cut` true only such a name is taken,
// kept to the limit, its entry's cut flag set.
template <bool Cut>
[[gnu::always_inline]] inline bool object_member(Record *d, char *parent, char *child, char *p, uint64_t limit,
                                                 const char **out)
{
    char *end = d->data_end;
    int32_t depth = d->depth + 1;
    if (!push_allowed(d, child, depth, p + 1))
        return false;
    int64_t room = entry_room(d, child, depth);  // the name's length must stay below it
    if (room <= 0)
        return false;
    char *v = space_end(p + 1, end);
    if (!v)
        return false;
    if (*v != '"' || v[1] == 0)
        return empty_end(d, parent, child, v, out);
    char *start = v + 1;
    char *q = name_end_near(start, end);
    if (!q || *q != '"')
        return false;
    uint64_t n = uint64_t(q - start);
    if (Cut ? limit >= n : limit < n)
        return false;
    size_t keep = size_t(Cut ? limit : n);
    char *e = q + 1;
    if (*e != ':') {  // the ":" nearly always follows the quote
        while (!is_delimiter(*e))
            ++e;
        if (*e != ':')
            return false;
    }
    if (int64_t(keep) >= room)
        return false;
    char *w = space_end(e + 1, end);
    if (!w)
        return false;
    const Start &s = start_of(*w);
    if (!s.type)
        return false;
    *q = 0;  // the name's piece ends there
    if (Cut)
        std::memmove(child + 1, start, keep);  // rare: a call, leaving the usual member inlined
    else
        move_short(child + 1, start, keep);  // found within 32 bytes: fewer than 32
    child[1 + keep] = 0;
    *out = push_value(d, child, w, s);
    if (Cut)
        d->negative |= kNameCut;
    return true;
}

} // namespace usual

// The byte after the white space at the cursor that the usual step decides
// on; null when the round loop decides (a deferred step or a stored name
// pending, the data's end, rare white space).
[[gnu::always_inline]] inline char *usual_start(Record *d)
{
    char *c = d->cursor;
    if (!usual_steps_on() || c >= d->data_end || deferred_of(d) || d->name_end)
        return nullptr;
    return usual::space_end(c, d->data_end);
}

// The end of the container `parent` on top, on a closing bracket at p; the
// root's end, and any other byte, are the round loop's.
[[gnu::always_inline]] inline bool usual_end(Record *d, char *parent, char *p, const char **out)
{
    if ((*p != ']' && *p != '}') || parent == root_of(d))
        return false;
    char *below = entry_below_near(parent, root_of(d));
    if (!below)
        return false;
    d->cursor = p + 1;
    usual::pop_to(d, below);
    d->negative &= ~kNameCut;  // no member returned
    *out = nullptr;
    return true;
}

// The step for the array `parent` on top. Apart, so that the array's path
// needs no name limit and few registers.
[[gnu::always_inline]] inline bool usual_array_step(Record *d, char *parent, const char **out)
{
    char *p = usual_start(d);
    if (!p)
        return false;
    if (*p == ',')
        return usual::array_element(d, parent, parent + usual::text_length(d, parent) + 1, p, out);
    return usual_end(d, parent, p, out);
}

// The step for the object `parent` on top, its members' names kept up to
// `limit` bytes; with `Cut` true, only a member whose plain name is longer
// than the limit (which the usual step leaves).
template <bool Cut = false>
[[gnu::always_inline]] inline bool usual_object_step(Record *d, char *parent, uint64_t limit, const char **out)
{
    char *p = usual_start(d);
    if (!p)
        return false;
    if (*p == ',')
        return usual::object_member<Cut>(d, parent, parent + usual::text_length(d, parent) + 1, p, limit, out);
    return usual_end(d, parent, p, out);
}

} // namespace tarn::scan

#endif
