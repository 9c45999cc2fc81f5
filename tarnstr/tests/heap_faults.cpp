// Replacement malloc() and realloc() for the test program; see
// heap_faults.h. free() and the other allocation functions stay the
// allocator's own, which the wrappers forward to, so every block still
// comes from one heap.
#include "heap_faults.h"

#include <stdlib.h>
#include <string.h>

#include <tarnstr.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_realloc(void *block, size_t size);
// Present when AddressSanitizer's runtime is linked in.
void *__interceptor_malloc(size_t size) __attribute__((weak));
void *__interceptor_realloc(void *block, size_t size) __attribute__((weak));
}

namespace {

struct WatchState {
    bool on;
    size_t size;
    int refusals;
    int requests;
};

WatchState watch;

bool watched(size_t size)
{
    if (!watch.on || size != watch.size)
        return false;
    ++watch.requests;
    return true;
}

bool refuse_now()
{
    if (watch.refusals == 0)
        return false;
    --watch.refusals;
    return true;
}

} // namespace

extern "C" void *malloc(size_t size) noexcept
{
    bool mine = watched(size);
    if (mine && refuse_now())
        return nullptr;
    void *block = __interceptor_malloc != nullptr ? __interceptor_malloc(size)
                                                  : __libc_malloc(size);
    if (mine && block != nullptr)
        memset(block, 0xA5, size);
    return block;
}

extern "C" void *realloc(void *block, size_t size) noexcept
{
    if (watched(size) && refuse_now())
        return nullptr;
    return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size)
                                            : __libc_realloc(block, size);
}

namespace heap_faults {

Watch::Watch(size_t size, int refusals) { watch = {true, size, refusals, 0}; }

Watch::~Watch() { watch = {}; }

int Watch::requests() const { return watch.requests; }

bool interposed()
{
    Watch probe(4093, 1);
    void *block = MemMallocEx(nullptr, 4093, nullptr, 0, 0);
    free(block);
    return block == nullptr && probe.requests() == 1;
}

} // namespace heap_faults
