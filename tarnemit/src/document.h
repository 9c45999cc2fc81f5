// The writer's document: one heap block, the state record at its start and
// the optional output buffer right behind it.
//
//   offset 0   TEMDocument (72 bytes)
//   offset 72  buffer: capacity bytes of pending output
//              one more byte for the NUL stored after the pending bytes
//              (the block of N bytes holds N - 80 bytes of capacity, so
//              the record, the buffer and its NUL always fit)
//
// A block of 80 bytes or less has no buffer (capacity 0): every write then
// goes straight to the callback. The layout is private to the library;
// callers reach the record only through the exports. The flags are single
// bytes so that the record stays within the 80 bytes that every block
// size leaves it.
#ifndef TARNEMIT_DOCUMENT_H
#define TARNEMIT_DOCUMENT_H

#include <tarnemit.h>

#include <cstddef>
#include <cstdint>

struct TEMDocument {
    void *user_data;            // passed back as the callback's last argument
    TEMOutputCallback callback; // the sink; null once a buffered flush failed
    void *close_arg;            // argument of close_hook
    TEMCloseHook close_hook;    // run by TEMCloseDocument when not null
    uint64_t capacity;          // buffer bytes; 0 = unbuffered
    uint64_t pending;           // buffered bytes not yet accepted, <= capacity
    uint64_t replaced;          // bytes strict output wrote as U+FFFD
    int32_t depth;              // open containers, 0 .. INT32_MAX
    uint8_t pretty;             // 0/1: line breaks and TAB indentation
    uint8_t radix;              // 8 octal, 16 hexadecimal, 10 decimal
    uint8_t first_item;         // 0/1: next value is first in its container
    uint8_t document_start;     // 0/1: no container opened yet in pretty mode
    uint8_t string_open;        // 0/1: a string or raw value awaits its next piece
    uint8_t strict;             // 0/1: output is always JSON
    uint8_t held_count;         // 0..3: bytes of a character cut at a piece's end
    uint8_t held[3];            // those bytes, completed by the next piece
    uint8_t indent;             // 0: TAB layout; 1..8: spaces per level, ": " (pretty only)
};

namespace tarn::emit {

// Bytes of a block that are not buffer capacity.
inline constexpr std::size_t block_overhead = TEM_BLOCK_OVERHEAD;

static_assert(offsetof(TEMDocument, callback) == 8);
static_assert(offsetof(TEMDocument, close_arg) == 16);
static_assert(offsetof(TEMDocument, close_hook) == 24);
static_assert(offsetof(TEMDocument, capacity) == 32);
static_assert(offsetof(TEMDocument, pending) == 40);
static_assert(offsetof(TEMDocument, replaced) == 48);
static_assert(offsetof(TEMDocument, depth) == 56);
static_assert(offsetof(TEMDocument, pretty) == 60);
static_assert(offsetof(TEMDocument, radix) == 61);
static_assert(offsetof(TEMDocument, first_item) == 62);
static_assert(offsetof(TEMDocument, document_start) == 63);
static_assert(offsetof(TEMDocument, string_open) == 64);
static_assert(offsetof(TEMDocument, strict) == 65);
static_assert(offsetof(TEMDocument, held_count) == 66);
static_assert(offsetof(TEMDocument, held) == 67);
static_assert(offsetof(TEMDocument, indent) == 70);
static_assert(sizeof(TEMDocument) == 72);
// The buffer's terminating NUL lies inside the block.
static_assert(sizeof(TEMDocument) + 1 <= block_overhead);

inline char *buffer_of(TEMDocument *doc)
{
    return reinterpret_cast<char *>(doc) + sizeof(TEMDocument);
}

// A null handle or a dead sink: every emitter answers 0 at once.
inline bool is_live(const TEMDocument *doc)
{
    return doc != nullptr && doc->callback != nullptr;
}

} // namespace tarn::emit

#endif // TARNEMIT_DOCUMENT_H
