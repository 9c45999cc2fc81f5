// Random documents, written compact and pretty through several block
// sizes, parsed back by Python's json module (check_json.py) and compared
// with what the test asked the writer to write. Strings are valid UTF-8
// without 0x0B and the radix stays 10, so the output must be plain JSON;
// strict documents have any bytes in their strings, cut anywhere, 0x0B
// included, and radix 16, and must be plain JSON all the same.
#include <gtest/gtest.h>

#include <tarnemit.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Only hex digits come out, so spaces, newlines or NULs in a key or string cannot break the line
// format of the description. The loop variable is unsigned because a plain char of 0x80 or more
// may be negative and would index outside the table. Byte 0xE2 gives "e2".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Writes one random document to `doc` and its description to `expected`.
class RandomDocument {
public:
    // The seed fixes all later choices, so one seed gives the same document for every layout and
    // block size the test tries. The document is borrowed: the test opens it and closes it.
    RandomDocument(uint32_t seed, TEMDocument *doc, bool strict)
        : random_(seed), doc_(doc), strict_(strict)
    {
    }

    void write()
    {
        if (strict_) {
            TEMSetStrict(1, doc_);
            TEMSetRadix(16, doc_);
        }
        int values = 1 + static_cast<int>(random_() % 3);
        for (int i = 0; i < values; ++i)
            value(nullptr, 0);
    }
    const std::string &expected() const { return expected_; }

private:
    // Structure, contents and cutting points all draw from this one generator, so adding or
    // removing a draw changes the rest of the document for a given seed.
    std::mt19937_64 random_;
    TEMDocument *doc_;
    bool strict_;
    // One line per event in writing order: a value with its kind, key and contents, or a lone
    // closing bracket.
    std::string expected_;

    // Any bytes, with whole and broken UTF-8 sequences among them.
    std::string raw_bytes(std::size_t longest)
    {
        static const char *const samples[] = {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9",
                                              "\xED\xA0\x80", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                                              "\xC0\xAF", "\x0B", "\xFF", "\x80"};
        std::string out;
        // The limit counts items, not bytes: 20 items of up to four bytes can reach 80 bytes. A
        // count of 0 gives the empty string.
        std::size_t count = random_() % (longest + 1);
        for (std::size_t i = 0; i < count; ++i) {
            switch (random_() % 3) {
            case 0: out += samples[random_() % 10]; break;
            case 1: out += static_cast<char>(random_() % 256); break;
            default: append_character(out); break;
            }
        }
        return out;
    }

