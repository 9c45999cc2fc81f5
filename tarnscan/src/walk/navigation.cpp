// TSCNext: the next direct child of a container the caller names.
//
// Each round of the loop looks at the top entry. A scalar left unread is
// passed over and popped; for a container the byte at the cursor decides: a
// "," starts the next child (an opening bracket was turned into "," when its
// container was pushed, and open put one before the first input byte for the
// root), anything else ends the container. A child is reported when its entry
// stands at the parent's child position, the byte after the parent entry's
// NUL; deeper values are passed over round by round. A member name of a
// direct child is decoded in the window and copied behind the child position,
// where the value's type character later lands in front of it.
//
// Before the rounds, TSCNext tries the usual step (usual_step.h), or for a
// scalar left unread on top the usual pass over it and then the usual step
// (usual_pass.h); each gives the same result whenever it applies and leaves
// all else to them.
#include "walk/navigation.h"

#include "pass/pass_over.h"
#include "pass/pass_value.h"
#include "scanners/scanners.h"
#include "space/space.h"
#include "stack/stack.h"
#include "strings/string_values.h"
#include "walk/push.h"
#include "walk/usual_pass.h"
#include "walk/usual_step.h"
#include "window/window.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarn::scan {

namespace {

enum class Round { report, stop, again };

// The end of a call that returns no child. A child's entry is always
// pushed, and every push writes `negative` whole, so only these ends clear
// the cut flag of the member returned before.
inline const char *no_child(Record *d)
{
    d->negative &= ~kNameCut;
    return nullptr;
}

// An "A" or "O" entry of this document's stack, at or below the top.
bool is_open_container(Record *d, const char *parent)
{
    if (parent == d->top)  // the usual case: its last child has been read
        return *parent == 'A' || *parent == 'O';
    auto at = reinterpret_cast<uintptr_t>(parent);
    auto root = reinterpret_cast<uintptr_t>(root_of(d));
    if (at < root || at > reinterpret_cast<uintptr_t>(d->top))
        return false;
    if (*parent != 'A' && *parent != 'O')
        return false;
    return at == root || parent[-1] == 0;  // names hold no NUL: an entry starts here
}


// Copies a decoded name down to `to`, up to `most` bytes and cut at a NUL
// decoded from an escape; returns the bytes kept. Without an escape the
// piece holds no NUL before its end, so it is not searched: a wide read of
// the name would have to wait for the NUL just stored at its end (measured
// 10% of the full walk's time on documents of short names).
size_t copy_name(char *to, const char *piece, size_t most, const RawExtent &raw)
{
    size_t keep = most;
    if (raw.first_escape != UINT64_MAX) {
        const void *nul = std::memchr(piece, 0, most);
        if (nul)
            keep = size_t(static_cast<const char *>(nul) - piece);
    }
    std::memmove(to, piece, keep);
    return keep;
}

// The most bytes of a name that every arrival of the input keeps, given the
// room assured while its entry is on top; -1 when the name comes whole
// wherever its text stands. A name whose escaped text and closing quote fit
// that room always comes whole. A longer one may come whole where its text
// stood low in the window, or as a first piece cut for want of room:
// wherever its text stood, that piece holds at least the room's worth of
// plain bytes, or all before the first escape and never less than the room
// less TSC_NAME_ESCAPE_SLACK (an escape or surrogate pair that did not
// fit). One byte fewer than that is kept, which also leaves the window a
// byte beyond the kept name for the rest of it, the ":" and the value. A piece that holds no
// more than this is then always cut, so the cut flag does not depend on
// the arrival either.
inline int64_t name_cap(int64_t room, const RawExtent &raw)
{
    if (raw.length != 0 && int64_t(raw.length) <= room)
        return -1;
    int64_t least = room;
    if (raw.first_escape < uint64_t(room))
        least = std::max(int64_t(raw.first_escape), room - int64_t(TSC_NAME_ESCAPE_SLACK));
    return std::max<int64_t>(least - 1, 0);
}

// Stores the decoded name of the member at `child` behind its type
// character, cut to `limit` bytes, to what the window assures it (above)
// and at a NUL decoded from an escape; the rest is passed over by the
// caller. Gives 1 when the name kept is cut, 0 when whole, -1 when the
// window has no room for the name at all (the document has ended).
int store_name(Record *d, char *child, uint64_t limit)
{
    int complete = 0;
    uint64_t n = 0;
    RawExtent raw;
    int64_t room = assured_room(d, child + 2);  // the name's entry "S" is on top
    char *piece = string_piece(d, &complete, &n, &raw);
    if (!piece)
        return -1;
    uint64_t most = limit < n ? limit : n;
    int64_t cap = name_cap(room, raw);
    if (cap >= 0 && uint64_t(cap) < most)
        most = uint64_t(cap);
    size_t keep = copy_name(child + 1, piece, size_t(most), raw);
    child[1 + keep] = 0;
    d->name_end = child + 2 + keep;
    finish_deferred(d);
    return !complete || keep < n ? 1 : 0;
}

// A member's name and ":"; the value's entry is then on top.
Round member(Record *d, char *child, uint64_t limit)
{
    bool direct = d->top == child;  // the name's entry: a member of the parent
    int cut = direct ? store_name(d, child, limit) : 0;
    if (cut < 0)
        return Round::stop;
    if (d->top && *d->top == 'S' && !skip_string_rest(d)) {
        d->top = nullptr;  // a name that fills the window at the deepest level
        return Round::stop;
    }
    while (d->cursor >= d->data_end || *d->cursor == 0) {
        int64_t got = refill_input(d);
        if (got == 0) {
            d->top = nullptr;  // no room after the name, ever
            return Round::stop;
        }
        if (got < 0)
            break;
        skip_space_in_window(d);
    }
    if (*d->cursor != ':') {
        d->name_end = nullptr;  // the name's value never comes
        return Round::again;
    }
    d->cursor += 1;
    if (push_entry(d, direct ? child : nullptr) < 0) {
        d->top = nullptr;
        return Round::stop;
    }
    d->name_end = nullptr;
    if (*d->top == '?') {
        pop_entry(d);  // no value after the ":": passed over like an empty element
        return Round::again;
    }
    if (!direct)
        return Round::again;
    if (cut)
        d->negative |= kNameCut;
    return Round::report;
}

// The next child of the container on top, if a "," stands at the cursor.
Round next_child(Record *d, const char *parent, char *child, uint64_t limit)
{
    bool object = *d->top == 'O';
    d->cursor += 1;
    if (push_entry(d, d->top == parent ? child : nullptr) < 0) {
        d->top = nullptr;
        return Round::stop;
    }
    char *entry = d->top;
    entry[1] = 0;
    if (entry[0] == 'S' && object)
        return member(d, child, limit);
    if (entry[0] == '?') {
        pop_entry(d);  // an empty element: stray separator or no value
        return Round::again;
    }
    if (!object && entry == child)
        return Round::report;
    return Round::again;
}

// Ends the container on top when no "," follows; then tells whether the
// parent is still open.
Round end_check(Record *d, const char *parent)
{
    char *root = root_of(d);
    if (d->top && (*d->top == 'A' || *d->top == 'O') && *d->cursor != ',') {
        if (d->top != root) {
            char c = *d->cursor;
            if (c != ']' && c != '}')
                d->balance += 1;
            if (d->cursor < d->data_end)
                d->cursor += 1;
        }
        pop_entry(d);
        if (!d->top && d->depth == 0) {
            skip_space(d);
            if (d->cursor < d->data_end && *d->cursor != 0)
                d->balance = -1;  // text after the root values
        }
    }
    if (!d->top || reinterpret_cast<uintptr_t>(d->top) < reinterpret_cast<uintptr_t>(parent)) {
        no_child(d);
        return Round::stop;
    }
    return Round::again;
}

// The round loop of TSCNext: the next child of `p` that stands at `child`
// (the parent's child position), or null once `p` has ended. Entries at
// other places are passed over, names of their members not kept.
const char *next_child_of(Record *d, const char *p, char *child, uint64_t name_limit)
{
    for (;;) {
        if (*d->cursor == 0 && d->saved_char) {
            *d->cursor = d->saved_char;
            d->saved_char = 0;
        }
        if (!skip_space(d)) {
            d->top = nullptr;  // the window can never hold more with this stack
            return no_child(d);
        }
        char type = *d->top;
        if (type != 'A' && type != 'O') {
            pass_value(d);
            if (!d->top)
                return no_child(d);
            continue;
        }
        Round round = Round::again;
        if (*d->cursor == ',' && reinterpret_cast<uintptr_t>(d->top) > reinterpret_cast<uintptr_t>(p))
            // A container inside the parent: nothing in it is reported. The pass
            // takes what it can at once; the rest goes child by child below.
            usual_pass_children(d);
        if (*d->cursor == ',')
            round = next_child(d, p, child, name_limit);
        if (round == Round::report)
            return d->top;
        if (round == Round::stop)
            return nullptr;
        if (end_check(d, p) == Round::stop)
            return nullptr;
    }
}

} // namespace
} // namespace tarn::scan

