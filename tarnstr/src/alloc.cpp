// MemMallocEx: the one allocation entry point of tarn. The reader and the
// writer take their document blocks from it with the retry flag set.
//
// A refused request is repeated at once, unchanged, but only a bounded
// number of times: a busy loop cannot wait for memory to come back, and an
// unbounded one would hang the caller. Sizes that no heap can grant are
// refused before the heap is asked, and a resize to 0 bytes releases the
// block instead of handing a freed block back to realloc().
#include <tarnstr.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Attempts in all for one request with the retry flag set (documented in
// tarnstr.h).
constexpr int max_attempts = 100;

// Largest size worth asking for: objects above PTRDIFF_MAX bytes cannot be
// indexed, and the C library refuses them anyway.
constexpr uint64_t max_request = PTRDIFF_MAX;

void *request_block(void *old_block, uint64_t size)
{
    return old_block != nullptr ? realloc(old_block, size) : malloc(size);
}

} // namespace

void *MemMallocEx(void *old_block, uint64_t size, uint64_t *size_out, int32_t retry,
                  int32_t zero)
{
    if (size > max_request)
        return nullptr;
    if (old_block != nullptr && size == 0) {
        free(old_block);
        return nullptr;
    }
    int attempts = retry != 0 ? max_attempts : 1;
    void *block = nullptr;
    while (block == nullptr && attempts-- > 0)
        block = request_block(old_block, size);
    if (block == nullptr)
        return nullptr;
    if (size_out != nullptr)
        *size_out = size;
    if (zero != 0 && old_block == nullptr)
        memset(block, 0, size);
    return block;
}
