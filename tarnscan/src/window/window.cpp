// Opening and closing a document, the input window and the ready-made sources.
//
// Input enters the block only through refill_input: it first drops consumed
// text by moving the unread rest down, as far as the stack allows (never over
// the top entry, a stored member name, or the head room the next pushes grow
// into), then lets the callback fill the window from `data_end` up to the
// block's last byte. A reader in the middle of a string passes `keep`, the
// decoded bytes at `cursor` that are moved whole whatever NUL bytes escapes
// produced in them. After those, the unread text ends at its first NUL: a NUL
// byte of the input ends the input there, whatever came with it or comes
// later, so where the callback cut the text never matters. (close still reads
// the source to its end.)
#include "window/window.h"

#include "scanners/scanners.h"
#include "space/space.h"
#include "stack/stack.h"

#include <tarnstr.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tarn::scan {

// End of the stack: behind the top entry (one not classified yet counts as
// its type character and NUL) and behind a stored member name.
char *stack_end(Record *d)
{
    if (!d->top)
        return root_of(d) + 1 + d->stack_reserve;
    size_t length = entry_length(d->top);
    char *end = d->top + (length ? length : 1) + 1;
    return d->name_end && d->name_end > end ? d->name_end : end;
}

// Lowest place the unread text may start at: the stack's end (`floor`),
// raised to the byte stack_reserve - depth beyond the top entry's type
// character: the head room the next pushes grow into, each taking two bytes
// while it consumes one. Where pushes may follow (a container on top, a
// value not classified yet, or a kept name whose value is still to come)
// and a kept name lies behind the type character, the head room is counted
// from the name's end instead: otherwise the text could stand right behind
// the name, and whether a nested container's entries fit would depend on
// how full the window happens to be.
char *lowest_position(Record *d, char *floor)
{
    if (!d->top)
        return floor;
    char *block = block_of(d);
    int64_t reserve_end = head_room_end(d);
    char type = *d->top;
    if (type == 'A' || type == 'O' || type == 0 || d->name_end) {
        int64_t from_end = head_room_end_after(d, floor);
        if (from_end > reserve_end)
            reserve_end = from_end;
    }
    int64_t limit = limit_of(d) - block;
    if (reserve_end > limit)
        reserve_end = limit;  // the text never moves up, so no further matters
    return reserve_end > floor - block ? block + reserve_end : floor;
}

// Moves the unread text down to where it may start; settles the shift left
// by decoded strings, so that positions are those of moving on every escape.
static void compact_window(Record *d, uint64_t keep)
{
    char *cursor = d->cursor;
    uint64_t n = keep + std::strlen(cursor + keep);
    if (cursor + n < d->data_end)
        set_nul_ended(d);
    char *floor = stack_end(d);
    char *low = lowest_position(d, floor);
    char *to = cursor - shift_of(d);
    if (low < to)
        to = low;
    if (to < floor)
        to = floor;
    if (to > cursor)
        to = cursor;  // the unread text never moves up here
    if (to != cursor)
        std::memmove(to, cursor, n);
    d->cursor = to;
    d->data_end = to + n;
    *d->data_end = 0;
    set_shift(d, 0);
}

// Out of line: it runs about once a window, and inlined into the hot
// callers it would make each of them save registers on every call.
[[gnu::noinline]] int64_t refill_input(Record *d, uint64_t keep)
{
    if (!d)
        return -1;
    if (d->cursor > d->data_end)
        d->cursor = d->data_end;
    compact_window(d, keep);
    if (nul_ended(d))
        return -1;
    char *limit = limit_of(d);
    if (d->data_end >= limit || d->cursor >= limit)
        return 0;
    int64_t got = 0;
    if (d->callback) {
        uint64_t room = uint64_t(limit - d->data_end);
        got = d->callback(d->data_end, room, total_of(d), d->user_data);
        if (got > 0 && uint64_t(got) > room)
            got = int64_t(room);  // a source may not claim more than it was offered
    }
    if (got > 0) {
        add_total(d, uint64_t(got));
        d->data_end += got;
        *d->data_end = 0;
        return got;
    }
    *d->data_end = 0;
    d->callback = nullptr;
    return -1;
}

// Runs the step a string or number left for this call, with the popped
// value's entry on top again (its bytes are still in the stack).
void run_deferred(Record *d)
{
    uint32_t kind = deferred_of(d);
    if (kind == kDeferNone)
        return;
    set_deferred(d, kDeferNone);
    if (!d->top)
        return;
    char *below = d->top;
    d->top = child_position(below);
    d->depth += 1;
    if (kind == kDeferSpace)
        skip_space(d);
    else
        advance_to_delimiter(d);
    d->top = below;
    d->depth -= 1;
}

} // namespace tarn::scan