using namespace tarn::scan;

// Every step the usual one does not take, from TSCNext's own checks on.
[[gnu::noinline]] static const char *general_next(const char *parent, uint64_t name_limit,
                                                    TSCDocument *doc)
{
    if (!doc)
        return nullptr;
    Record *d = rec(doc);
    if (!d->top)
        return no_child(d);
    if (parent && !is_open_container(d, parent))
        return nullptr;  // nothing changes, the cut flag included
    finish_deferred(d);
    if (!d->top)
        return no_child(d);
    const char *p = parent ? parent : root_of(d);
    return next_child_of(d, p, child_position(const_cast<char *>(p)), name_limit);
}

// Where the usual step of an object was not taken with a name limit below
// the longest name it takes: the same step for a member whose plain name is
// longer than the limit, which the usual one leaves so that it keeps no cut
// flag (taking it there with the flag cost the full walk 1.5 to 2.5% of its
// instructions); the rounds for all else.
[[gnu::noinline]] static const char *next_cut_by_limit(char *top, uint64_t name_limit, TSCDocument *doc)
{
    Record *d = rec(doc);
    const char *out;
    if (usual_object_step<true>(d, top, name_limit, &out))
        return out;
    return general_next(d->top, name_limit, doc);
}

// The usual step of an object (or the rounds for any other entry on top),
// a tail call away from TSCNext: the object's step needs more registers
// than the array's, which then saves none. A step not taken leaves the
// document untouched, its top entry the parent still.
[[gnu::noinline, gnu::flatten]] static const char *next_in_object(char *top, uint64_t name_limit, TSCDocument *doc)
{
    Record *d = rec(doc);
    const char *out;
    if (*top == 'O') {
        if (usual_object_step(d, top, name_limit, &out))
            return out;
        if (name_limit < usual::kUsualNameMost)  // else no name it takes is cut
            return next_cut_by_limit(d->top, name_limit, doc);  // untouched: top still
    }
    return general_next(d->top, name_limit, doc);
}

