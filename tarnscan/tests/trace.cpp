// The chunking source and the canonical-trace walker (see trace.h).
#include "trace.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tarn_test {

// Hands out the next min(piece, room, bytes left) bytes. With piece 3, room 8 and a 7-byte text,
// successive calls return 3, 3, 1 and then 0. Checks only set flags and never change what is
// delivered, so a walk goes on after a wrong offset and the fault is reported at its end.
int64_t ChunkSource::read(char *buffer, uint64_t room, int64_t offset, void *source)
{
    auto *self = static_cast<ChunkSource *>(source);
    self->calls++;
    // Tested before this call can set `ended`, so the first call that returns 0 is allowed and
    // only a later one is flagged.
    if (self->ended)
        self->called_after_end = true;
    // The bytes copied come from `delivered`, not from `offset`; the offset is only compared with
    // it.
    if (offset < 0 || static_cast<uint64_t>(offset) != self->delivered)
        self->offsets_ok = false;
    size_t n = std::min<uint64_t>({self->piece, room, self->text.size() - self->delivered});
    // A zero count ends the source for good, whether the text is used up or `room` or `piece` was
    // 0.
    if (n == 0) {
        self->ended = true;
        return 0;
    }
    std::memcpy(buffer, self->text.data() + self->delivered, n);
    self->delivered += n;
    return static_cast<int64_t>(n);
}

// The source is filled in before the open call, which receives its address. Both the source and
// the caller block are members, so they outlive the document that the destructor closes.
ChunkedDocument::ChunkedDocument(std::string_view text, size_t piece, const BlockOptions &options)
{
    source_.text = text;
    source_.piece = piece;
    void *block = nullptr;
    if (options.caller_block) {
        // Rounds up to whole 8-byte words: 108 bytes become 14 words, or 112 bytes, while open is
        // still told 108.
        block_.reset(new uint64_t[(options.block_size + 7) / 8]);
        block = block_.get();
    }
    doc_ = _TSCOpenDocument(ChunkSource::read, &source_, block, options.block_size,
                            options.stack_reserve);
}

ChunkedDocument::~ChunkedDocument()
{
    close();
}

int ChunkedDocument::close()
{
    int result = TSCCloseDocument(doc_);
    // Cleared so that the destructor, which calls close() again, does not pass on a document that
    // is already closed.
    doc_ = nullptr;
    return result;
}

namespace {

// Writes bytes from `low` to 0x7E as they are, but '"' and '\' escaped,
// and every other byte as \xHH.
void append_escaped(std::string &out, std::string_view bytes, unsigned char low)
{
    static const char digits[] = "0123456789abcdef";
    // The unsigned type keeps bytes from 0x80 up positive, so the two digit lookups stay within 0
    // to 15: 0xE9 gives \xe9.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= low && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
}

}  // namespace

void append_quoted(std::string &out, std::string_view bytes)
{
    out += '"';
    append_escaped(out, bytes, 0x20);
    out += '"';
}

void append_number(std::string &out, double value)
{
    char text[64];
    char *end = std::to_chars(text, text + sizeof text, value).ptr;
    // to_chars writes no terminating NUL, so the end pointer it returns bounds the text.
    out.append(text, end);
}

namespace {

// One walk: the document, the output and the checks shared by every value.
class Walker {
public:
    // The bounds are computed once from the record's capacity. `low_` has to stay declared before
    // `high_`, because members are initialised in declaration order and `high_` is derived from
    // it.
    Walker(TSCDocument *doc, const WalkOptions &options, Walk &walk)
        : doc_(doc), options_(options), walk_(walk),
          low_(reinterpret_cast<const char *>(doc) + sizeof(TSCDocument)),
          high_(low_ + doc->capacity + 1)
    {
    }

    void run();

private:
    bool spend_call();
    bool inside_block(const char *p, uint64_t length) const;
    void fault(const char *what);
    void walk_children(const char *parent, bool members);
    void read_value(const char *entry);
    void read_string();
    void read_number();
    void read_literal(char type);

