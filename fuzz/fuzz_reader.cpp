// fuzz_reader: the first eight input bytes choose a block (size, and
// whether the caller or the reader provides it), a stack reserve, how the
// input callback cuts the text into pieces, a name limit and the seed of
// the choices made per entry (read it with the matching accessor, a
// mismatched one, in part, or not at all; enter a container, leave it
// early, call an accessor on it, or pass over it). The rest of the input is
// the document.
//
// Besides what the sanitizers report, every run checks that
//  - the callback is offered only room inside the window, with an offset
//    equal to the bytes delivered before, and is never called again once
//    the input has ended;
//  - entries, string pieces and number texts lie inside the block, and
//    calls that must change nothing (a bad parent) change nothing;
//  - the walk makes progress (no call sequence longer than the input
//    allows);
//  - what the walk reads (types, names, values and balance) is the same,
//    to the end, when the same document arrives in other pieces through
//    the same block (the library's span or NUL-terminated memory source, or
//    a file with one byte-order mark more), NUL bytes and walks cut short
//    for want of room included; and through a much larger block when the
//    text fits the window whole, up to where a walk cut short ended;
//  - an accessor on an entry of another type returns its failure value and
//    leaves the walk exactly as passing over that value does;
//  - closing a document that the walk left early drains the source.

#include "fuzz_support.h"

#include <tarnscan.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t kRecordSize = 88;

// How the input callback hands out the text.
enum class Pieces { whole, fixed, random };

struct Source {
    const uint8_t *data;
    size_t size;
    size_t delivered = 0;
    Pieces pieces = Pieces::whole;
    size_t piece_size = 1;
    fuzz::Choices sizes{1};
    int64_t end_result = 0;   // 0 or -1: both end the input
    bool ended = false;
    // The block, learnt from the first call (the window starts at byte
    // 90 + stack_reserve and ends one byte before the block's end).
    uint32_t stack_reserve = 0;
    char *block = nullptr;
    uint64_t block_size = 0;
    uint64_t calls = 0;
};

int64_t chunk_callback(char *buffer, uint64_t room, int64_t offset, void *user_data)
{
    Source &src = *static_cast<Source *>(user_data);
    if (src.ended)
        fuzz::fail("input callback called again after the input ended");
    if (offset < 0 || uint64_t(offset) != src.delivered)
        fuzz::fail("callback offset %lld, but %zu bytes were delivered", (long long)offset,
                   src.delivered);
    if (room == 0)
        fuzz::fail("callback offered no room");
    if (src.calls++ == 0) {
        src.block = buffer - 90 - src.stack_reserve;
        src.block_size = room + 91 + src.stack_reserve;
    }
    if (buffer < src.block + kRecordSize || buffer + room > src.block + src.block_size - 1)
        fuzz::fail("callback room [%p, +%llu) outside the window of block %p size %llu",
                   (void *)buffer, (unsigned long long)room, (void *)src.block,
                   (unsigned long long)src.block_size);
    if (buffer == src.block + kRecordSize && room != src.block_size - 89)
        fuzz::fail("close drain offers %llu bytes, not the whole capacity",
                   (unsigned long long)room);

    size_t left = src.size - src.delivered;
    if (left == 0) {
        src.ended = true;
        return src.end_result;
    }
    size_t n = left;
    if (src.pieces == Pieces::fixed)
        n = src.piece_size;
    else if (src.pieces == Pieces::random)
        n = 1 + src.sizes.below(uint32_t(src.piece_size));
    n = std::min({n, left, size_t(room)});
    std::memcpy(buffer, src.data + src.delivered, n);
    src.delivered += n;
    return int64_t(n);
}

// Settings of one open, taken from the leading bytes.
struct Setup {
    uint64_t block_size;
    bool caller_block;
    uint32_t stack_reserve;
    uint64_t name_limit;
    uint64_t seed;
    bool pass_mismatched;  // leave a mismatched accessor uncalled: pass over
};

