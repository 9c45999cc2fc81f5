// fuzz_roundtrip: builds a well-formed document from the input (nested
// objects and arrays, keys, strings of any bytes in one or more pieces,
// integers of every width, finite doubles, literals), writes it with the
// writer, reads the text back with the reader and checks that every value
// comes back: the same types and names in the same order, integers as
// magnitude and sign, doubles as strtod reads the "%e" text or, written
// shortest, exactly as they were (their texts too read back to the very
// bits), other number texts byte for byte, strings byte for byte except where the writer's forms
// differ on purpose (0x0B is written \v and reads back as "v"; a lead
// byte that ends a piece is written \u00XX and reads back as that code
// point), and a balance of 0.

#include "fuzz_support.h"

#include <tarnemit.h>
#include <tarnscan.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 40;
constexpr uint32_t kStackReserve = 64;
constexpr uint64_t kNameLimit = 64;

// One value as the reader should report it.
struct Expected {
    char type;              // the entry's type character
    std::string name;
    std::string text;       // string value, or number text
    uint64_t magnitude = 0;
    bool negative = false;
    int reading = 0;        // numbers: 0 text, 1 integer, 2 double
    double value = 0;
    bool shortest = false;  // a shortest double: its text reads back to value
};

// The bytes the reader decodes from what the writer makes of one piece.
std::string read_back(const std::string &piece)
{
    std::string out;
    size_t n = piece.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(piece[i]);
        if (b == 0x0B) {
            out += 'v';
        } else if (i + 1 == n && b >= 0xC2 && b <= 0xF4) {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        } else {
            out += char(b);
        }
    }
    return out;
}

int64_t keep_output(const char *data, size_t length, void *text)
{
    static_cast<std::string *>(text)->append(data, length);
    return int64_t(length);
}

class Builder {
public:
    Builder(fuzz::Input &in, TEMDocument *out) : in_(in), out_(out) {}

    std::vector<Expected> build()
    {
        for (int n = 1 + in_.byte() % 3; n > 0 && in_.remaining() > 0; n--)
            value(nullptr, 1);
        return std::move(expected_);
    }

private:
    std::string take(size_t max, bool keep_nul)
    {
        size_t n;
        const uint8_t *p = in_.bytes(in_.byte() % (max + 1), &n);
        std::string s(reinterpret_cast<const char *>(p), n);
        if (!keep_nul)
            s.resize(std::strlen(s.c_str()));
        return s;
    }

    void value(const std::string *key, int depth)
    {
        Expected e;
        const char *k = key ? key->c_str() : nullptr;
        if (key)
            e.name = read_back(*key);
        uint8_t b = in_.byte();
        unsigned kind = b % 10;
        if (depth >= kMaxDepth && kind < 2)
            kind = 9;
        switch (kind) {
        case 0:
        case 1: {
            bool object = kind == 0;
            e.type = object ? 'O' : 'A';
            expected_.push_back(e);
            FUZZ_CHECK((object ? TEMOpenObject(k, out_) : TEMOpenArray(k, out_)) == 1);
            for (int n = in_.byte() % 6; n > 0 && in_.remaining() > 0; n--) {
                std::string name = take(12, false);
                value(object ? &name : nullptr, depth + 1);
            }
            FUZZ_CHECK((object ? TEMCloseObject(out_) : TEMCloseArray(out_)) == 1);
            expected_.push_back({'}', "", "", 0, false, 0, 0});
            return;
        }
        case 2: {
            e.type = 'S';
            int pieces = 1 + (b >> 4) % 3;
            for (int i = 1; i <= pieces; i++) {
                std::string piece = take(40, true);
                e.text += read_back(piece);
                FUZZ_CHECK(TEMStringN(k, piece.data(), piece.size(), i == pieces, out_) == 1);
            }
            break;
        }
        case 3: case 4: case 5: case 6: case 7:
            number(kind, b, k, e);
            break;
        case 8:
            e.type = b & 0x10 ? 'T' : 'F';
            FUZZ_CHECK(TEMBoolean(k, b & 0x10, out_) == 1);
            break;
        default:
            e.type = '0';
            FUZZ_CHECK(TEMNull(k, out_) == 1);
            break;
        }
        expected_.push_back(e);
    }

