// Injected heap refusals for the tests. The test program replaces malloc()
// and realloc() with thin wrappers over the C library's (or, under
// AddressSanitizer, the sanitizer's) allocator; the library's calls reach
// them through the dynamic linker. A watch names one request size: requests
// of that size are counted, the first few refused, and blocks granted by
// malloc() for it are filled with 0xA5 so that clearing is visible.
#ifndef TARNSTR_TESTS_HEAP_FAULTS_H
#define TARNSTR_TESTS_HEAP_FAULTS_H

#include <stddef.h>

namespace heap_faults {

// Watches requests of `size` bytes and refuses the next `refusals` of them.
class Watch {
public:
    Watch(size_t size, int refusals);
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    int requests() const;  // requests of the watched size so far
};

// True when the library's allocations really pass through the wrappers.
bool interposed();

} // namespace heap_faults

#endif