Setup choose_setup(fuzz::Input &in)
{
    Setup s{};
    uint8_t block = in.byte(), reserve = in.byte();
    s.stack_reserve = reserve == 0 ? 0 : reserve < 0xF0 ? 1 + reserve % 40 : (reserve - 0xEF) * 500u;
    uint32_t k = block >> 3;
    switch (block & 7) {
    case 0: s.block_size = 0; break;                                   // reader's default
    case 1: s.block_size = k * 23; break;                              // raised to 600
    case 2: s.block_size = 600 + k * 37, s.caller_block = true; break;
    case 3: s.block_size = 3072, s.caller_block = true; break;
    case 4: s.block_size = 91 + s.stack_reserve + k, s.caller_block = true; break; // tiny windows
    case 5: s.block_size = 65536, s.caller_block = true; break;
    case 6: s.block_size = 1 << 20; break;
    default: s.block_size = 100 + k * 13, s.caller_block = true; break;
    }
    static const uint64_t limits[] = {0, 1, 2, 3, 8, 16, 64, UINT64_MAX};
    s.name_limit = limits[in.byte() & 7];
    s.seed = in.u32();
    return s;
}

// One walk of one document, recording what it reads.
class Walker {
public:
    Walker(TSCDocument *doc, const Setup &setup, size_t input_size)
        : doc_(doc), lo_(reinterpret_cast<char *>(doc) + kRecordSize),
          hi_(reinterpret_cast<char *>(doc) + kRecordSize + doc->capacity),
          name_limit_(setup.name_limit), choices_(setup.seed),
          budget_(16 * (input_size + 64)), pass_mismatched_(setup.pass_mismatched)
    {
    }

    // The trace, and whether the document was cut short while its source
    // still had input (a window without room for the next push, or the
    // stack reserve reached), with the length of the trace before the call
    // that ended it.
    struct Result {
        std::string trace;
        bool cut_short;
        size_t ended_at;
    };

    Result run()
    {
        walk_children(nullptr, UINT32_MAX);
        if (doc_->top == nullptr && ended_at_ == std::string::npos)
            ended_at_ = last_call_at_;
        bool cut_short = !doc_->top && doc_->balance > 0 && doc_->callback != nullptr;
        if (stopped_) {
            trace_ += "stopped";                    // close must drain the rest
            return {std::move(trace_), cut_short, ended_at_};
        }
        trace_ += "balance " + std::to_string(doc_->balance);
        if (doc_->top != nullptr)
            fuzz::fail("the root's walk ended but the document is not finished");
        FUZZ_CHECK(TSCNext(nullptr, name_limit_, doc_) == nullptr);
        return {std::move(trace_), cut_short, ended_at_};
    }

private:
    // Called before every call on the document.
    void spend()
    {
        if (budget_-- == 0)
            fuzz::fail("reader makes no progress: too many calls for the input");
        if (!doc_->top && ended_at_ == std::string::npos)
            ended_at_ = last_call_at_;
        last_call_at_ = trace_.size();
    }

    bool in_window(const char *p) const { return p >= lo_ && p <= hi_; }

    // The record's pointers stay in the window, the data ends on its NUL,
    // and the stack ends below the unread input.
    void check_state(const char *after)
    {
        if (!doc_->top)
            return;
        const char *block = reinterpret_cast<const char *>(doc_);
        bool ok = in_window(doc_->top) && in_window(doc_->cursor) && in_window(doc_->data_end) &&
                  *doc_->data_end == 0 && doc_->depth >= 0 &&
                  uint32_t(doc_->depth) < doc_->stack_reserve &&
                  doc_->top + std::strlen(doc_->top) < doc_->cursor;
        if (!ok)
            fuzz::fail("after %s: top %td (\"%s\"), cursor %td, data_end %td, name_end %td, "
                       "depth %d, capacity %llu",
                       after, doc_->top - block, doc_->top, doc_->cursor - block,
                       doc_->data_end - block, doc_->name_end ? doc_->name_end - block : -1,
                       doc_->depth, (unsigned long long)doc_->capacity);
    }

    void append_bytes(const char *p, size_t n)
    {
        trace_ += std::to_string(n);
        trace_ += ':';
        trace_.append(p, n);
    }

