// Opening and closing a document, and the one path by which output leaves.
//
// An unbuffered document (capacity 0) hands every write to the callback as
// it comes, zero-length writes included. A buffered document collects
// writes in its buffer and calls the callback only when a write does not
// fit: it then flushes just enough of the pending bytes to make room, moves
// what the callback left to the start of the buffer, and sends a remainder
// too large for even an empty buffer straight from the caller's data. A
// callback result of 0 during a flush kills the document: the callback
// pointer is cleared and every later operation fails at once. The bytes
// pending at close are offered until all are taken or the callback fails.
#include "output.h"

#include <tarnstr.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tarn::emit {
namespace {

// One callback call. A result outside 0..length cannot be honoured: a
// negative count is taken as a refusal and a larger one as all of it, so
// that the buffer arithmetic never leaves the pending bytes.
std::size_t call_sink(TEMDocument *doc, const char *data, std::size_t length)
{
    int64_t taken = doc->callback(data, length, doc->user_data);
    if (taken <= 0)
        return 0;
    return static_cast<uint64_t>(taken) > length ? length : static_cast<std::size_t>(taken);
}

// The one flush loop. Hands pending bytes from the front to the callback
// until the free room holds `wanted` bytes (capacity or more: until none
// is pending), then moves what the callback left to the start of the
// buffer. False when the callback refused: the document is then dead.
bool make_room(TEMDocument *doc, std::size_t wanted)
{
    std::size_t flushed = 0;
    bool live = true;
    while (flushed < doc->pending && doc->capacity - doc->pending + flushed < wanted) {
        std::size_t taken = call_sink(doc, buffer_of(doc) + flushed, doc->pending - flushed);
        if (taken == 0) {
            doc->callback = nullptr;
            live = false;
            break;
        }
        flushed += taken;
    }
    doc->pending -= flushed;
    if (live && doc->pending != 0 && flushed != 0)
        std::memmove(buffer_of(doc), buffer_of(doc) + flushed, doc->pending);
    return live;
}

} // namespace

std::size_t emit_bytes_slow(TEMDocument *doc, const char *data, std::size_t length)
{
    if (!is_live(doc))
        return 0;
    if (doc->capacity == 0)
        return call_sink(doc, data, length);

    char *buffer = buffer_of(doc);
    std::size_t accepted = 0;
    while (length != 0) {
        if (doc->pending < doc->capacity) {
            std::size_t room = doc->capacity - doc->pending;
            std::size_t n = length < room ? length : room;
            std::memcpy(buffer + doc->pending, data, n);
            doc->pending += n;
            accepted += n;
            data += n;
            length -= n;
        }
        if (!make_room(doc, length))
            return accepted;
        if (length > doc->capacity - doc->pending) {
            // Only after the buffer was emptied: the rest is larger than all
            // of it. A refusal here is no failure; the next fill and flush
            // decide.
            std::size_t taken = call_sink(doc, data, length);
            accepted += taken;
            data += taken;
            length -= taken;
        }
    }
    buffer[doc->pending] = '\0';
    return accepted;
}

void emit_layout_slow(TEMDocument *doc, bool comma, bool line_break, int32_t pads, char pad)
{
    if (comma)
        emit_byte(doc, ',');
    if (line_break)
        emit_byte(doc, '\n');
    for (int32_t level = 0; level < pads; ++level)
        emit_byte(doc, pad);
}

} // namespace tarn::emit

using namespace tarn::emit;

extern "C" {

TEMDocument *_TEMOpenDocument(int pretty, TEMOutputCallback callback, void *user_data,
                              size_t block_size)
{
    if (callback == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    uint64_t size = block_size < block_overhead ? block_overhead : block_size;
    void *block = MemMallocEx(nullptr, size, &size, 1, 0);
    if (block == nullptr || size < block_overhead) {
        std::free(block);
        errno = ENOMEM;
        return nullptr;
    }
    auto *doc = static_cast<TEMDocument *>(block);
    *doc = TEMDocument{};
    doc->pretty = pretty != 0 ? 1 : 0;
    doc->radix = 10;
    doc->user_data = user_data;
    doc->callback = callback;
    doc->first_item = 1;
    doc->document_start = 1;
    doc->capacity = block_size == 0 ? 0 : size - block_overhead;
    buffer_of(doc)[0] = '\0';
    return doc;
}

int TEMCloseDocument(TEMDocument *doc)
{
    if (doc == nullptr)
        return 0;
    if (doc->capacity != 0 && doc->callback != nullptr)
        make_room(doc, doc->capacity);
    if (doc->close_hook != nullptr)
        doc->close_hook(doc->close_arg);
    int live = doc->callback != nullptr ? 1 : 0;
    std::free(doc);
    return live;
}

int64_t TEMFileCallback(const char *data, size_t length, void *file)
{
    if (file == nullptr)
        return 0;
    return static_cast<int64_t>(std::fwrite(data, 1, length, static_cast<FILE *>(file)));
}

int TEMSetRadix(int32_t radix, TEMDocument *doc)
{
    if (doc == nullptr)
        return 0;
    doc->radix = radix == 8 || radix == 16 ? static_cast<uint8_t>(radix) : 10;
    return 1;
}

int TEMSetIndent(int32_t spaces, TEMDocument *doc)
{
    if (doc == nullptr || spaces < 0 || spaces > 8)
        return 0;
    doc->indent = static_cast<uint8_t>(spaces);
    return 1;
}

int TEMSetCloseHook(TEMCloseHook hook, void *close_arg, TEMDocument *doc)
{
    if (doc == nullptr)
        return 0;
    doc->close_hook = hook;
    doc->close_arg = close_arg;
    return 1;
}

} // extern "C"
