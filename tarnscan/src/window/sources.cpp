// The ready-made sources of text: a FILE stream, a NUL-terminated string,
// a span of memory.
#include "tarnscan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {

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