    void append_double(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        trace_ += " d" + std::to_string(bits);
    }

    // A parent that is no open container changes nothing.
    void check_bad_parent(const char *parent)
    {
        TSCDocument before;
        std::memcpy(&before, doc_, sizeof before);
        spend();
        if (TSCNext(parent, name_limit_, doc_) != nullptr)
            fuzz::fail("TSCNext accepted a parent that is no open container");
        const auto *a = reinterpret_cast<const unsigned char *>(&before);
        const auto *b = reinterpret_cast<const unsigned char *>(doc_);
        for (size_t i = 0; i < sizeof before; i++)
            if (a[i] != b[i])
                fuzz::fail("TSCNext with a bad parent changed the document (record byte %zu)", i);
    }

    void walk_children(const char *parent, uint32_t max_children)
    {
        for (uint32_t n = 0; n < max_children && !stopped_; n++) {
            if (choices_.below(256) == 0) {
                stopped_ = true;                    // the caller gives up here
                return;
            }
            spend();
            uint64_t room = parent && *parent == 'O' ? TSCNameRoom(parent, doc_) : 0;
            const char *entry = TSCNext(parent, name_limit_, doc_);
            check_state("TSCNext");
            if (!entry) {
                trace_ += "end\n";
                return;
            }
            FUZZ_CHECK(in_window(entry) && entry[0] && std::strchr("AOSNTF0", entry[0]));
            size_t name_length = std::strlen(entry + 1);
            FUZZ_CHECK(name_length <= name_limit_);
            // Only a member's name is ever cut, and no kept name fills the
            // room its window had for it: the ":" and the value need a byte.
            int cut = TSCNameCut(doc_);
            FUZZ_CHECK(cut == 0 || cut == 1);
            FUZZ_CHECK(!cut || room != 0);
            FUZZ_CHECK(room == 0 || name_length < room);
            trace_ += entry[0];
            append_bytes(entry + 1, name_length);
            trace_ += cut ? '~' : ' ';
            visit(entry);
            if (entry[0] != 'A' && entry[0] != 'O')
                FUZZ_CHECK(TSCNameCut(doc_) == cut);  // reading the value keeps the flag
            trace_ += '\n';
        }
        trace_ += "left\n";
    }

    void visit(const char *entry)
    {
        uint32_t c = choices_.below(16);
        char type = entry[0];
        if (type == 'A' || type == 'O') {
            if (c < 10) {
                walk_children(entry, UINT32_MAX);
                if (c == 9 && !stopped_)
                    check_bad_parent(entry);         // ended: no parent any more
            } else if (c < 13) {
                walk_children(entry, choices_.below(4));  // leave it early
            } else if (c == 13) {
                check_bad_parent(doc_->cursor);      // not even in the stack
            } else if (c == 15) {
                read_mismatched(choices_.below(10)); // no accessor reads a container
            }
            return;                                  // otherwise pass over it
        }
        if (c < 11) {
            read_matching(type);
        } else if (c < 13) {
            uint32_t k = choices_.below(10);
            if (k == 0 ? type == 'S' : k == 9 ? std::strchr("TF0", type) != nullptr : type == 'N')
                read_any(k);
            else
                read_mismatched(k);
        }
        else if (c == 13)
            check_bad_parent(entry);                 // a scalar is no parent
        else if (c == 14 && type == 'S')
            read_string(false);                      // first piece, then leave
    }

    void read_matching(char type)
    {
        if (type == 'S')
            read_string(true);
        else if (type == 'N')
            read_any(1 + choices_.below(8));
        else
            read_any(9);
    }

