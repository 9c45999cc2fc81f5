// Input: a file descriptor read straight into the caller's buffer, the
// progress line, the splitter that makes every line a document, the feed
// right below the reader, and the places of errors.
#include "tool.h"

#include "simd/words.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>


namespace tarn::tool {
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
        s.dropped = 3;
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
    l.given += n;
    // Blank so far: only the first bytes of a line are looked at, mostly one.
    for (size_t i = 0; l.blank && i < n; ++i)
        l.blank = from[i] == ' ' || from[i] == '\t' || from[i] == '\r' || from[i] == '\n';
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
    l.line_start = l.given;
    l.blank = true;
    return true;
}

// ---- The feed and places -------------------------------------------------

namespace {

// Line feeds in `length` bytes, eight at a time: a byte equal to '\n' is a
// zero byte of the word xor'ed with feeds, found without carries.
uint64_t count_feeds(const char *data, size_t length)
{
    using simd::kOnes;
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t zero = simd::exact_zero_bytes(simd::load_word(data + i) ^ (kOnes * '\n'));
        count += ((zero >> 7) * kOnes) >> 56;  // the bytes' sum
    }
    for (; i < length; ++i)
        count += data[i] == '\n';
    return count;
}

const char *last_feed(const char *data, size_t length)
{
    return static_cast<const char *>(memrchr(data, '\n', length));
}

// The line and column of `offset` in a regular file, read again from the
// start of the input (only for an error).
Where reread(const Source &s, uint64_t offset)
{
    Where w{1, offset + 1, offset};
    static char buffer[64 * 1024];
    uint64_t at = 0;
    while (at < offset) {
        size_t want = offset - at < sizeof buffer ? size_t(offset - at) : sizeof buffer;
        ssize_t n = pread(s.locate_fd, buffer, want, s.base + int64_t(at));
        if (n <= 0)
            break;
        w.line += count_feeds(buffer, size_t(n));
        if (const char *feed = last_feed(buffer, size_t(n)))
            w.column = offset - (at + uint64_t(feed - buffer));
        at += uint64_t(n);
    }
    return w;
}

} // namespace

int64_t feed_read(char *buffer, uint64_t room, int64_t offset, void *data)
{
    auto &f = *static_cast<Feed *>(data);
    int64_t n = f.below(buffer, room, offset, f.below_data);
    if (n <= 0) {
        f.ended = true;
        return n;
    }
    f.last = uint64_t(n);
    if (f.count) {
        f.feeds_before = f.feeds;
        f.line_start_before = f.line_start;
        if (const char *feed = last_feed(buffer, size_t(n))) {
            f.feeds += count_feeds(buffer, size_t(n));
            f.line_start = f.delivered + uint64_t(feed - buffer) + 1;
        }
    }
    f.delivered += uint64_t(n);
    return n;
}

// The unread bytes of the reader's window are the input's own; those before
// them the reader may have decoded in place.
Where where_of(const Copier &c, uint64_t offset)
{
    const Feed &f = *c.feed;
    const Source &s = *c.source;
    Where w{1, offset + 1, offset + s.dropped};
    if (c.lines != nullptr) {
        w.line = c.lines->line;
        w.column = offset >= c.lines->line_start ? offset - c.lines->line_start + 1 : 1;
        return w;
    }
    if (s.locate_fd >= 0) {
        Where again = reread(s, offset + s.dropped);
        if (again.line == 1)
            again.column -= s.dropped;  // columns begin after a dropped byte-order mark, as below
        again.byte = offset + s.dropped;
        return again;
    }
    if (offset >= f.delivered || c.in == nullptr) {  // the end
        w.line = f.feeds + 1;
        w.column = offset - f.line_start + 1;
        return w;
    }
    uint64_t unread = f.delivered - offset;
    const char *end = c.in->data_end;
    uint64_t window = end != nullptr && end >= c.in->cursor ? uint64_t(end - c.in->cursor) : 0;
    if (unread > window || unread > f.last) {
        w.line = f.feeds_before + 1;  // before the last delivery: no better guess
        w.column = offset >= f.line_start_before ? offset - f.line_start_before + 1 : 1;
        return w;
    }
    const char *at = end - unread;
    uint64_t after = count_feeds(at, size_t(unread));
    w.line = f.feeds - after + 1;
    if (after == 0) {  // on the delivery's last line, noted as it passed
        w.column = offset - f.line_start + 1;
    } else if (f.feeds - after == f.feeds_before) {  // no line feed in the delivery before it
        w.column = offset - f.line_start_before + 1;
    } else if (const char *feed = last_feed(end - f.last, size_t(f.last - unread))) {
        w.column = uint64_t(at - feed);
    }
    return w;
}

Where reader_where(const Copier &c)
{
    const TSCDocument *in = c.in;
    uint64_t unread = 0;
    if (in != nullptr && in->cursor != nullptr && in->data_end > in->cursor)
        unread = uint64_t(in->data_end - in->cursor);
    uint64_t delivered = c.feed->delivered;
    return where_of(c, delivered > unread ? delivered - unread : 0);
}

Where end_where(const Copier &c)
{
    return where_of(c, c.feed->delivered);
}

void report(const char *name, const Where &w, const char *message)
{
    fprintf(stderr, "tarn: %s: line %llu, column %llu, byte %llu: %s\n", name,
            static_cast<unsigned long long>(w.line), static_cast<unsigned long long>(w.column),
            static_cast<unsigned long long>(w.byte), message);
}


} // namespace tarn::tool
