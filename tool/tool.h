// tarn, the command-line tool: shared types of its parts.
//
// Data flows reader <- feed <- (checker) <- (line splitter) <- source. The
// source reads a file descriptor straight into whatever buffer asks (the
// reader's window, the splitter's buffer, the checker's ring); the checker,
// when on, sees every byte once before the reader: on a thread of its own
// for a whole document, in line and anew for each line with --lines. The
// splitter ends the reader's input at each line feed, so that every line is
// a document of its own. The feed, right below the reader, notes where the
// reader's input ended and how far it got, so that nothing cut by the end
// of the input is written as if whole, and every error gets its line,
// column and byte. The copier walks the reader and drives the writer.
#ifndef TARN_TOOL_TOOL_H
#define TARN_TOOL_TOOL_H

#include <tarnemit.h>
#include <tarnscan.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tarn::tool {

// Limits, sized for a tool: a few thousand levels, names of tens of KB, and
// blocks that keep all the buffers together under a megabyte.
constexpr uint32_t max_depth = 4096;               // containers open at once
constexpr uint32_t stack_reserve = max_depth + 8;  // the reader needs depth + 1, and some slack
constexpr uint64_t name_max = 64 * 1024;           // bytes of one member name
constexpr uint64_t read_block = 256 * 1024 + stack_reserve;
constexpr size_t write_block = 64 * 1024 + TEM_BLOCK_OVERHEAD;  // 64 KiB of writer buffer
constexpr size_t line_buffer = 64 * 1024;
constexpr size_t checked_block = 128 * 1024;       // the checking thread's unit of work
constexpr size_t checked_blocks = 4;               // blocks it may be ahead by

enum Status { ok = 0, invalid = 1, failure = 2 };

constexpr int max_indent = 8;  // spaces a level with --indent

struct Options {
    bool compact = false;
    int indent = -1;    // --indent N; -1: the TAB layout
    bool check = false;
    bool lenient = false;
    bool lines = false;
    int progress = -1;  // -1: when standard error is a terminal and the input large
    const char *get = nullptr;
    const char *output = nullptr;
};

// ---- Input ---------------------------------------------------------------

// A place in the input: line and column from 1 (the column in bytes), byte
// offset from 0.
struct Where {
    uint64_t line = 0, column = 0, byte = 0;
};

struct Progress {
    bool on = false;
    bool asked = false;      // --progress given
    bool terminal = false;
    bool shown = false;
    double started = 0;
    double last = 0;
};

// One input: a file descriptor read to its end.
struct Source {
    int fd = -1;
    const char *name = "";   // as the user wrote it, "-" shown as <stdin>
    uint64_t size = 0;       // of a regular file, else 0
    uint64_t bytes = 0;      // delivered so far
    int error = 0;           // errno of a failed read
    bool watch_nul = false;  // without the checker a NUL byte would end the text unseen
    bool drop_bom = false;   // without the checker a byte-order mark is dropped, not refused
    int wake_fd = -1;        // readable when a checking thread is to stop reading
    uint64_t nul_at = UINT64_MAX;
    int locate_fd = -1;      // a regular file, read again to find an error's line
    int64_t base = 0;        // its offset where the input began
    uint64_t dropped = 0;    // bytes of a byte-order mark dropped at the start
    Progress progress;
};

int64_t source_read(char *buffer, uint64_t room, int64_t offset, void *source);
void progress_end(Source &source);

// Hands the reader one line at a time: input ends after each line feed.
struct Lines {
    TSCInputCallback below = nullptr;
    void *below_data = nullptr;
    int64_t below_offset = 0;
    char *buffer = nullptr;   // line_buffer bytes
    size_t start = 0, end = 0;
    bool ended = false;       // the source below has ended
    bool line_done = false;   // the current line's feed has been delivered
    uint64_t line = 0;        // 1-based number of the current line
    uint64_t given = 0;       // bytes handed out, all lines
    uint64_t line_start = 0;  // of them before the current line
    bool blank = true;        // the current line holds only white space so far
};

int64_t lines_read(char *buffer, uint64_t room, int64_t offset, void *lines);
bool lines_next(Lines &lines);   // starts the next line; false at the end of the input