    // Reads the string on top, whole or only its first piece. Where pieces
    // end depends on the window's content, so the first piece alone goes
    // into the trace as a mark only; whole strings with their value.
    void read_string(bool whole)
    {
        std::string value;
        for (uint64_t n = 0;; n++) {
            int complete = 7;
            uint64_t length = 0xDEADBEEF;
            spend();
            char *piece = TSCStringEx(&complete, &length, doc_);
            check_state("TSCStringEx");
            FUZZ_CHECK(complete == 0 || complete == 1);
            if (!piece) {
                FUZZ_CHECK(complete == 1 && length == 0xDEADBEEF);
                // After an incomplete piece only a document ended for want
                // of room may refuse the next one.
                if (n > 0 && doc_->top != nullptr)
                    fuzz::fail("TSCStringEx gave no piece after an incomplete one");
                trace_ += "nostring";
                return;
            }
            FUZZ_CHECK(in_window(piece) && length <= doc_->capacity &&
                       in_window(piece + length) && piece[length] == 0);
            if (!whole) {
                trace_ += "first";
                return;
            }
            value.append(piece, length);
            if (complete) {
                trace_ += 's';
                append_bytes(value.data(), value.size());
                return;
            }
        }
    }

    // Accessor k on an entry of another type: its failure value, and the
    // walk goes on as if the value had been passed over, which the second
    // walk with pass_mismatched does instead.
    void read_mismatched(uint32_t k)
    {
        trace_ += " x";
        if (pass_mismatched_)
            return;
        spend();
        uint64_t length = 7;
        uint64_t int_value = 7;
        double double_value = 7;
        int complete = 7;
        bool failed = true;
        switch (k) {
        case 0:
            failed = !TSCStringEx(&complete, &length, doc_) && complete == 1 && length == 7;
            break;
        case 1: failed = TSCDouble(doc_) == 0.0; break;
        case 2: failed = TSCInt32(doc_) == 0; break;
        case 3: failed = TSCUInt32(doc_) == 0; break;
        case 4: failed = TSCInt64(doc_) == 0; break;
        case 5: failed = TSCUInt64(doc_) == 0; break;
        case 6:
            failed = TSCIntOrDouble(doc_, &int_value, &double_value) == 0 && int_value == 0 &&
                     double_value == 0.0;
            break;
        case 7:
        case 8: failed = !TSCNumberText(&length, doc_) && length == 0; break;
        default: failed = TSCBoolean(doc_) == 0; break;
        }
        if (!failed)
            fuzz::fail("accessor %u on an entry of another type gave no failure value", k);
        check_state("a mismatched accessor");
    }

    // Accessor k: 0 string, 1 double, 2 int32, 3 uint32, 4 int64, 5 uint64,
    // 6 int-or-double, 7 and 8 number text, 9 boolean.
    void read_any(uint32_t k)
    {
        if (k == 0)
            return read_string(true);
        spend();
        switch (k) {
        case 1: append_double(TSCDouble(doc_)); break;
        case 2: trace_ += " i" + std::to_string(TSCInt32(doc_)); break;
        case 3: trace_ += " u" + std::to_string(TSCUInt32(doc_)); break;
        case 4: trace_ += " I" + std::to_string(TSCInt64(doc_)); break;
        case 5: trace_ += " U" + std::to_string(TSCUInt64(doc_)); break;
        case 6: {
            uint64_t int_value = 1;
            double double_value = 1;
            bool keep_int = choices_.below(4) != 0, keep_double = choices_.below(4) != 0;
            int r = TSCIntOrDouble(doc_, keep_int ? &int_value : nullptr,
                                   keep_double ? &double_value : nullptr);
            trace_ += " r" + std::to_string(r) + " " + std::to_string(int_value);
            append_double(double_value);
            break;
        }
        case 7:
        case 8: {
            uint64_t length = 0;
            const char *text = TSCNumberText(&length, doc_);
            if (text) {
                FUZZ_CHECK(in_window(text) && length <= doc_->capacity);
                trace_ += " t";
                append_bytes(text, length);
            } else {
                trace_ += " t-";
            }
            break;
        }
        default: trace_ += " b" + std::to_string(TSCBoolean(doc_)); break;
        }
        check_state("a value accessor");
        trace_ += TSCNegative(doc_) ? " neg" : " pos";
    }

    TSCDocument *doc_;
    const char *lo_, *hi_;
    uint64_t name_limit_;
    fuzz::Choices choices_;
    size_t budget_;
    bool pass_mismatched_;
    bool stopped_ = false;
    size_t last_call_at_ = 0;
    size_t ended_at_ = std::string::npos;
    std::string trace_;
};

