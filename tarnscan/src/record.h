// The reader's record and the geometry of its block.
//
// A document is one block: the 88-byte record, then the state stack growing
// up from byte 88 (the root entry "A"), head room, and the input window whose
// data always ends with a NUL at `data_end`. The record is public
// (TSCDocument); inside the library it is viewed as `Record`, which has the
// same layout and gives names to the padding bytes the reader keeps its own
// extra state in, beside a spare bit of `negative`:
//
//   state[3]   (bytes 61-63): bits 0-1 a deferred step (below), bit 2 set
//              once a NUL byte of the input has ended it, bits 3-23 the
//              shift: how many bytes every position from `cursor` on
//              stands above where it would stand had each decoded escape
//              moved the rest of the window down. A string's decoded text is
//              moved up against its closing quote instead, so the cost stays
//              with the string; the next refill settles the shift, so every
//              callback sees the buffer and room it would have seen.
//   total_high (bytes 76-79): the high half of the 64-bit input count whose
//              low half is `total`.
//   negative   (bytes 56-59): bit 0 the sign of the value pushed last, bit 1
//              (kNameCut) set when the member TSCNext returned last kept its
//              name cut. Every push writes the field whole, so the flag
//              lasts exactly as long as the entry it speaks of is the last
//              one returned; TSCNext clears it on every other way out.
//
// A deferred step is the tail of a value's consumption that would refill the
// window while a pointer handed out for that value (a string piece, a number's
// text) must stay valid: it runs at the start of the next call on the
// document, with the value's popped entry put back on top for its duration,
// so the refill sees the stack it would have seen.
#ifndef TARN_SCAN_RECORD_H
#define TARN_SCAN_RECORD_H

#include "tarnscan.h"

#include <cstddef>
#include <cstdint>