    void number(unsigned kind, uint8_t b, const char *k, Expected &e)
    {
        e.type = 'N';
        e.reading = (b >> 4) % 3;
        uint64_t bits = in_.u64();
        char text[64];
        switch (kind) {
        case 3: {
            int32_t v = int32_t(uint32_t(bits));
            FUZZ_CHECK(TEMInt32(k, v, out_) == 1);
            std::snprintf(text, sizeof text, "%d", v);
            e.negative = v < 0;
            e.magnitude = v < 0 ? 0 - uint64_t(int64_t(v)) : uint64_t(v);
            break;
        }
        case 4:
            FUZZ_CHECK(TEMUInt32(k, uint32_t(bits), out_) == 1);
            std::snprintf(text, sizeof text, "%u", uint32_t(bits));
            e.magnitude = uint32_t(bits);
            break;
        case 5: {
            int64_t v = int64_t(bits);
            FUZZ_CHECK(TEMInt64(k, v, out_) == 1);
            std::snprintf(text, sizeof text, "%lld", (long long)v);
            e.negative = v < 0;
            e.magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
            break;
        }
        case 6:
            FUZZ_CHECK(TEMUInt64(k, bits, out_) == 1);
            std::snprintf(text, sizeof text, "%llu", (unsigned long long)bits);
            e.magnitude = bits;
            break;
        default: {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d))
                d = double(int32_t(bits));
            e.negative = std::signbit(d);
            if (e.reading == 1)
                e.reading = 2;
            if (b & 0x40) {
                FUZZ_CHECK(TEMDoubleShortest(k, d, out_) == 1);
                e.shortest = true;
                e.value = std::fabs(d);
                return;
            }
            FUZZ_CHECK(TEMDouble(k, d, out_) == 1);
            std::snprintf(text, sizeof text, "%e", d);
            break;
        }
        }
        e.text = text + e.negative;     // the reader hands out the text after a "-"
        e.value = std::strtod(e.text.c_str(), nullptr);
    }

    fuzz::Input &in_;
    TEMDocument *out_;
    std::vector<Expected> expected_;
};

class Checker {
public:
    Checker(TSCDocument *doc, const std::vector<Expected> &expected, const std::string &text)
        : doc_(doc), expected_(expected), text_(text)
    {
    }

    void run()
    {
        walk(nullptr);
        if (next_ != expected_.size())
            mismatch("the reader ended early");
        if (doc_->balance != 0)
            mismatch("balance is not 0");
    }

private:
    [[noreturn]] void mismatch(const char *what)
    {
        std::fprintf(stderr, "value %zu of %zu; written text:\n%.2000s\n", next_, expected_.size(),
                     text_.c_str());
        fuzz::fail("round trip: %s", what);
    }

    void walk(const char *parent)
    {
        while (const char *entry = TSCNext(parent, kNameLimit, doc_)) {
            if (next_ >= expected_.size())
                mismatch("the reader reports more values than were written");
            const Expected &e = expected_[next_++];
            if (entry[0] != e.type || e.name != entry + 1)
                mismatch("type or name differs");
            if (e.type == 'O' || e.type == 'A') {
                walk(entry);
                if (next_ >= expected_.size() || expected_[next_++].type != '}')
                    mismatch("a container ends at another place");
                continue;
            }
            read(e);
        }
    }

    void read(const Expected &e)
    {
        switch (e.type) {
        case 'S': {
            std::string value;
            int complete = 0;
            while (!complete) {
                uint64_t length = 0;
                const char *piece = TSCStringEx(&complete, &length, doc_);
                if (!piece)
                    mismatch("no string piece");
                value.append(piece, length);
            }
            if (value != e.text)
                mismatch("string differs");
            return;
        }
        case 'N':
            if (e.reading == 0) {
                uint64_t length = 0;
                const char *text = TSCNumberText(&length, doc_);
                if (!text)
                    mismatch("no number text");
                std::string got(text, length);
                double back = std::strtod(got.c_str(), nullptr);
                if (e.shortest ? std::memcmp(&back, &e.value, sizeof back) != 0 : got != e.text)
                    mismatch("number text differs");
            } else if (e.reading == 1) {
                if (TSCUInt64(doc_) != e.magnitude)
                    mismatch("integer differs");
            } else {
                double d = TSCDouble(doc_);
                if (std::memcmp(&d, &e.value, sizeof d) != 0)
                    mismatch("double differs");
            }
            if ((TSCNegative(doc_) != 0) != e.negative)
                mismatch("sign differs");
            return;
        case 'T':
        case 'F':
            if (TSCBoolean(doc_) != (e.type == 'T'))
                mismatch("boolean differs");
            return;
        default:
            if (TSCBoolean(doc_) != 0)
                mismatch("null does not read as 0");
            return;
        }
    }

    TSCDocument *doc_;
    const std::vector<Expected> &expected_;
    const std::string &text_;
    size_t next_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    uint8_t mode = in.byte();
    static const size_t writer_blocks[] = {0, 81, 200, 4096};
    // Reader blocks with room for the deepest stack of kept names.
    static const uint64_t reader_blocks[] = {2048, 3072, 65536, 1 << 20};

    std::string text;
    TEMDocument *out = _TEMOpenDocument(mode & 1, keep_output, &text, writer_blocks[(mode >> 1) & 3]);
    FUZZ_CHECK(out != nullptr);
    std::vector<Expected> expected = Builder(in, out).build();
    FUZZ_CHECK(TEMCloseDocument(out) == 1);

    TSCSpan span{text.data(), text.size()};
    TSCDocument *doc = _TSCOpenDocument(TSCSpanCallback, &span, nullptr,
                                        reader_blocks[(mode >> 3) & 3], kStackReserve);
    FUZZ_CHECK(doc != nullptr);
    Checker(doc, expected, text).run();
    FUZZ_CHECK(TSCCloseDocument(doc) == 1);
    return 0;
}