struct Walked {
    std::string trace;    // empty when open rightly refused the setup
    uint64_t block_size;  // the size of the block the reader worked in
    bool cut_short;       // ended for want of room (or depth) with input left
    size_t ended_at;      // trace length before the call that ended it
};

bool open_fails_by_rule(const Setup &s)
{
    uint64_t size = s.block_size;
    if (!s.caller_block)
        size = size == 0 ? 3072 : std::max<uint64_t>(size, 600);
    return s.stack_reserve == 0 || size <= 91 + uint64_t(s.stack_reserve);
}

enum class Library { none, span, text, file };

// Opens the document over the chunking callback `src`, or over one of the
// library's sources (span, NUL-terminated text, or a FILE over the text),
// and walks it.
Walked walk(const uint8_t *text, size_t size, const Setup &s, Source *src,
            Library source = Library::none)
{
    // A caller block of exactly block_size bytes, so that overruns show.
    std::unique_ptr<char[]> block(s.caller_block ? new char[s.block_size] : nullptr);
    TSCSpan span{reinterpret_cast<const char *>(text), size};
    std::string terminated(reinterpret_cast<const char *>(text), size);
    FILE *file = source == Library::file && size > 0 ? fmemopen(terminated.data(), size, "r")
                                                     : nullptr;
    TSCInputCallback callback = TSCSpanCallback;
    void *user_data = &span;
    if (src) {
        callback = chunk_callback;
        user_data = src;
    } else if (source == Library::text) {
        callback = TSCMemCallback;
        user_data = terminated.data();
    } else if (file) {
        callback = TSCFileCallback;
        user_data = file;
    }
    TSCDocument *doc =
        _TSCOpenDocument(callback, user_data, block.get(), s.block_size, s.stack_reserve);
    struct CloseFile {
        FILE *f;
        ~CloseFile()
        {
            if (f)
                std::fclose(f);
        }
    } close_file{file};
    if (open_fails_by_rule(s)) {
        FUZZ_CHECK(doc == nullptr && (!src || src->calls == 0));
        return {std::string(), 0, false, 0};
    }
    FUZZ_CHECK(doc != nullptr);
    FUZZ_CHECK(!s.caller_block || (doc == static_cast<void *>(block.get()) &&
                                   doc->capacity == s.block_size - 89));
    if (src) {
        FUZZ_CHECK(src->calls == 1 && reinterpret_cast<char *>(doc) == src->block &&
                   doc->capacity == src->block_size - 89);
    }
    Walker::Result walked = Walker(doc, s, size).run();
    Walked result{std::move(walked.trace), doc->capacity + 89, walked.cut_short, walked.ended_at};
    FUZZ_CHECK(TSCCloseDocument(doc) == 1);
    FUZZ_CHECK(!src || (src->ended && src->delivered == size));
    return result;
}

Walked walk_chunked(const uint8_t *text, size_t size, const Setup &s, Pieces pieces,
                    size_t piece_size, uint64_t source_seed, int64_t end_result)
{
    Source src{text, size};
    src.pieces = pieces;
    src.piece_size = piece_size;
    src.sizes = fuzz::Choices(source_seed);
    src.end_result = end_result;
    src.stack_reserve = s.stack_reserve;
    return walk(text, size, s, &src);
}

void report_difference(const std::string &a, const std::string &b, size_t length,
                       const char *what)
{
    size_t i = 0;
    while (i < length && a[i] == b[i])
        i++;
    size_t from = a.rfind('\n', i);
    from = from == std::string::npos ? 0 : from + 1;
    std::fprintf(stderr, "traces differ (%s) at byte %zu:\n--- first\n%.200s\n--- second\n%.200s\n",
                 what, i, a.c_str() + from, b.c_str() + from);
    fuzz::fail("the reader's results depend on %s", what);
}

// Through the same block, walks agree entirely however the text arrives:
// where a NUL byte ends it, where room runs out, and all that is read.
void compare_same_block(const Walked &a, const Walked &b, const char *what)
{
    if (a.trace != b.trace)
        report_difference(a.trace, b.trace, std::min(a.trace.size(), b.trace.size()) + 1, what);
}