// The reader's own source: passes on what the layer below delivers, and
// notes that it ended (per document) and how much came (all documents).
// Where the input cannot be read again, it counts line feeds as they pass.
struct Feed {
    TSCInputCallback below = nullptr;
    void *below_data = nullptr;
    bool ended = false;           // the layer below ended this document's input
    bool count = false;           // count line feeds
    uint64_t delivered = 0;       // bytes handed to readers
    uint64_t last = 0;            // bytes of the last delivery
    uint64_t feeds = 0;           // line feeds delivered (when counted)
    uint64_t feeds_before = 0;    // of them before the last delivery
    uint64_t line_start = 0;      // offset after the last line feed delivered
    uint64_t line_start_before = 0;  // the same before the last delivery
};

int64_t feed_read(char *buffer, uint64_t room, int64_t offset, void *feed);

// The checker on a thread of its own (checked.cpp): a source that hands on
// only checked bytes, and ends the input at the first error.
struct Checked {
    TSCCheck check{};            // the worker's until checked_finish
    Source *source = nullptr;    // likewise
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    char *blocks = nullptr;      // checked_blocks blocks of checked_block bytes, the caller's
    size_t length[checked_blocks] = {};  // bytes in each full block
    size_t tail = 0, count = 0;  // the oldest full block, and how many are full
    size_t taken = 0;            // of the block at tail, by the reading side
    bool ended = false;          // the worker delivers no more
    bool refused = false;        // it stopped at an error
    bool cancel = false;         // the reading side wants no more
    int32_t input_refused = 0;   // the reading side's copy of refused, once it met the end
};

bool checked_start(Checked &checked, Source &source, uint32_t flags);
int64_t checked_read(char *buffer, uint64_t room, int64_t offset, void *checked);
void checked_finish(Checked &checked);  // stops and joins the worker; then check is the caller's

// ---- Output (sink.cpp) -----------------------------------------------------

struct Sink {
    FILE *file = nullptr;
    const char *name = "";
    int error = 0;   // errno of the first failed write; nothing is written after it
    uint64_t written = 0;  // bytes taken
};

int64_t sink_write(const char *data, size_t length, void *sink);
void sink_bytes(Sink &sink, const char *data, size_t length);

// ---- Copying -------------------------------------------------------------

// What went wrong while copying; the first fault stops the copy.
struct Fault {
    Status status = ok;
    Where where;
    bool at_end = false;   // found where the input had ended: the checker's verdict stands
    char message[200] = "";
};

struct Copier {
    TSCDocument *in = nullptr;
    TEMDocument *out = nullptr;
    Sink *sink = nullptr;
    Feed *feed = nullptr;
    const Source *source = nullptr;
    const Lines *lines = nullptr;           // with --lines
    const int32_t *check_error = nullptr;   // the checker's error when strict, else null
    bool lenient = false;
    bool pretty = false;
    int indent = -1;
    uint64_t replaced = 0;             // bytes that were no UTF-8, written as U+FFFD
    uint64_t numbers_changed = 0;      // lenient number forms written as JSON numbers
    Fault fault;
};

bool copy_value(Copier &c, const char *entry, const char *name);
bool copy_top_value(Copier &c, const char *entry);
bool write_top_null(Copier &c);
bool reader_cut(const Copier &c, int32_t depth_before);
bool stopped(const Copier &c);
// Records the first fault, at the reader's place or at the input's end.
void fail(Copier &c, Status status, const char *format, ...) __attribute__((format(printf, 3, 4)));
void fail_at_end(Copier &c, Status status, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Places (source.cpp): of a byte offset of the reader's input, of the
// reader's own position, and of the input's end.
Where where_of(const Copier &c, uint64_t offset);
Where reader_where(const Copier &c);
Where end_where(const Copier &c);
void report(const char *name, const Where &where, const char *message);

// Whether the member name TSCNext returned last is not the whole name the
// text holds (cut to a limit, to the window's room, or at an escaped NUL).
bool name_cut(TSCDocument *in);

// ---- Paths (--get) -------------------------------------------------------

struct Step {
    enum Kind { member, index, every } kind;
    const char *name;   // member: NUL-terminated, owned by the Path
    uint64_t number;    // index
    const char *text;   // the step as written, for messages
    int text_length;
};

struct Path {
    Step steps[64];
    int count = 0;
    char names[4096];   // the member names, each NUL-terminated
    uint64_t longest = 0;
};

// False with a message in `error` (of `room` bytes) for a path it does not take.
bool path_parse(const char *text, Path &path, char *error, size_t room);
bool get_values(Copier &c, const Path &path);

} // namespace tarn::tool

#endif // TARN_TOOL_TOOL_H
