// The strict source: the checker runs on a thread of its own, one block
// ahead of the reader, so that checking costs no time on the copying
// thread. The worker reads the input into a ring of blocks and checks each
// block before handing it over; at the first error it hands over only the
// bytes before it and ends the input there, as TSC_CHECK_STOP does. The
// copying thread takes the blocks in order through checked_read.
//
// Everything in the ring is guarded by the mutex; a block between `tail`
// and `tail + count` belongs to the reading side until it is released. The
// checker's record and the source belong to the worker until checked_finish
// has joined it.
#include "tool.h"

#include <cstring>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace tarn::tool {
namespace {

constexpr size_t ring_size = checked_blocks;

void produce(Checked &k)
{
    uint64_t fed = 0;
    for (;;) {
        size_t slot;
        {
            std::unique_lock<std::mutex> lock(k.mutex);
            // A full ring is refilled once half of it is free: waking the
            // worker costs the reading side a system call, paid once per
            // half ring rather than once per block.
            if (k.count == ring_size)
                k.changed.wait(lock, [&] { return k.count <= ring_size / 2 || k.cancel; });
            if (k.cancel)
                break;
            slot = (k.tail + k.count) % ring_size;
        }
        int64_t n = source_read(k.blocks + slot * checked_block, checked_block, 0, k.source);
        bool last = n <= 0;
        if (n > 0 && TSCCheckFeed(k.blocks + slot * checked_block, uint64_t(n), &k.check) == 0) {
            n = int64_t(k.check.offset - fed);  // the bytes before the error
            last = true;
        }
        if (last && k.check.error == 0)
            TSCCheckEnd(&k.check);  // an unfinished value is an error at the end
        std::lock_guard<std::mutex> lock(k.mutex);
        if (n > 0) {
            fed += uint64_t(n);
            k.length[slot] = size_t(n);
            k.count += 1;
        }
        if (last) {
            k.refused = k.check.error != 0;
            break;
        }
        k.changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(k.mutex);
    k.ended = true;
    k.changed.notify_all();
}

} // namespace

bool checked_start(Checked &k, Source &source, uint32_t flags)
{
    k.source = &source;
    TSCCheckInit(nullptr, nullptr, max_depth, flags, &k.check);
    source.wake_fd = eventfd(0, EFD_CLOEXEC);  // without it, stopping waits for the next input
    try {
        k.worker = std::thread(produce, std::ref(k));
    } catch (const std::system_error &) {
        if (source.wake_fd >= 0)
            close(source.wake_fd);
        source.wake_fd = -1;
        return false;
    }
    return true;
}

int64_t checked_read(char *buffer, uint64_t room, int64_t, void *data)
{
    auto &k = *static_cast<Checked *>(data);
    size_t slot, length;
    {
        std::unique_lock<std::mutex> lock(k.mutex);
        k.changed.wait(lock, [&] { return k.count > 0 || k.ended; });
        if (k.count == 0) {
            k.input_refused = k.refused ? 1 : 0;
            return 0;
        }
        slot = k.tail;
        length = k.length[slot];
    }
    size_t n = length - k.taken < room ? length - k.taken : size_t(room);
    std::memcpy(buffer, k.blocks + slot * checked_block + k.taken, n);
    k.taken += n;
    if (k.taken == length) {
        std::lock_guard<std::mutex> lock(k.mutex);
        k.taken = 0;
        k.tail = (k.tail + 1) % ring_size;
        k.count -= 1;
        if (k.count == ring_size / 2)  // see produce
            k.changed.notify_all();
    }
    return int64_t(n);
}

void checked_finish(Checked &k)
{
    if (!k.worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        k.cancel = true;
        k.changed.notify_all();
    }
    int wake = k.source->wake_fd;
    uint64_t one = 1;
    if (wake >= 0 && write(wake, &one, sizeof one) < 0) {
        // A full counter is as good a wake-up as this write.
    }
    k.worker.join();
    if (wake >= 0)
        close(wake);
    k.source->wake_fd = -1;
}

} // namespace tarn::tool