    TSCDocument *doc_;
    const WalkOptions &options_;
    Walk &walk_;
    const char *low_;    // first byte after the record
    const char *high_;   // one past the block's last byte
    uint64_t calls_ = 0;
    // Once set, spend_call refuses every further call, so all nested loops unwind; enclosing
    // containers still write their closing brackets on the way out.
    bool stopped_ = false;
};

// A budget of 10 lets ten calls through and faults on the eleventh. The `stopped_` test comes
// first so that this fault is recorded once. With a budget of 0 nothing is counted.
bool Walker::spend_call()
{
    if (stopped_)
        return false;
    if (options_.call_budget != 0 && ++calls_ > options_.call_budget) {
        fault("call budget exhausted (the walk does not end)");
        stopped_ = true;
        return false;
    }
    return true;
}

bool Walker::inside_block(const char *p, uint64_t length) const
{
    // The length test is strict because the byte at p[length], the NUL, must lie in the block too:
    // with 6 bytes left, a length of 5 passes and 6 does not. Testing p against `high_` first
    // keeps the difference positive before the cast.
    return p >= low_ && p < high_ && length < static_cast<uint64_t>(high_ - p);
}

void Walker::fault(const char *what)
{
    if (!walk_.faults.empty())
        walk_.faults += "; ";
    walk_.faults += what;
}

void Walker::run()
{
    walk_children(nullptr, false);
    if (stopped_)
        return;
    if (doc_->top != nullptr)
        fault("root ended but the document is not finished");
    // Made directly rather than through spend_call, so it does not count against the budget.
    if (TSCNext(nullptr, options_.name_limit, doc_) != nullptr)
        fault("TSCNext reports a value after the root ended");
    walk_.trace += " balance=";
    walk_.trace += std::to_string(doc_->balance);
}

// Reads children of `parent` until TSCNext gives null or the walk stops; a null parent means the
// top level. Each entry is a type character followed by the name and a NUL, and a container's
// entry becomes the parent for its own children, so C++ recursion is as deep as the document's
// nesting.
void Walker::walk_children(const char *parent, bool members)
{
    bool first = true;
    while (spend_call()) {
        const char *entry = TSCNext(parent, options_.name_limit, doc_);
        if (entry == nullptr)
            return;
        // The bounds test must come first, since memchr searches from the entry to the block's
        // end. Finding a NUL there lets the name be read as a C string below.
        if (!inside_block(entry, 0) || std::memchr(entry, '\0', high_ - entry) == nullptr) {
            fault("entry outside the block");
            stopped_ = true;
            return;
        }
        if (!first)
            walk_.trace += ',';
        first = false;
        if (members) {
            append_quoted(walk_.trace, entry + 1);
            walk_.trace += ':';
        } else if (entry[1] != '\0') {
            fault("array element with a name");
        }
        read_value(entry);
        if (parent != nullptr && options_.first_child_only)
            return;
    }
}

void Walker::read_value(const char *entry)
{
    if (options_.skip_values && std::strchr("SNTF0", entry[0]) != nullptr) {
        walk_.trace += entry[0];
        if (entry[0] == 'S' && spend_call()) {
            int complete = -1;
            if (TSCStringEx(&complete, nullptr, doc_) == nullptr)
                fault("TSCStringEx gives no piece for a string entry");
        }
        return;
    }
    switch (entry[0]) {
    case 'A':
        walk_.trace += '[';
        walk_children(entry, false);
        walk_.trace += ']';
        break;
    case 'O':
        walk_.trace += '{';
        walk_children(entry, true);
        walk_.trace += '}';
        break;
    case 'S':
        read_string();
        break;
    case 'N':
        read_number();
        break;
    case 'T':
    case 'F':
    case '0':
        read_literal(entry[0]);
        break;
    default:
        walk_.trace += '?';
        walk_.trace += entry[0];
        break;
    }
}

void Walker::read_string()
{
    std::string value;
    size_t pieces = 0;
    int complete = 0;
    while (complete == 0 && spend_call()) {
        // Reset to -1 before every call so that a flag left unwritten is noticed; -1 also ends the
        // loop. Likewise the starting length of UINT64_MAX fails the block test if it is not
        // overwritten.
        complete = -1;
        uint64_t length = UINT64_MAX;
        const char *piece = TSCStringEx(&complete, &length, doc_);
        pieces++;
        if (piece == nullptr) {
            fault("TSCStringEx gives no piece for a string entry");
            break;
        }
        if (complete != 0 && complete != 1)
            fault("TSCStringEx leaves the complete flag unset");
        if (!inside_block(piece, length)) {
            fault("string piece outside the block");
            stopped_ = true;
            return;
        }
        if (piece[length] != '\0')
            fault("string piece not followed by NUL");
        // Copied before the next TSCStringEx call, which may overwrite the piece. The explicit
        // length keeps NULs decoded inside the string.
        value.append(piece, length);
    }
    walk_.most_pieces = std::max(walk_.most_pieces, pieces);
    append_quoted(walk_.trace, value);
}

void Walker::read_number()
{
    int negative = TSCNegative(doc_);
    if (negative != 0 && negative != 1)
        fault("TSCNegative is neither 0 nor 1");
    if (options_.numbers == Numbers::Value) {
        double value = TSCDouble(doc_);
        // The sign is applied separately, so a negative zero is written as -0.
        append_number(walk_.trace, negative ? -value : value);
        return;
    }
    uint64_t length = UINT64_MAX;
    const char *text = TSCNumberText(&length, doc_);
    if (text == nullptr) {
        // A number entry without digits (a lone "-") has no text.
        if (length != 0)
            fault("TSCNumberText gives no text but a length");
        length = 0;
    } else if (!inside_block(text, length)) {
        fault("number text outside the block");
        stopped_ = true;
        return;
    }
    if (negative)
        walk_.trace += '-';
    // The conversion takes leading white space too; escaped, it keeps the
    // number one token of the trace.
    if (length != 0)
        append_escaped(walk_.trace, std::string_view(text, length), 0x21);
}

// Only an unexpected result adds a suffix: a null for which TSCBoolean gives 1 is written null!1.
void Walker::read_literal(char type)
{
    int result = TSCBoolean(doc_);
    int expected = type == 'T' ? 1 : 0;
    walk_.trace += type == 'T' ? "true" : type == 'F' ? "false" : "null";
    if (result != expected) {
        walk_.trace += '!';
        walk_.trace += std::to_string(result);
    }
}

}  // namespace

