// Helpers shared by the reader's trace, conformance and fuzz programs.
//
// ChunkSource hands a memory text to the reader a fixed number of bytes per
// callback call, the way a pipe or socket does, and checks on the way that
// the reader passes the true offset and stops calling once the input ended.
// ChunkedDocument opens a document over such a source with a chosen block
// size (allocated by open or supplied by the caller) and stack reserve.
//
// walk_document reads a whole document through the exports only: every
// child TSCNext reports is read with the accessor its type character names,
// and the values go into one canonical line of text, so that two readings of
// the same document compare as two strings:
//
//   {"a":1,"b":[true,"x\x0a"]} balance=0
//
// - containers as JSON brackets, children separated by ",", object members
//   as their kept name, ":" and the value; top-level values separated by ",";
// - strings (names included) in double quotes, joined from every piece that
//   TSCStringEx hands out; bytes 0x20 to 0x7E as they are except '"' and '\'
//   (written \" and \\), every other byte as \xHH with lower-case digits;
// - numbers, by default, as the double that TSCDouble gives with the sign
//   TSCNegative reports, written in the shortest form that reads back to the
//   same double (std::to_chars without a format: 1, -0, 1.5, 1e+22, inf);
//   Numbers::Text writes the number's own text from TSCNumberText instead,
//   after a "-" when TSCNegative is 1 (white space the conversion took as \xHH);
// - true, false and null for "T", "F" and "0", each followed by "!" and the
//   result of TSCBoolean when that is not 1, 0 and 0 respectively;
// - a type character TSCNext should never report as "?" and that character;
// - after the root has ended, " balance=" and the record's balance.
//
// With WalkOptions::skip_values the walker reads containers and names only:
// each scalar is written as its type character (S, N, T, F, 0) and left to
// the next TSCNext to pass over, a string after its first piece has been
// read. skeleton() turns a full trace into the one such a walk gives.
//
// With WalkOptions::first_child_only the walker reads only the first child
// of every container and then goes on with the container's parent, whose next
// TSCNext passes over the rest; top-level values are all read.
// first_children() turns a full trace into the one such a walk gives.
//
// Anything a correct reader never does (an entry or piece outside the block,
// a piece without its NUL, more calls than the input can account for, a
// wrong callback offset, a document not finished after the root's end ...)
// is not written into the trace but collected in Walk::faults, which is
// empty for a correct reader.
#ifndef TARN_TESTS_TRACE_H
#define TARN_TESTS_TRACE_H

#include <tarnscan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarn_test {

// Piece size meaning "as many bytes as the reader has room for".
inline constexpr size_t kWhole = SIZE_MAX;

// A source over `text` (any bytes, NUL included) that delivers at most
// `piece` bytes per call. Use ChunkSource::read as the callback and the
// source's address as user data.
struct ChunkSource {
    std::string_view text;
    size_t piece = kWhole;
    size_t delivered = 0;       // bytes handed over so far
    size_t calls = 0;           // callback calls, the final 0 included
    bool ended = false;         // 0 has been returned once
    bool offsets_ok = true;     // every offset equalled `delivered`
    bool called_after_end = false;

    static int64_t read(char *buffer, uint64_t room, int64_t offset, void *source);
};

struct BlockOptions {
    uint64_t block_size = 0;    // 0: the reader's default (allocated blocks only)
    uint32_t stack_reserve = 64;
    bool caller_block = false;  // supply the block instead of letting open allocate it
};

// A document opened over a ChunkSource; closed by close() or on destruction.
class ChunkedDocument {
public:
    ChunkedDocument(std::string_view text, size_t piece, const BlockOptions &options);
    ~ChunkedDocument();
    ChunkedDocument(const ChunkedDocument &) = delete;
    ChunkedDocument &operator=(const ChunkedDocument &) = delete;

    TSCDocument *doc() const { return doc_; }
    ChunkSource &source() { return source_; }
    // Closes the document and returns TSCCloseDocument's result (0 when open failed).
    int close();

private:
    ChunkSource source_;
    std::unique_ptr<uint64_t[]> block_;  // the caller block, 8-byte aligned like the record
    TSCDocument *doc_ = nullptr;
};

enum class Numbers { Value, Text };

struct WalkOptions {
    uint64_t name_limit = uint64_t{1} << 20;
    Numbers numbers = Numbers::Value;
    // Largest number of TSCNext and TSCStringEx calls before the walk is
    // taken for a hang and stopped; 0 lets walk_text derive it from the text.
    uint64_t call_budget = 0;
    bool skip_values = false;
    bool first_child_only = false;
};

struct Walk {
    std::string trace;
    std::string faults;          // empty when the reader did nothing it never should
    size_t most_pieces = 0;      // most pieces any one string came in
};

// Walks the whole of an open document as described above.
Walk walk_document(TSCDocument *doc, const WalkOptions &options);

// Opens `text` with the given block and piece size, walks it, closes it, and
// adds the source's and close's faults to the walk's.
Walk walk_text(std::string_view text, size_t piece, const BlockOptions &block,
               const WalkOptions &options = {});

// The trace a skip_values walk gives for a document whose full trace is `trace`.
std::string skeleton(std::string_view trace);

// The trace a first_child_only walk gives for a document whose full trace is `trace`.
std::string first_children(std::string_view trace);

// The quoting and number forms of the trace, for tests that build expected traces.
void append_quoted(std::string &out, std::string_view bytes);
void append_number(std::string &out, double value);

}  // namespace tarn_test

#endif  // TARN_TESTS_TRACE_H