// Through another block, room runs out elsewhere: a walk cut short for want
// of room (or depth) agrees with the other up to where it ended.
void compare(const Walked &a, const Walked &b, const char *what)
{
    if (!a.cut_short && !b.cut_short) {
        if (a.trace != b.trace)
            report_difference(a.trace, b.trace, std::min(a.trace.size(), b.trace.size()) + 1,
                              what);
        return;
    }
    size_t common = std::min(a.cut_short ? a.ended_at : SIZE_MAX,
                             b.cut_short ? b.ended_at : SIZE_MAX);
    if (common > a.trace.size() || common > b.trace.size() ||
        a.trace.compare(0, common, b.trace, 0, common) != 0)
        report_difference(a.trace, b.trace, std::min({common, a.trace.size(), b.trace.size()}),
                          what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    Setup setup = choose_setup(in);
    uint8_t pieces = in.byte();
    const uint8_t *text = in.rest();
    size_t text_size = in.remaining();

    // Pieces: whole, 1 to 8 bytes, random sizes up to 32, or 1 + 5k bytes.
    static const Pieces modes[] = {Pieces::whole, Pieces::fixed, Pieces::random, Pieces::fixed};
    Pieces mode = modes[pieces & 3];
    uint32_t k = (pieces >> 2) & 31;
    size_t piece_size = (pieces & 3) == 3 ? 1 + k * 5 : (pieces & 3) == 2 ? 1 + k : 1 + k % 8;
    int64_t end_result = pieces & 0x80 ? -1 : 0;
    Walked first = walk_chunked(text, text_size, setup, mode, piece_size, setup.seed ^ 0x5A,
                                end_result);
    if (first.trace.empty())
        return 0;

    // An accessor called on a value of another type leaves the walk as
    // passing over that value does.
    Setup passing = setup;
    passing.pass_mismatched = true;
    compare_same_block(first,
                       walk_chunked(text, text_size, passing, mode, piece_size, setup.seed ^ 0x5A,
                                    end_result),
                       "a mismatched accessor rather than passing over");

    // The same block size, the text whole from one of the library's
    // sources. A file drops one leading byte-order mark, so it gets one
    // more. The text source ends at the first NUL byte, where the reader
    // would not always (a comment passes over one): it reads as the text
    // before that byte.
    Setup same = setup;
    same.caller_block = true;
    same.block_size = first.block_size;
    static const Library sources[] = {Library::span, Library::text, Library::file, Library::span};
    Library source = sources[(setup.seed >> 8) & 3];
    const void *nul = std::memchr(text, 0, text_size);
    if (source == Library::text && nul) {
        size_t before = size_t(static_cast<const uint8_t *>(nul) - text);
        compare_same_block(walk(text, before, same, nullptr, Library::span),
                           walk(text, text_size, same, nullptr, source),
                           "a NUL-terminated text against its bytes");
    } else if (source == Library::file) {
        std::string marked = "\xEF\xBB\xBF";
        marked.append(reinterpret_cast<const char *>(text), text_size);
        compare_same_block(first,
                           walk(reinterpret_cast<const uint8_t *>(marked.data()), marked.size(), same,
                                nullptr, source),
                           "a byte-order mark read from a file");
    } else {
        compare_same_block(first, walk(text, text_size, same, nullptr, source),
                           "how the input is cut into pieces");
    }

    // A far larger block: only when the text fits both windows whole, with
    // room for the deepest stack and a kept name.
    uint64_t name = std::min<uint64_t>(setup.name_limit, text_size);
    uint64_t need = 100 + uint64_t(setup.stack_reserve) * (name + 3) + name + text_size;
    Setup large = setup;
    large.caller_block = false;
    large.block_size = first.block_size >= (1 << 20) ? 65536 : 1 << 20;
    if (need <= first.block_size && need <= large.block_size)
        compare(first, walk_chunked(text, text_size, large, Pieces::whole, 1, 0, 0),
                "the block size");
    return 0;
}