// Goes through the trace one token at a time. {"a":1,"b":[true,"x"]} balance=0 becomes
// {"a":N,"b":[T,S]} balance=0.
std::string skeleton(std::string_view trace)
{
    std::string out;
    size_t i = 0;
    while (i < trace.size()) {
        char c = trace[i];
        // Spaces in strings are consumed with their quoted token and those in number text are
        // escaped, so a space met here starts the balance part.
        if (c == ' ') {  // " balance=..."
            out += trace.substr(i);
            break;
        }
        if (std::strchr("[]{},:", c) != nullptr) {
            out += c;
            i++;
            continue;
        }
        size_t end = i;
        if (c == '"') {
            for (end = i + 1; end < trace.size() && trace[end] != '"'; end++)
                end += trace[end] == '\\';
            end++;
            if (end < trace.size() && trace[end] == ':')
                out += trace.substr(i, end - i);  // a member name stays
            else
                out += 'S';
        } else {
            while (end < trace.size() && std::strchr(",]} ", trace[end]) == nullptr)
                end++;
            std::string_view token = trace.substr(i, end - i);
            if (token.starts_with('?'))
                out += token;  // an entry of no value type, reported as it is
            else
                out += token.starts_with("true")    ? 'T'
                       : token.starts_with("false") ? 'F'
                       : token.starts_with("null")  ? '0'
                                                    : 'N';
        }
        i = end;
    }
    return out;
}

