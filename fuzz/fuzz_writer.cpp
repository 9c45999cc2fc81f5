// fuzz_writer: the input is a header (layout mode, block sizes, how much a
// partial callback takes, where a failing one fails) and then a sequence
// of emitter calls with their keys, values and string pieces. The same
// sequence is replayed through several documents, and
//  - every buffered and unbuffered document, whatever its block size and
//    however little its callback takes per call, writes the same bytes
//    and gets the same results;
//  - those bytes are the ones a small model of the layout, escaping and
//    number formats predicts (numbers through the C library's printf);
//  - a buffered document whose callback fails writes a prefix of them and
//    then refuses everything; an unbuffered one offers the same bytes
//    even when some are refused; the close hook runs exactly once;
//  - the ready-made file callback writes the same bytes into a stream;
//  - the calls, put in a valid order (keys exactly for members, balanced
//    containers, strings finished, no raw values, one top-level value)
//    and written strictly, give strict JSON whatever bytes and numbers
//    they carry (by the reference validator of strict_reference.h), and
//    every shortest double reads back to the same bits.

#include "fuzz_support.h"
#include "strict_reference.h"

#include <tarnemit.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Kind : uint8_t {
    kOpenObject, kCloseObject, kOpenArray, kCloseArray, kNull, kBoolean, kInt32, kUInt32,
    kInt64, kUInt64, kDouble, kRaw, kString, kStringN, kRadix, kDoubleShortest, kStrict, kKinds
};

struct Op {
    Kind kind;
    bool has_key = false;
    std::string key;          // no NUL inside
    bool null_text = false;
    std::string text;         // NUL-free except for kStringN
    int finish = 1;
    uint64_t bits = 0;        // integer value, double bits, or radix
};

std::string take_text(fuzz::Input &in, size_t max, bool keep_nul)
{
    size_t n;
    const uint8_t *p = in.bytes(in.byte() % (max + 1), &n);
    std::string s(reinterpret_cast<const char *>(p), n);
    if (!keep_nul)
        s.resize(std::strlen(s.c_str()));
    return s;
}

