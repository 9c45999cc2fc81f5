// Opening and closing a document: the block and its record laid out, the
// first refill; at close, the step a value left run, the source drained and
// the block freed.
#include "record.h"
#include "space/space.h"
#include "switches.h"
#include "window/window.h"

#include <tarnstr.h>

#include <cstdlib>
#include <cstring>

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

} // extern "C"