namespace {

// Index just past the quoted text that starts at `i`.
size_t scan_quoted(std::string_view trace, size_t i)
{
    // Starting at the opening quote of "a\"b", the escaped quote at index 3 is stepped over and
    // the result is 6. If the closing quote is absent, the result can lie past the end, so callers
    // must check it.
    for (i++; i < trace.size() && trace[i] != '"'; i++)
        i += trace[i] == '\\';
    return i + 1;
}

// Index just past the value that starts at `i`; writes the value, pruned to
// the first child of every container, to `out` unless it is null.
size_t prune_value(std::string_view trace, size_t i, std::string *out)
{
    if (i >= trace.size())
        return i;
    char open = trace[i];
    size_t end;
    if (open == '"') {
        end = scan_quoted(trace, i);
    } else if (open == '[' || open == '{') {
        if (out)
            *out += open;
        std::string *keep = out;
        // `keep` becomes null after the first child, so later children are parsed only to find
        // where they end: [[1,2],3] gives [[1]].
        for (i++; i < trace.size() && trace[i] != ']' && trace[i] != '}'; keep = nullptr) {
            i += trace[i] == ',';
            if (open == '{') {
                size_t name_end = scan_quoted(trace, i) + 1;  // the name and its ":"
                if (keep)
                    *keep += trace.substr(i, name_end - i);
                i = name_end;
            }
            i = prune_value(trace, i, keep);
        }
        if (out && i < trace.size())
            *out += trace[i];
        return i + 1;
    } else {
        // Without a delimiter find_first_of returns npos, which min turns into the trace's end.
        end = std::min(trace.find_first_of(",]} ", i), trace.size());
    }
    if (out)
        *out += trace.substr(i, end - i);
    return end;
}

}  // namespace

// Top-level values are all kept and each is pruned on its own: 1,[2,3] balance=0 becomes 1,[2]
// balance=0.
std::string first_children(std::string_view trace)
{
    std::string out;
    size_t i = 0;
    while (i < trace.size() && trace[i] != ' ') {
        if (trace[i] == ',')
            out += trace[i++];
        i = prune_value(trace, i, &out);
    }
    // The index may have run past the end of a cut trace, and substr throws for such a start.
    out += trace.substr(std::min(i, trace.size()));
    return out;
}

Walk walk_document(TSCDocument *doc, const WalkOptions &options)
{
    Walk walk;
    // Must precede the Walker, whose constructor reads the record's capacity.
    if (doc == nullptr) {
        walk.faults = "open failed";
        return walk;
    }
    Walker(doc, options, walk).run();
    return walk;
}

Walk walk_text(std::string_view text, size_t piece, const BlockOptions &block,
               const WalkOptions &options)
{
    WalkOptions bounded = options;
    if (bounded.call_budget == 0)
        bounded.call_budget = 4 * static_cast<uint64_t>(text.size()) + 64;
    ChunkedDocument document(text, piece, block);
    Walk walk = walk_document(document.doc(), bounded);
    // A failed open is already recorded as a fault, and the source checks below would only add
    // misleading ones.
    if (document.doc() == nullptr)
        return walk;
    // Close comes before the source checks so that any callback calls it makes are included in
    // them.
    int closed = document.close();
    const ChunkSource &source = document.source();
    std::string faults;
    if (closed != 1)
        faults += "; TSCCloseDocument did not return 1";
    if (!source.offsets_ok)
        faults += "; a callback offset differs from the bytes delivered";
    if (source.called_after_end)
        faults += "; callback called again after the input ended";
    if (source.delivered != text.size())
        faults += "; input not read to its end by close";
    // Each message starts with "; ", which is dropped when the walk itself had no faults to join
    // to.
    if (!faults.empty())
        walk.faults += walk.faults.empty() ? faults.substr(2) : faults;
    return walk;
}

}  // namespace tarn_test
