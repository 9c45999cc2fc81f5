// A test source that records every callback call of the reader.
//
// RecordingSource hands out `text` (any bytes) at most `piece` bytes per call
// and keeps, for each call, where the buffer stood in the block, the room
// offered, the offset passed and what it returned. Reader opens a document
// over it and offers the small helpers the unit tests share.
#ifndef TARN_TESTS_RECORDING_SOURCE_H
#define TARN_TESTS_RECORDING_SOURCE_H

#include <tarnscan.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_unit {

// Joins texts (GCC 12 warns falsely on chains of std::string operator+).
inline std::string cat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view p : parts)
        out.append(p);
    return out;
}

struct Call {
    int64_t buffer_at;  // buffer - block
    uint64_t room;
    int64_t offset;
    int64_t result;
    bool operator==(const Call &) const = default;
};

struct RecordingSource {
    std::string text;
    size_t piece = SIZE_MAX;
    const char *block = nullptr;  // set once the document is open
    std::vector<Call> calls;
    int64_t end_result = 0;       // what the source returns at the end

    static int64_t read(char *buffer, uint64_t room, int64_t offset, void *self)
    {
        auto *s = static_cast<RecordingSource *>(self);
        int64_t n = 0;
        if (offset >= 0 && uint64_t(offset) < s->text.size()) {
            uint64_t left = s->text.size() - uint64_t(offset);
            uint64_t want = room < left ? room : left;
            if (want > s->piece)
                want = s->piece;
            std::memcpy(buffer, s->text.data() + offset, want);
            n = int64_t(want);
        } else {
            n = s->end_result;
        }
        // Before open returns the block is not known yet: the first buffer
        // then stands relative to the address open will return, which the
        // tests fix up through Reader.
        s->calls.push_back({reinterpret_cast<int64_t>(buffer), room, offset, n});
        return n;
    }
};

// A document over a RecordingSource; closes it on destruction unless closed.
struct Reader {
    RecordingSource source;
    TSCDocument *doc = nullptr;

    explicit Reader(std::string text, uint64_t block_size = 0, uint32_t reserve = 8,
                    size_t piece = SIZE_MAX, void *block = nullptr)
    {
        source.text = std::move(text);
        source.piece = piece;
        doc = _TSCOpenDocument(&RecordingSource::read, &source, block, block_size, reserve);
        if (doc)
            source.block = reinterpret_cast<const char *>(doc);
    }
    // A document over another source; the recording one stays unused.
    Reader(TSCInputCallback callback, void *user_data, void *block, uint64_t block_size,
           uint32_t reserve)
    {
        doc = _TSCOpenDocument(callback, user_data, block, block_size, reserve);
        source.block = reinterpret_cast<const char *>(doc);
    }
    ~Reader() { close(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    int close()
    {
        int r = doc ? TSCCloseDocument(doc) : 0;
        doc = nullptr;
        return r;
    }

    // The calls with buffers as byte numbers in the block.
    std::vector<Call> calls() const
    {
        std::vector<Call> out = source.calls;
        for (Call &c : out)
            c.buffer_at -= reinterpret_cast<int64_t>(source.block);
        return out;
    }

    const char *next(const char *parent, uint64_t limit = 64) { return TSCNext(parent, limit, doc); }

    // The whole string on top, joined from its pieces.
    std::string string()
    {
        std::string out;
        int complete = 0;
        while (!complete) {
            uint64_t n = 0;
            const char *p = TSCStringEx(&complete, &n, doc);
            if (!p)
                break;
            out.append(p, n);
        }
        return out;
    }

    // Reads everything below `parent` into a compact line: containers as
    // brackets, names before ":", strings quoted, numbers as written (with
    // TSCNegative's sign), literals as true/false/null; then "#" balance.
    std::string walk(uint64_t limit = 64)
    {
        std::string out;
        walk_children(nullptr, limit, out);
        out.append(" #");
        out.append(std::to_string(doc->balance));
        return out;
    }

    void walk_children(const char *parent, uint64_t limit, std::string &out)
    {
        bool first = true;
        while (const char *e = TSCNext(parent, limit, doc)) {
            if (!first)
                out += ',';
            first = false;
            if (parent && *parent == 'O')
            {
                out.append(e + 1);
                out.push_back(':');
            }
            switch (*e) {
            case 'A': out += '['; walk_children(e, limit, out); out += ']'; break;
            case 'O': out += '{'; walk_children(e, limit, out); out += '}'; break;
            case 'S':
                out.push_back('"');
                out.append(string());
                out.push_back('"');
                break;
            case 'N': {
                uint64_t n = 0;
                const char *t = TSCNumberText(&n, doc);
                if (TSCNegative(doc))
                    out.push_back('-');
                out.append(t ? t : "?", t ? n : 1);
                break;
            }
            case 'T': out += TSCBoolean(doc) ? "true" : "true!"; break;
            case 'F': out += TSCBoolean(doc) ? "false!" : "false"; break;
            case '0': out += TSCBoolean(doc) ? "null!" : "null"; break;
            default:
                out.push_back('?');
                out.push_back(*e);
                break;
            }
        }
    }

    // The entries from the root up to the top, separated by "|".
    std::string stack() const
    {
        if (!doc->top)
            return "(finished)";
        std::string out;
        const char *p = reinterpret_cast<const char *>(doc) + 88;
        for (;;) {
            if (!out.empty())
                out += '|';
            out += p;
            if (p == doc->top)
                break;
            p += std::strlen(p) + 1;
        }
        return out;
    }
};

} // namespace tarn_unit

#endif