    // A code point of any UTF-8 length, with the characters JSON must
    // escape among them (but not 0x0B, written as the non-JSON "\v").
    void append_character(std::string &text)
    {
        uint32_t c;
        // The cases cover 0 to 0x1F, four single characters, 0x80 to 0x7FF, 0x800 to 0xFFFF,
        // 0x10000 to 0x10FFFF and 0x20 to 0x7E. NUL can come out of the first.
        switch (random_() % 6) {
        case 0: c = static_cast<uint32_t>(random_() % 0x20); break;
        case 1: c = "\"\\/\x7f"[random_() % 4]; break;
        case 2: c = 0x80 + static_cast<uint32_t>(random_() % 0x780); break;
        case 3: c = 0x800 + static_cast<uint32_t>(random_() % 0xF800); break;
        case 4: c = 0x10000 + static_cast<uint32_t>(random_() % 0x100000); break;
        default: c = 0x20 + static_cast<uint32_t>(random_() % 0x5F); break;
        }
        // Surrogates fall inside the range of case 3 but have no valid UTF-8 form. They are
        // replaced rather than drawn again, so a character costs two draws whatever it is.
        if (c == 0x0B || (c >= 0xD800 && c <= 0xDFFF))
            c = 'x';
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example 0x20AC becomes E2 (0xE0 | 2), 82 (0x80 | 2) and AC (0x80 | 0x2C).
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Characters, each ending at one of the returned offsets.
    std::string text(std::size_t longest, std::vector<std::size_t> *boundaries = nullptr)
    {
        std::string out;
        std::size_t count = random_() % (longest + 1);
        for (std::size_t i = 0; i < count; ++i) {
            // The filler goes in before the character and gets no boundary of its own. Each
            // character adds at least one byte, so the offsets rise strictly and the last one
            // equals the size of the text.
            if (random_() % 3 == 0)
                out += "plain ascii text ";
            append_character(out);
            if (boundaries != nullptr)
                boundaries->push_back(out.size());
        }
        return out;
    }

    void note(const char *kind, const char *key, const std::string &rest = "")
    {
        expected_ += kind;
        // A missing key is "-" and an empty key is a bare "k", so the two stay distinct. Kind "i",
        // key "ab" and rest "5" give the line "i k6162 5".
        expected_ += key == nullptr ? " -" : " k" + hex(key);
        if (!rest.empty())
            expected_ += " " + rest;
        expected_ += '\n';
    }

    void string_value(const char *key)
    {
        if (strict_) {
            // Cut anywhere: the writer completes characters across pieces.
            std::string s = raw_bytes(20);
            note("S", key, hex(s));
            std::size_t start = 0;
            // A piece may be empty, and then `start` stays 0 and the next call passes the real key
            // again. The key is noted once, so the writer has to ignore whatever key comes with a
            // later piece.
            while (random_() % 3 != 0 && start < s.size()) {
                std::size_t length = random_() % (s.size() - start + 1);
                TEMStringN(start == 0 ? key : "ignored", s.data() + start, length, 0, doc_);
                start += length;
            }
            // This call ends the string, even when the loop has used up all the bytes and the last
            // piece is empty.
            TEMStringN(start == 0 ? key : "ignored", s.data() + start, s.size() - start, 1, doc_);
            return;
        }
        std::vector<std::size_t> boundaries;
        std::string s = text(20, &boundaries);
        note("s", key, hex(s));
        // Sometimes in pieces, split between characters.
        std::size_t start = 0;
        for (std::size_t end : boundaries) {
            // Skipping the final boundary leaves at least one byte for the closing call below,
            // unless the whole text is empty.
            if (random_() % 4 == 0 && end != s.size()) {
                TEMStringN(start == 0 ? key : "ignored", s.data() + start, end - start, 0, doc_);
                start = end;
            }
        }
        TEMStringN(start == 0 ? key : "ignored", s.data() + start, s.size() - start, 1, doc_);
    }

    void number_value(const char *key)
    {
        switch (random_() % 5) {
        case 0: {
            auto v = static_cast<int32_t>(random_());
            TEMInt32(key, v, doc_);
            note("i", key, std::to_string(v));
            break;
        }
        case 1: {
            auto v = static_cast<uint32_t>(random_());
            TEMUInt32(key, v, doc_);
            note("i", key, std::to_string(v));
            break;
        }
        case 2: {
            // The random shift spreads the values over all magnitudes. Without it nearly all would
            // have close to 64 significant bits.
            auto v = static_cast<int64_t>(random_() >> (random_() % 64));
            v = random_() % 2 ? v : -v;
            TEMInt64(key, v, doc_);
            note("i", key, std::to_string(v));
            break;
        }
        case 3: {
            uint64_t v = random_() >> (random_() % 64);
            TEMUInt64(key, v, doc_);
            note("i", key, std::to_string(v));
            break;
        }
        default: {
            double v;
            // Random bits reach the whole range of doubles, infinities and NaNs included, hence
            // the repeat. About half the draws become multiples of 1/1024 between -976.5625 and
            // 976.5625, which a double holds exactly.
            do {
                uint64_t bits = random_();
                std::memcpy(&v, &bits, sizeof v);
                if (random_() % 2)
                    v = static_cast<double>(static_cast<int64_t>(random_() % 2000001) - 1000000) / 1024;
            } while (!std::isfinite(v));
            if (strict_) {
                // Refused whole: no separator, no key.
                EXPECT_EQ(TEMDouble(key, random_() % 2 ? INFINITY : NAN, doc_), 0);
                EXPECT_EQ(TEMDoubleShortest(key, -INFINITY, doc_), 0);
            }
            bool shortest = random_() % 2 != 0;
            shortest ? TEMDoubleShortest(key, v, doc_) : TEMDouble(key, v, doc_);
            char hexfloat[64];
            // "%a" gives the exact value in hexadecimal, such as 0x1p-1 for 0.5, so the
            // description adds no decimal rounding of its own.
            std::snprintf(hexfloat, sizeof hexfloat, "%a", v);
            note(shortest ? "D" : "d", key, hexfloat);
            break;
        }
        }
    }

    void raw_value(const char *key)
    {
        // Joined, the rows read [1,{"a":true},"x"], then -12e3, then {}. No piece needs to be JSON
        // by itself, and empty pieces are covered too.
        static const char *const pieces[][3] = {
            {"[1,", "{\"a\":true}", ",\"x\"]"}, {"-12", "e3", ""}, {"{}", "", ""}};
        const auto &raw = pieces[random_() % 3];
        TEMRawValue(key, raw[0], 0, doc_);
        TEMRawValue("ignored", raw[1], 0, doc_);
        TEMRawValue(nullptr, raw[2], 1, doc_);
        note("r", key, hex(std::string(raw[0]) + raw[1] + raw[2]));
    }

    void value(const char *key, int depth)
    {
        unsigned kind = static_cast<unsigned>(random_() % 8);
        // A top-level value is a container, so each document has some structure.
        if (depth == 0)
            kind = static_cast<unsigned>(random_() % 2);
        // Containers turn into strings from depth 5 on, which bounds the recursion at five nested
        // containers.
        if (depth >= 5 && kind < 2)
            kind = 2;
        switch (kind) {
        case 0:
        case 1: {
            bool object = kind == 0;
            note(object ? "{" : "[", key);
            object ? TEMOpenObject(key, doc_) : TEMOpenArray(key, doc_);
            int children = static_cast<int>(random_() % 7);
            for (int i = 0; i < children; ++i) {
                // The name is drawn for array elements too and then dropped. As a C string it ends
                // at its first NUL, for the writer and for the description alike. Names may be
                // empty or repeat within an object.
                std::string name = text(6);
                value(object ? name.c_str() : nullptr, depth + 1);
            }
            object ? TEMCloseObject(doc_) : TEMCloseArray(doc_);
            expected_ += object ? "}\n" : "]\n";
            break;
        }
        case 2: string_value(key); break;
        case 3: number_value(key); break;
        case 4: note("t", key); TEMBoolean(key, 1, doc_); break;
        case 5: note("f", key); TEMBoolean(key, 0, doc_); break;
        case 6: note("n", key); TEMNull(key, doc_); break;
        default: raw_value(key); break;
        }
    }
};

TEST(JsonRoundTrip, PythonParsesWhatWasWritten)
{
    fs::path dir = fs::temp_directory_path() / ("tarnemit-json-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string command = std::string("\"") + TARNEMIT_PYTHON + "\" \"" TARN_SOURCE_DIR
                          "/tarnemit/tests/check_json.py\"";
    int files = 0;
    // Twelve seeds, two layouts and three block sizes make 72 pairs of files, all checked by a
    // single Python run.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        for (int pretty : {0, 1}) {
            for (std::size_t block_size : {0, 81, 4096}) {
                std::string name = std::to_string(files++);
                fs::path output = dir / (name + ".json");
                fs::path expected = dir / (name + ".txt");
                std::FILE *file = std::fopen(output.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                TEMDocument *doc = _TEMOpenDocument(pretty, TEMFileCallback, file, block_size);
                // Seeds 9 to 12 give the strict documents.
                RandomDocument document(seed, doc, seed > 8);
                document.write();
                // Closing hands the buffered rest to the callback, so it must come before fclose.
                ASSERT_EQ(TEMCloseDocument(doc), 1);
                std::fclose(file);
                file = std::fopen(expected.c_str(), "wb");
                ASSERT_NE(file, nullptr);
                std::fwrite(document.expected().data(), 1, document.expected().size(), file);
                std::fclose(file);
                command += " '" + output.string() + "' '" + expected.string() + "'";
            }
        }
    }
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    // After a failure the files stay on disk, and the printed command can be run on them again.
    if (status == 0)
        fs::remove_all(dir);
}

} // namespace
