// Output: the writer's blocks and the tool's own bytes, through one stdio
// stream that stops at the first failed write.
#include "tool.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarn::tool {

namespace {

// Writes that go straight to the file descriptor, after what the stream
// holds: the writer's blocks. Through the stream, each would be cut at the
// edge of its buffer, a second write call and a copy per block.
constexpr size_t direct_write = 16 * 1024;

bool write_all(int fd, const char *data, size_t length, int &error)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

int64_t sink_write(const char *data, size_t length, void *sink)
{
    auto &s = *static_cast<Sink *>(sink);
    if (s.error != 0)
        return 0;
    errno = 0;
    s.written += length;  // taken, or the first failure stops everything
    if (length >= direct_write) {
        if (std::fflush(s.file) != 0) {
            s.error = errno != 0 ? errno : EIO;
            return 0;
        }
        return write_all(fileno(s.file), data, length, s.error) ? int64_t(length) : 0;
    }
    size_t n = std::fwrite(data, 1, length, s.file);
    if (n < length) {
        s.error = errno != 0 ? errno : EIO;
        return 0;
    }
    return int64_t(n);
}

void sink_bytes(Sink &s, const char *data, size_t length)
{
    sink_write(data, length, &s);
}

} // namespace tarn::tool
