// Input: a file descriptor read straight into the caller's buffer, the
// progress line, and the splitter that makes every line a document.
#include "tool.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace tool {
namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void progress_show(Source &s, double t, bool final)
{
    Progress &p = s.progress;
    double elapsed = t - p.started > 1e-6 ? t - p.started : 1e-6;
    double mb = double(s.bytes) / 1e6;
    char percent[16] = "";
    if (s.size > 0)
        snprintf(percent, sizeof percent, " (%.0f%%)", 100.0 * double(s.bytes) / double(s.size));
    fprintf(stderr, "%starn: %s: %.1f MB%s, %.1f MB/s%s", p.terminal ? "\r" : "", s.name, mb, percent,
            mb / elapsed, p.terminal && !final ? "   " : "\n");
    p.shown = true;
    p.last = t;
}

// Called once per read, so the clock is looked at once per block of input.
void progress_tick(Source &s)
{
    Progress &p = s.progress;
    double t = now();
    if (p.started == 0) {
        p.started = t;
        p.last = t;
        return;
    }
    if (t - p.last >= (p.terminal ? 0.25 : 1.0))
        progress_show(s, t, false);
}

// Waits for input or for the wake-up; false for the wake-up. A read from a
// pipe or terminal could otherwise keep a stopping thread waiting.
bool wait_for_input(const Source &s)
{
    pollfd fds[2] = {{s.fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
    while (poll(fds, 2, -1) < 0)
        if (errno != EINTR)
            return true;  // the read will tell
    return (fds[1].revents & POLLIN) == 0;
}

} // namespace

int64_t source_read(char *buffer, uint64_t room, int64_t, void *data)
{
    auto &s = *static_cast<Source *>(data);
    if (s.fd < 0 || room == 0)
        return 0;
    if (s.wake_fd >= 0 && !wait_for_input(s)) {
        s.fd = -1;
        return 0;
    }
    size_t want = room < (1u << 30) ? size_t(room) : size_t(1) << 30;
    ssize_t n;
    do
        n = read(s.fd, buffer, want);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0)
            s.error = errno;
        s.fd = -1;  // ended: never read again
        return 0;
    }
    if (s.drop_bom && s.bytes == 0 && n >= 3 && std::memcmp(buffer, "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(buffer, buffer + 3, size_t(n - 3));
        n -= 3;
        if (n == 0)
            return source_read(buffer, room, 0, data);
    }
    if (s.watch_nul && s.nul_at == UINT64_MAX) {
        if (const void *nul = std::memchr(buffer, 0, size_t(n)))
            s.nul_at = s.bytes + uint64_t(static_cast<const char *>(nul) - buffer);
    }
    s.bytes += uint64_t(n);
    if (s.progress.on)
        progress_tick(s);
    return n;
}

// The last figures; when asked for, at least this one line is shown.
void progress_end(Source &s)
{
    if (s.progress.on && (s.progress.shown || s.progress.asked))
        progress_show(s, now(), true);  // on a terminal, over the last line, and ended
}

// Delivers the current line up to and including its line feed, then ends.
int64_t lines_read(char *buffer, uint64_t room, int64_t, void *data)
{
    auto &l = *static_cast<Lines *>(data);
    if (l.line_done || room == 0)
        return 0;
    if (l.start == l.end) {
        if (l.ended)
            return 0;
        int64_t n = l.below(l.buffer, line_buffer, l.below_offset, l.below_data);
        if (n <= 0) {
            l.ended = true;
            return 0;
        }
        l.below_offset += n;
        l.start = 0;
        l.end = size_t(n);
    }
    size_t n = l.end - l.start;
    if (n > room)
        n = size_t(room);
    const char *from = l.buffer + l.start;
    if (const void *feed = std::memchr(from, '\n', n)) {
        n = size_t(static_cast<const char *>(feed) - from) + 1;
        l.line_done = true;
    }
    std::memcpy(buffer, from, n);
    l.start += n;
    return int64_t(n);
}

bool lines_next(Lines &l)
{
    if (l.start == l.end && !l.ended) {
        int64_t n = l.below(l.buffer, line_buffer, l.below_offset, l.below_data);
        if (n <= 0)
            l.ended = true;
        else {
            l.below_offset += n;
            l.start = 0;
            l.end = size_t(n);
        }
    }
    if (l.start == l.end && l.ended)
        return false;
    l.line_done = false;
    l.line += 1;
    return true;
}

// ---- Output --------------------------------------------------------------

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

} // namespace tool