namespace tarn::scan {

struct Record {
    int32_t balance;            // irregularities; see TSCDocument
    uint32_t stack_reserve;     // head room bytes, and the bound on depth
    void *user_data;            // the callback's last argument
    int32_t depth;              // entries above the root entry
    uint32_t owns_block;        // 1: open allocated the block
    char *top;                  // type character of the top entry; null: finished
    char *name_end;             // end of a stored name whose value is not pushed yet
    char *cursor;               // next unread byte
    char *data_end;             // end of the window's data; always a NUL there
    int32_t negative;           // bit 0: the last value pushed began with '-'; bit 1: kNameCut
    char saved_char;            // byte replaced by the NUL ending a string piece
    uint8_t state[3];           // deferred step and shift (see above)
    TSCInputCallback callback;  // null once the input has ended
    int32_t total;              // low half of the bytes delivered so far
    uint32_t total_high;        // high half
    uint64_t capacity;          // block size - kRecordSize - 1 (the final NUL's byte)
};

#define TARN_SAME_FIELD(f) \
    static_assert(offsetof(Record, f) == offsetof(TSCDocument, f), "layout of " #f)
TARN_SAME_FIELD(balance);
TARN_SAME_FIELD(stack_reserve);
TARN_SAME_FIELD(user_data);
TARN_SAME_FIELD(depth);
TARN_SAME_FIELD(owns_block);
TARN_SAME_FIELD(top);
TARN_SAME_FIELD(name_end);
TARN_SAME_FIELD(cursor);
TARN_SAME_FIELD(data_end);
TARN_SAME_FIELD(negative);
TARN_SAME_FIELD(saved_char);
TARN_SAME_FIELD(callback);
TARN_SAME_FIELD(total);
TARN_SAME_FIELD(capacity);
#undef TARN_SAME_FIELD
static_assert(sizeof(TSCDocument) == TSC_RECORD_SIZE, "the public record is 88 bytes");
static_assert(sizeof(Record) == sizeof(TSCDocument), "same size as the public record");
static_assert(offsetof(TSCDocument, capacity) == 80, "capacity at byte 80");
static_assert(offsetof(Record, state) == 61 && offsetof(Record, total_high) == 76,
              "extra state lives in the public record's padding");
static_assert(offsetof(Record, negative) == 56, "the sign and the name's cut flag share one field");

constexpr uint64_t kRecordSize = TSC_RECORD_SIZE;      // the root entry starts here
constexpr uint64_t kDefaultBlock = TSC_DEFAULT_BLOCK;  // block_size 0 with no caller block
constexpr uint64_t kMinimumBlock = TSC_MIN_BLOCK;      // smallest block open allocates
// The window's data ends with a NUL, so the block's last byte is no room
// for input: capacity counts the bytes from the root entry up to it.
constexpr uint64_t kCapacityOffset = kRecordSize + 1;
// Open needs the record, the root entry "A" with its NUL and the ","
// stored before the first input byte, beyond the head room.
constexpr uint64_t kFixedBytes = kRecordSize + 2 + 1;
static_assert(kFixedBytes == TSC_FIXED_BYTES, "the header's figure");

enum Deferred : uint32_t {
    kDeferNone = 0,
    kDeferSpace = 1,      // skip_space after a number (TSCNumberText)
    kDeferDelimiter = 2,  // advance to a delimiter after a string (TSCStringEx)
};
constexpr uint32_t kNulEnded = 4;
constexpr int32_t kSign = 1;     // in `negative`: the value began with '-'
constexpr int32_t kNameCut = 2;  // in `negative`: the member's kept name is cut
constexpr uint64_t kMaxShift = (1u << 21) - 1;

inline Record *rec(TSCDocument *doc) { return reinterpret_cast<Record *>(doc); }
inline char *block_of(Record *d) { return reinterpret_cast<char *>(d); }
inline char *root_of(Record *d) { return block_of(d) + kRecordSize; }
// The block's last byte: the highest place for the data's NUL.
inline char *limit_of(Record *d) { return block_of(d) + kRecordSize + d->capacity; }

inline uint32_t state_word(const Record *d)
{
    return uint32_t(d->state[0]) | uint32_t(d->state[1]) << 8 | uint32_t(d->state[2]) << 16;
}
inline void set_state_word(Record *d, uint32_t w)
{
    d->state[0] = uint8_t(w);
    d->state[1] = uint8_t(w >> 8);
    d->state[2] = uint8_t(w >> 16);
}
inline uint32_t deferred_of(const Record *d) { return state_word(d) & 3u; }
inline void set_deferred(Record *d, uint32_t kind) { set_state_word(d, (state_word(d) & ~3u) | kind); }
inline bool nul_ended(const Record *d) { return (state_word(d) & kNulEnded) != 0; }
inline void set_nul_ended(Record *d) { set_state_word(d, state_word(d) | kNulEnded); }
inline uint64_t shift_of(const Record *d) { return state_word(d) >> 3; }
inline void set_shift(Record *d, uint64_t s) { set_state_word(d, (state_word(d) & 7u) | uint32_t(s << 3)); }

// Where the head room the next pushes grow into ends, as an offset in the
// block, for a stack that ends at `stack_end`: stack_reserve - depth - 1
// bytes beyond it. No refill moves unread text below it.
inline int64_t head_room_end_after(const Record *d, const char *stack_end)
{
    return (stack_end - reinterpret_cast<const char *>(d)) + int64_t(d->stack_reserve) - 1 - int64_t(d->depth);
}

// The same for the top entry's type character and NUL: the byte
// stack_reserve - depth beyond the type character.
inline int64_t head_room_end(const Record *d) { return head_room_end_after(d, d->top + 2); }

// The room for unread text that a refill can always make with the stack as
// it stands, the stack ending at `stack_top`: from the lowest place the text
// may be moved down to (never over the stack, nor into the head room kept
// above the top entry) up to the block's last byte. A value that needs more
// is cut for want of room wherever it stands. Where the exact end would
// cost a scan, the unread text's start (always above the stack) serves as
// `stack_top`: the answer is then exact when the text stands below the head
// room's end, and otherwise no more than the room from the text's start.
inline int64_t assured_room(Record *d, const char *stack_top)
{
    const char *block = block_of(d);
    int64_t low = head_room_end(d);
    if (stack_top - block > low)
        low = stack_top - block;
    return (limit_of(d) - block) - low;
}

inline int64_t total_of(const Record *d)
{
    return int64_t(uint64_t(d->total_high) << 32 | uint32_t(d->total));
}
inline void add_total(Record *d, uint64_t n)
{
    uint64_t t = uint64_t(total_of(d)) + n;
    d->total = int32_t(uint32_t(t));
    d->total_high = uint32_t(t >> 32);
}

} // namespace tarn::scan

#endif