// The parent's usual step right after its child at `child` was passed
// over, the cursor at `next`: the next child stands where that one stood.
[[gnu::always_inline]] inline const char *step_after_pass(Record *d, char *parent, char *child, char *next,
                                                          uint64_t name_limit, TSCDocument *doc)
{
    const char *out;
    if (*parent != 'A') {
        if (*next == ',' ? usual::object_member<false>(d, parent, child, next, name_limit, &out)
                         : usual_end(d, parent, next, &out))
            return out;
        return general_next(parent, name_limit, doc);
    }
    if (*next == ',' ? usual::array_element(d, parent, child, next, &out) : usual_end(d, parent, next, &out))
        return out;
    return general_next(parent, 0, doc);
}

// A scalar of kind `Kind` ('N', 'S', or 'T' for the literals) that the
// caller left unread on top: its usual pass, then the parent's usual step,
// as the rounds would take them one after the other; anything else is the
// rounds'. Out of line, one for each kind, so that the array's step in
// TSCNext keeps the few registers it needs.
template <char Kind>
[[gnu::noinline, gnu::flatten]] static const char *next_past(const char *parent, uint64_t name_limit, TSCDocument *doc)
{
    Record *d = rec(doc);
    char *child = d->top;
    char *below = usual_pass_parent(d, parent);
    char *quote = nullptr;
    char *next = nullptr;
    if (below) {
        if constexpr (Kind == 'N')
            next = usual::number_passed(d);
        else if constexpr (Kind == 'S')
            next = usual::string_passed(d, &quote);
        else
            next = usual::literal_passed(d);
    }
    if (!next)
        return general_next(parent, name_limit, doc);
    usual_pass_end(d, below, next, quote);
    return step_after_pass(d, below, child, next, name_limit, doc);
}