using namespace tarn::scan;

extern "C" {

TSCDocument *_TSCOpenDocument(TSCInputCallback callback, void *user_data, void *block,
                              uint64_t block_size, uint32_t stack_reserve)
{
    if (!callback || stack_reserve == 0)
        return nullptr;
    uint64_t size = block_size;
    if (!block) {
        if (size == 0)
            size = kDefaultBlock;
        else if (size < kMinimumBlock)
            size = kMinimumBlock;
    }
    if (size <= kFixedBytes + uint64_t(stack_reserve))
        return nullptr;  // no window would be left
    bool owns = false;
    if (!block) {
        // MemMallocEx bounds its retries and refuses sizes no heap can give.
        block = MemMallocEx(nullptr, size, &size, 1, 0);
        if (!block)
            return nullptr;
        owns = true;
    }
    scan_path();  // the SIMD path, chosen at the first open
    Record *d = static_cast<Record *>(block);
    std::memset(d, 0, sizeof *d);
    d->capacity = size - kCapacityOffset;
    d->callback = callback;
    d->user_data = user_data;
    d->owns_block = owns ? 1 : 0;
    d->stack_reserve = stack_reserve;
    char *root = root_of(d);
    root[0] = 'A';
    root[1] = 0;
    d->top = root;
    d->cursor = root + 1 + stack_reserve;
    d->data_end = d->cursor + 1;
    d->cursor[0] = ',';
    d->data_end[0] = 0;
    refill_input(d);
    return reinterpret_cast<TSCDocument *>(d);
}

int TSCCloseDocument(TSCDocument *doc)
{
    if (!doc)
        return 0;
    Record *d = rec(doc);
    finish_deferred(d);
    while (d->callback) {
        int64_t got = d->callback(root_of(d), d->capacity, total_of(d), d->user_data);
        if (got <= 0)
            break;
        add_total(d, uint64_t(got) > d->capacity ? d->capacity : uint64_t(got));
    }
    d->callback = nullptr;
    if (d->owns_block)
        std::free(d);
    return 1;
}

int64_t TSCFileCallback(char *buffer, uint64_t room, int64_t offset, void *file)
{
    if (!file || !buffer || room == 0)
        return 0;
    auto *f = static_cast<std::FILE *>(file);
    size_t put = 0;
    if (offset == 0) {
        // The stream's first bytes are taken one by one for as long as they
        // may be a byte-order mark. A whole mark is dropped, exactly one;
        // bytes that are none go to the buffer as far as the room goes and
        // back to the stream beyond it (the C standard promises one byte of
        // push-back, which rooms from 2 up never exceed).
        static const unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
        unsigned char head[3];
        size_t k = 0;
        bool whole = false;
        while (k < 3) {
            int c = std::getc(f);
            if (c == EOF)
                break;
            head[k++] = static_cast<unsigned char>(c);
            if (head[k - 1] != mark[k - 1])
                break;
            whole = k == 3;
        }
        if (!whole) {
            put = k < room ? k : size_t(room);
            std::memcpy(buffer, head, put);
            for (size_t i = k; i > put; --i)
                std::ungetc(head[i - 1], f);
        }
    }
    return int64_t(put + std::fread(buffer + put, 1, size_t(room - put), f));
}

int64_t TSCMemCallback(char *buffer, uint64_t room, int64_t offset, void *text)
{
    if (!text || !buffer)
        return 0;
    const char *s = static_cast<const char *>(text);
    uint64_t length = std::strlen(s);
    if (uint64_t(offset) >= length)
        return 0;
    uint64_t n = length - uint64_t(offset);
    if (n > room)
        n = room;
    std::memcpy(buffer, s + offset, n);
    return int64_t(n);
}

int64_t TSCSpanCallback(char *buffer, uint64_t room, int64_t offset, void *span)
{
    const TSCSpan *s = static_cast<const TSCSpan *>(span);
    if (!s || !s->data || !buffer || offset < 0 || uint64_t(offset) >= s->length)
        return 0;
    uint64_t n = s->length - uint64_t(offset);
    if (n > room)
        n = room;
    if (n > uint64_t(INT64_MAX))
        n = uint64_t(INT64_MAX);
    std::memcpy(buffer, s->data + offset, n);
    return int64_t(n);
}

} // extern "C"