std::vector<Op> parse_ops(fuzz::Input &in)
{
    static const int32_t radixes[] = {10, 8, 16, 0, -1, 7, 2, 10};
    std::vector<Op> ops;
    while (in.remaining() > 0 && ops.size() < 4000) {
        uint8_t b = in.byte();
        Op op;
        op.kind = Kind(b % kKinds);
        op.has_key = b & 0x40;
        if (op.has_key && op.kind != kCloseObject && op.kind != kCloseArray)
            op.key = take_text(in, 12, false);
        op.finish = (b & 0x80) ? 0 : 1;
        switch (op.kind) {
        case kInt32: case kUInt32: op.bits = in.u32(); break;
        case kInt64: case kUInt64: case kDouble: case kDoubleShortest: op.bits = in.u64(); break;
        case kStrict: op.bits = in.byte() & 1; break;
        case kBoolean: op.bits = in.byte() & 1; break;
        case kRadix: op.bits = uint64_t(int64_t(radixes[in.byte() & 7])); break;
        case kRaw: case kString: case kStringN:
            op.null_text = (in.byte() & 15) == 0;
            op.text = take_text(in, 40, op.kind == kStringN);
            break;
        default: break;
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

// ---- The model: what the writer is expected to write. ----

// Length of the UTF-8 sequence at p with r bytes left: 1 to 4, or -1.
int sequence_length(const unsigned char *p, size_t r)
{
    unsigned b = p[0];
    if (b < 0x80)
        return 1;
    if (b < 0xC2 || b > 0xF4)
        return -1;
    size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (r < n)
        n = r;
    for (size_t i = 1; i < n; i++)
        if ((p[i] & 0xC0) != 0x80)
            return -1;
    return int(n);
}

// RFC 3629 UTF-8 at p with r bytes left: the character's length, -1 when
// the bytes begin none, 0 when they are a valid beginning cut off by the end.
int strict_length(const unsigned char *p, size_t r)
{
    unsigned b = p[0];
    if (b < 0x80)
        return 1;
    int n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0)
        return -1;
    for (int i = 1; i < n; i++) {
        if (size_t(i) >= r)
            return 0;
        unsigned c = p[i];
        unsigned low = 0x80, high = 0xBF;
        if (i == 1) {
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (c < low || c > high)
            return -1;
    }
    return n;
}

struct Model {
    Model(bool pretty_mode, bool lead_escaped)
        : pretty(pretty_mode), lead_at_end_escaped(lead_escaped)
    {
    }

    bool pretty;
    bool lead_at_end_escaped;   // how a lead byte that ends the data is written
    std::string out;
    bool first_item = true, document_start = true, string_open = false;
    int depth = 0;
    int32_t radix = 10;
    bool strict = false;
    std::string held;           // strict: a character cut at the end of a piece
    uint64_t replaced = 0;

    void tabs(int n) { out.append(size_t(n), '\t'); }

    void prefix()
    {
        if (!first_item)
            out += ',';
        if (pretty) {
            out += '\n';
            tabs(depth);
        }
        first_item = false;
    }

    void replacement()
    {
        out += "\xEF\xBF\xBD";
        replaced++;
    }

    // The text between the quotes. With `hold`, strict output keeps a
    // character cut by the end of the data for the next piece.
    void body(const std::string &data, bool hold)
    {
        char buf[8];
        const auto *p = reinterpret_cast<const unsigned char *>(data.data());
        size_t n = data.size();
        for (size_t i = 0; i < n;) {
            unsigned char b = p[i];
            const char *two = nullptr;
            switch (b) {
            case 0x08: two = "\\b"; break;
            case 0x09: two = "\\t"; break;
            case 0x0A: two = "\\n"; break;
            case 0x0B: two = strict ? nullptr : "\\v"; break;
            case 0x0C: two = "\\f"; break;
            case 0x0D: two = "\\r"; break;
            case 0x22: two = "\\\""; break;
            case 0x5C: two = "\\\\"; break;
            default: break;
            }
            if (two) {
                out += two;
                i++;
                continue;
            }
            if (strict && b >= 0x80) {
                int len = strict_length(p + i, n - i);
                if (len == 0 && hold) {
                    held.assign(data, i, n - i);
                    return;
                }
                if (len > 0) {
                    out.append(data, i, size_t(len));
                    i += size_t(len);
                } else {
                    replacement();
                    i++;
                }
                continue;
            }
            int len = sequence_length(p + i, n - i);
            bool lone_lead = len == 1 && b >= 0x80;
            if (len > 1 || (len == 1 && b >= 0x20 && !(lone_lead && lead_at_end_escaped))) {
                out.append(data, i, size_t(len));
                i += size_t(len);
            } else if (len == 1) {
                std::snprintf(buf, sizeof buf, "\\u00%02x", b);
                out += buf;
                i++;
            } else {
                std::snprintf(buf, sizeof buf, "\\x%02x", b);
                out += buf;
                i++;
            }
        }
    }

    void replace_held()
    {
        for (size_t i = 0; i < held.size(); i++)
            replacement();
        held.clear();
    }

    // Held bytes and the first bytes of the next piece: the character
    // whole, held on while the piece is too short to tell, or replaced.
    std::string complete_held(std::string data, bool finish)
    {
        auto lead = static_cast<unsigned char>(held[0]);
        size_t total = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        size_t used = std::min(total - held.size(), data.size());
        std::string bytes = held + data.substr(0, used);
        int len = strict_length(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        if (len > 0 || (len == 0 && !finish)) {
            held.clear();
            if (len > 0)
                out += bytes;
            else
                held = bytes;
            return data.substr(used);
        }
        replace_held();
        return data;
    }

    void escaped(const std::string &data, bool finish)
    {
        if (!string_open)
            out += '"';
        std::string rest = held.empty() ? data : complete_held(data, finish);
        body(rest, strict && !finish);
        if (finish)
            out += '"';
        string_open = !finish;
    }

    // A member name is always a whole quoted string: it neither continues
    // nor ends a string left open by an earlier piece.
    void key(const Op &op)
    {
        if (op.has_key) {
            out += '"';
            body(op.key, false);
            out += "\":";
        }
    }

    std::string number(const Op &op) const
    {
        char buf[64];
        uint32_t u32 = uint32_t(op.bits);
        uint64_t u64 = op.bits;
        int32_t radix = strict ? 10 : this->radix;
        switch (op.kind) {
        case kInt32:
        case kUInt32:
            if (radix == 8)
                std::snprintf(buf, sizeof buf, "0%" PRIo32, u32);
            else if (radix == 16)
                std::snprintf(buf, sizeof buf, "0x%08" PRIx32, u32);
            else if (op.kind == kInt32)
                std::snprintf(buf, sizeof buf, "%" PRId32, int32_t(u32));
            else
                std::snprintf(buf, sizeof buf, "%" PRIu32, u32);
            break;
        case kInt64:
        case kUInt64:
            if (radix == 8)
                std::snprintf(buf, sizeof buf, "0%" PRIo64, u64);
            else if (radix == 16)
                std::snprintf(buf, sizeof buf, "0x%016" PRIx64, u64);
            else if (op.kind == kInt64)
                std::snprintf(buf, sizeof buf, "%" PRId64, int64_t(u64));
            else
                std::snprintf(buf, sizeof buf, "%" PRIu64, u64);
            break;
        case kDoubleShortest: {
            double d;
            std::memcpy(&d, &u64, sizeof d);
            return shortest(d);
        }
        default: {
            double d;
            std::memcpy(&d, &u64, sizeof d);
            std::snprintf(buf, sizeof buf, "%e", d);
            break;
        }
        }
        return buf;
    }

    // The digits of std::to_chars' shortest scientific form, in plain
    // notation or with an exponent, whichever is shorter (plain on a tie).
    static std::string shortest(double d)
    {
        char buf[64];
        std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        std::string text(buf, r.ptr);
        std::string sign = text[0] == '-' ? "-" : "";
        size_t e = text.find('e');
        std::string digits;
        for (size_t i = sign.size(); i < e; i++)
            if (text[i] != '.')
                digits += text[i];
        int exponent = std::atoi(text.c_str() + e + 1);
        if (digits == "0")
            return sign + "0";
        int n = int(digits.size()), point = exponent + 1;
        std::string with_exponent(1, digits[0]);
        if (n > 1) {
            with_exponent += '.';
            with_exponent.append(digits, 1, std::string::npos);
        }
        with_exponent += 'e';
        with_exponent += std::to_string(exponent);
        std::string plain;
        if (point >= n) {
            plain = digits;
            plain.append(size_t(point - n), '0');
        } else if (point > 0) {
            plain.assign(digits, 0, size_t(point));
            plain += '.';
            plain.append(digits, size_t(point), std::string::npos);
        } else {
            plain = "0.";
            plain.append(size_t(-point), '0');
            plain += digits;
        }
        sign += plain.size() <= with_exponent.size() ? plain : with_exponent;
        return sign;
    }

    void open(const Op &op, char bracket)
    {
        if (!first_item)
            out += ',';
        if (pretty) {
            if (!document_start)
                out += '\n';
            document_start = false;
            tabs(depth);
        }
        depth++;
        key(op);
        first_item = true;
        out += bracket;
    }

    void close(char bracket)
    {
        if (depth > 0)
            depth--;
        if (pretty) {
            out += '\n';
            tabs(depth);
        }
        first_item = false;
        out += bracket;
    }

    // Applies one call and returns the result the writer should give.
    int apply(const Op &op)
    {
        switch (op.kind) {
        case kOpenObject: open(op, '{'); return 1;
        case kOpenArray: open(op, '['); return 1;
        case kCloseObject: close('}'); return 1;
        case kCloseArray: close(']'); return 1;
        case kNull: prefix(); key(op); out += "null"; return 1;
        case kBoolean: prefix(); key(op); out += op.bits ? "true" : "false"; return 1;
        case kDouble: case kDoubleShortest: {
            double d;
            std::memcpy(&d, &op.bits, sizeof d);
            if (!std::isfinite(d) && (strict || op.kind == kDoubleShortest))
                return 0; // refused whole
            prefix(); key(op); out += number(op); return 1;
        }
        case kInt32: case kUInt32: case kInt64: case kUInt64:
            prefix(); key(op); out += number(op); return 1;
        case kRadix: radix = int32_t(op.bits); return 1;
        case kStrict: strict = op.bits != 0; return 1;
        case kRaw:
            if (op.null_text)
                return 0;
            if (!string_open) {
                if (!first_item)
                    out += ',';
                if (pretty)
                    out += '\n';
                first_item = false;
                key(op);
            } else if (!held.empty()) {
                replace_held();
            }
            string_open = !op.finish;
            out += op.text;
            return 1;
        case kString:
        case kStringN:
            if (op.null_text && op.kind == kStringN)
                return 0;
            if (!string_open) {
                prefix();
                key(op);
            }
            escaped(op.null_text ? std::string() : op.text, op.finish);
            return 1;
        default: return 0;
        }
    }
};

// ---- The writer under test. ----

struct Sink {
    std::string accepted;     // what the callback took
    std::string offered;      // everything it was offered (unbuffered refusals)
    size_t take = SIZE_MAX;   // at most this many bytes per call
    uint64_t fail_at = 0;     // the call (1-based) that returns 0; 0 for none
    uint64_t calls = 0;
    bool buffered = false;
    const char *block = nullptr;    // the document's block, which holds its buffer
    const char *block_end = nullptr;
    bool failed = false;      // a flush was refused: the document is dead
    size_t failing_op = SIZE_MAX;
    size_t current_op = 0;
};

int64_t sink_callback(const char *data, size_t length, void *user_data)
{
    Sink &sink = *static_cast<Sink *>(user_data);
    if (sink.buffered && sink.failed)
        fuzz::fail("a buffered document called its callback after it failed");
    if (sink.buffered && length == 0)
        fuzz::fail("a buffered document offered 0 bytes");
    sink.offered.append(data, length);
    if (++sink.calls == sink.fail_at) {
        // Refusing a flush from the buffer kills a buffered document;
        // refusing a write that bypasses the buffer only makes it buffer
        // those bytes instead.
        if (sink.buffered && data >= sink.block && data < sink.block_end) {
            sink.failed = true;
            sink.failing_op = sink.current_op;
        }
        return 0;
    }
    size_t n = std::min(length, sink.take);
    sink.accepted.append(data, n);
    return int64_t(n);
}

void count_close(void *arg) { ++*static_cast<int *>(arg); }

int call(const Op &op, TEMDocument *doc)
{
    const char *key = op.has_key ? op.key.c_str() : nullptr;
    const char *text = op.null_text ? nullptr : op.text.c_str();
    double d;
    std::memcpy(&d, &op.bits, sizeof d);
    switch (op.kind) {
    case kOpenObject: return TEMOpenObject(key, doc);
    case kCloseObject: return TEMCloseObject(doc);
    case kOpenArray: return TEMOpenArray(key, doc);
    case kCloseArray: return TEMCloseArray(doc);
    case kNull: return TEMNull(key, doc);
    case kBoolean: return TEMBoolean(key, int(op.bits), doc);
    case kInt32: return TEMInt32(key, int32_t(uint32_t(op.bits)), doc);
    case kUInt32: return TEMUInt32(key, uint32_t(op.bits), doc);
    case kInt64: return TEMInt64(key, int64_t(op.bits), doc);
    case kUInt64: return TEMUInt64(key, op.bits, doc);
    case kDouble: return TEMDouble(key, d, doc);
    case kRaw: return TEMRawValue(key, text, op.finish, doc);
    case kString: return TEMString(key, text, op.finish, doc);
    case kStringN:
        return TEMStringN(key, text, op.null_text ? 0 : op.text.size(), op.finish, doc);
    case kRadix: return TEMSetRadix(int32_t(op.bits), doc);
    case kDoubleShortest: return TEMDoubleShortest(key, d, doc);
    case kStrict: return TEMSetStrict(int(op.bits), doc);
    default: return 0;
    }
}

struct Run {
    std::vector<int> results;
    uint64_t replaced;
    int closed;
};

Run replay(const std::vector<Op> &ops, bool pretty, size_t block_size, Sink &sink)
{
    sink.buffered = block_size > 80;
    TEMDocument *doc = _TEMOpenDocument(pretty, sink_callback, &sink, block_size);
    FUZZ_CHECK(doc != nullptr);
    // Flushes come from the buffer inside the block that the handle
    // addresses; writes that bypass the buffer never do.
    sink.block = reinterpret_cast<const char *>(doc);
    sink.block_end = sink.block + block_size;
    int hook_calls = 0;
    FUZZ_CHECK(TEMSetCloseHook(count_close, &hook_calls, doc) == 1);
    Run run;
    for (size_t i = 0; i < ops.size(); i++) {
        sink.current_op = i;
        run.results.push_back(call(ops[i], doc));
    }
    sink.current_op = ops.size();
    run.replaced = TEMReplacedBytes(doc);
    run.closed = TEMCloseDocument(doc);
    FUZZ_CHECK(hook_calls == 1);
    return run;
}

void check_same(const std::string &expected, const std::string &got, const char *what)
{
    if (expected == got)
        return;
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i])
        i++;
    size_t from = i > 40 ? i - 40 : 0;
    std::fprintf(stderr, "output differs (%s) at byte %zu\nexpected: %s\ngot:      %s\n", what, i,
                 expected.substr(from, 80).c_str(), got.substr(from, 80).c_str());
    fuzz::fail("writer output differs: %s", what);
}

// One strict JSON value, by the reference validator (no depth bound).
bool strict_json(const std::string &text)
{
    return reference::validate(text, UINT32_MAX, false).valid;
}

// The calls in a valid order for strict output: each value gets a key
// exactly when it is an object member, strings are finished before
// anything else, raw values and strict switches are left out, containers
// are closed by their own kind, and the document is one value.
std::vector<Op> in_valid_order(const std::vector<Op> &ops)
{
    std::vector<Op> out;
    auto make = [](Kind kind) {
        Op op;
        op.kind = kind;
        return op;
    };
    Op strict = make(kStrict);
    strict.bits = 1;
    out.push_back(strict);
    std::vector<bool> objects;
    bool string_open = false, done = false;
    auto finish_string = [&] {
        if (string_open) {
            out.push_back(make(kString));
            done = objects.empty();
        }
        string_open = false;
    };
    for (const Op &original : ops) {
        if (done)
            break;
        Op op = original;
        bool piece = op.kind == kString || op.kind == kStringN;
        if (!piece || !string_open)
            finish_string();
        if (done)
            break;
        if (op.kind == kRaw || op.kind == kStrict)
            continue;
        if (op.kind == kCloseObject || op.kind == kCloseArray) {
            if (objects.empty())
                continue;
            op.kind = objects.back() ? kCloseObject : kCloseArray;
            objects.pop_back();
            out.push_back(op);
            done = objects.empty();
            continue;
        }
        if (op.kind == kStringN)
            op.null_text = false; // a null text writes nothing, not even a piece
        if (op.kind == kRadix || (piece && string_open)) {
            out.push_back(op);
            if (piece) {
                string_open = !op.finish;
                done = objects.empty() && !string_open;
            }
            continue;
        }
        op.has_key = !objects.empty() && objects.back();
        out.push_back(op);
        if (op.kind == kOpenObject || op.kind == kOpenArray) {
            objects.push_back(op.kind == kOpenObject);
            continue;
        }
        if (piece)
            string_open = !op.finish;
        done = objects.empty() && !string_open;
    }
    finish_string();
    while (!objects.empty()) {
        out.push_back(make(objects.back() ? kCloseObject : kCloseArray));
        objects.pop_back();
    }
    return out;
}

// Strict output of the calls in a valid order is strict JSON, and its
// shortest doubles read back exactly.
void check_strict(const std::vector<Op> &ops, bool pretty)
{
    std::vector<Op> valid = in_valid_order(ops);
    bool has_value = false;
    for (const Op &op : valid) {
        double d;
        std::memcpy(&d, &op.bits, sizeof d);
        bool refused = (op.kind == kDouble || op.kind == kDoubleShortest) && !std::isfinite(d);
        has_value = has_value || (op.kind != kStrict && op.kind != kRadix && !refused);
    }
    Sink sink;
    replay(valid, pretty, 0, sink);
    if (has_value && !strict_json(sink.accepted)) {
        std::fprintf(stderr, "not JSON: %s\n", sink.accepted.substr(0, 2000).c_str());
        fuzz::fail("strict output is not JSON");
    }
    // Each shortest double alone: its text reads back to its bits.
    for (const Op &op : ops) {
        double d;
        std::memcpy(&d, &op.bits, sizeof d);
        if (op.kind != kDoubleShortest || !std::isfinite(d))
            continue;
        std::string text;
        TEMDocument *doc = _TEMOpenDocument(0, [](const char *data, size_t length, void *out) {
            static_cast<std::string *>(out)->append(data, length);
            return int64_t(length);
        }, &text, 0);
        FUZZ_CHECK(TEMDoubleShortest(nullptr, d, doc) == 1);
        TEMCloseDocument(doc);
        double back = std::strtod(text.c_str(), nullptr);
        FUZZ_CHECK(std::memcmp(&back, &d, sizeof d) == 0 && strict_json(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    uint8_t mode = in.byte();
    bool pretty = mode & 1;
    size_t take = 1 + ((mode >> 1) & 7);
    size_t block_size = 81 + in.byte() * 3;
    uint64_t fail_at = 1 + in.byte() % 24;
    std::vector<Op> ops = parse_ops(in);

    // Reference: unbuffered, every byte taken, checked against the model.
    Sink reference;
    Run expected = replay(ops, pretty, 0, reference);
    FUZZ_CHECK(expected.closed == 1 && reference.offered == reference.accepted);
    bool matched = false;
    for (bool lead_escaped : {false, true}) {
        Model model{pretty, lead_escaped};
        std::vector<int> results;
        for (const Op &op : ops)
            results.push_back(model.apply(op));
        if (model.out == reference.accepted) {
            FUZZ_CHECK(results == expected.results);
            FUZZ_CHECK(model.replaced == expected.replaced);
            matched = true;
            break;
        }
        if (lead_escaped)
            check_same(model.out, reference.accepted, "against the model");
    }
    FUZZ_CHECK(matched);

    // The same bytes and results through buffers, whole and partial takes.
    for (size_t blocks : {size_t(81), block_size, size_t(4096)}) {
        for (size_t per_call : {SIZE_MAX, take}) {
            Sink sink;
            sink.take = per_call;
            Run run = replay(ops, pretty, blocks, sink);
            check_same(reference.accepted, sink.accepted, "buffered");
            FUZZ_CHECK(run.results == expected.results && run.closed == 1);
            FUZZ_CHECK(run.replaced == expected.replaced);
        }
    }

    // A buffered callback that fails: a prefix, then nothing but refusals
    // (unless the refused call bypassed the buffer: then nothing is lost).
    {
        Sink sink;
        sink.fail_at = fail_at;
        Run run = replay(ops, pretty, block_size, sink);
        FUZZ_CHECK(reference.accepted.compare(0, sink.accepted.size(), sink.accepted) == 0);
        if (!sink.failed)
            check_same(reference.accepted, sink.accepted, "after a refused bypass");
        FUZZ_CHECK(run.closed == (sink.failed ? 0 : 1));
        for (size_t i = 0; i < ops.size(); i++) {
            if (i < sink.failing_op)
                FUZZ_CHECK(run.results[i] == expected.results[i]);
            else if (i > sink.failing_op)
                FUZZ_CHECK(run.results[i] == (ops[i].kind == kRadix || ops[i].kind == kStrict ? 1 : 0));
        }
    }

    // An unbuffered callback that refuses one call and takes parts of
    // others: the document offers the same bytes all the same.
    {
        Sink sink;
        sink.fail_at = fail_at;
        sink.take = take;
        Run run = replay(ops, pretty, 0, sink);
        check_same(reference.accepted, sink.offered, "offered unbuffered");
        FUZZ_CHECK(run.closed == 1);
    }

    // The ready-made file callback writes the same bytes into a stream.
    {
        char *written = nullptr;
        size_t length = 0;
        FILE *file = open_memstream(&written, &length);
        FUZZ_CHECK(file != nullptr);
        TEMDocument *doc = _TEMOpenDocument(pretty, TEMFileCallback, file, block_size);
        FUZZ_CHECK(doc != nullptr);
        for (size_t i = 0; i < ops.size(); i++)
            FUZZ_CHECK(call(ops[i], doc) == expected.results[i]);
        FUZZ_CHECK(TEMCloseDocument(doc) == 1);
        std::fclose(file);
        check_same(reference.accepted, std::string(written, length), "through a FILE");
        std::free(written);
    }

    check_strict(ops, pretty);
    return 0;
}