// The usual step is tried first, inline for an array and with the few
// registers it needs; the round loop is a call away. The top entry stands
// for a null parent too (the root on top), so `parent` need not stay live
// through the usual step; nor the name limit for an array, whose children
// have no names kept.
extern "C" const char *TSCNext(const char *parent, uint64_t name_limit, TSCDocument *doc)
{
    // With the usual steps off (the tests' general path), the rounds get
    // the caller's own arguments, so that the ones passed here are compared.
    if (doc && usual_steps_on()) {
        Record *d = rec(doc);
        char *top = d->top;
        if (top && (parent == top || (!parent && top == root_of(d)))) {
            if (*top != 'A')
                return next_in_object(top, name_limit, doc);
            const char *out;
            if (usual_array_step(d, top, &out))
                return out;
            return general_next(d->top, 0, doc);
        }
        switch (top ? *top : 0) {
        case 'N': return next_past<'N'>(parent, name_limit, doc);
        case 'S': return next_past<'S'>(parent, name_limit, doc);
        case 'T': case 'F': case '0': return next_past<'T'>(parent, name_limit, doc);
        default: break;
        }
    }
    return general_next(parent, name_limit, doc);
}

extern "C" int TSCNameCut(TSCDocument *doc)
{
    return doc && (rec(doc)->negative & kNameCut) ? 1 : 0;
}

extern "C" uint64_t TSCNameRoom(const char *parent, TSCDocument *doc)
{
    if (!doc)
        return 0;
    Record *d = rec(doc);
    if (!d->top || (parent && !is_open_container(d, parent)))
        return 0;
    char *p = parent ? const_cast<char *>(parent) : root_of(d);
    // The parent's depth: the entries below it, each ended by a NUL.
    int64_t depth = 0;
    for (const char *c = root_of(d); c < p; ++c)
        depth += *c == 0;
    char *child = child_position(p);
    int64_t head_room = std::max<int64_t>(int64_t(d->stack_reserve) - 2 - depth, 0);
    int64_t room = (limit_of(d) - (child + 2)) - head_room;
    return room > 0 ? uint64_t(room) : 0;
}

namespace tarn::scan {

void pass_container(Record *d)
{
    // Walked as the child of a parent just below it, standing nowhere a
    // child could: the container and all in it are deeper than that parent,
    // and the walk stops once the container has ended. The pushes inside
    // clear the cut flag of the member an accessor passes over this way,
    // which is still the one TSCNext returned last.
    int32_t cut = d->negative & kNameCut;
    next_child_of(d, d->top - 1, nullptr, 0);
    d->negative |= cut;
}

} // namespace tarn::scan
