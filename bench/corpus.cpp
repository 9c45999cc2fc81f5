// Corpus loading and the reference parser: recursive descent over strict
// JSON, decoding escapes only to count the bytes they stand for.

#include "corpus.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace {

// Computes the reference counts for a JSON text and hands out corpus texts by name.
// reference_stats builds a Parser and calls run once. From there value recurses into each child
// and adds to stats_, while the helpers move one shared cursor, p_, forward. That cursor is a bare
// pointer into the caller's string, so the string must outlive the parser. A syntax error leaves
// as std::runtime_error, so no partial Stats is returned.
class Parser {
public:
    explicit Parser(const std::string &text) : p_(text.c_str()) {}

    Stats run()
    {
        space();
        // The root starts at level 0, so its direct children arrive at level 1, the level
        // root_children counts.
        value(0, false);
        space();
        if (*p_ != 0)
            throw std::runtime_error("text after the document");
        return stats_;
    }

private:
    void space()
    {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')
            p_++;
    }

    void expect(char c)
    {
        if (*p_ != c)
            throw std::runtime_error(std::string("expected ") + c);
        p_++;
    }

    // Takes a pointer and leaves the cursor alone, so string() can look ahead at a second escape
    // before consuming it. The terminating NUL is not a hex digit, so a cut-off escape throws
    // before anything past the end is read.
    static unsigned hex4(const char *p)
    {
        unsigned v = 0;
        for (int i = 0; i < 4; i++) {
            char c = p[i];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= unsigned(c - 'A' + 10);
            else
                throw std::runtime_error("bad \\u escape");
        }
        return v;
    }

    // Returns the decoded length of the string at the cursor.
    uint64_t string()
    {
        expect('"');
        uint64_t n = 0;
        for (;;) {
            char c = *p_++;
            if (c == '"')
                return n;
            if (c == 0)
                throw std::runtime_error("unterminated string");
            if (c != '\\') {
                // Raw bytes count one each, so a multi-byte UTF-8 character adds its full encoded
                // length.
                n++;
                continue;
            }
            char e = *p_++;
            if (e != 'u') {
                n++;
                continue;
            }
            unsigned u = hex4(p_);
            p_ += 4;
            if (u >= 0xD800 && u < 0xDC00 && p_[0] == '\\' && p_[1] == 'u' &&
                hex4(p_ + 2) >= 0xDC00 && hex4(p_ + 2) < 0xE000) {
                p_ += 6;
                n += 4;
            } else if (u >= 0xD800 && u < 0xE000) {
                // a lone surrogate half produces nothing
            } else {
                n += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
            }
        }
    }

    void value(int level, bool member)
    {
        stats_.values++;
        stats_.members += member;
        if (level == 1)
            stats_.root_children++;
        char c = *p_;
        if (c == '{' || c == '[') {
            stats_.containers++;
            p_++;
            space();
            char close = c == '{' ? '}' : ']';
            // An empty container has to be caught before the loop, which demands a child on each
            // turn. That is also why a comma right before the closing bracket throws.
            if (*p_ == close) {
                p_++;
                return;
            }
            for (;;) {
                if (c == '{') {
                    stats_.name_bytes += string();
                    space();
                    expect(':');
                    space();
                }
                value(level + 1, c == '{');
                space();
                if (*p_ == ',') {
                    p_++;
                    space();
                    continue;
                }
                // Only the bracket matching the opener is accepted here, so [1} throws.
                expect(close);
                return;
            }
        }
        if (c == '"') {
            stats_.strings++;
            stats_.string_bytes += string();
        } else if (c == 't' || c == 'f' || c == 'n') {
            const char *word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            for (const char *w = word; *w; w++)
                expect(*w);
            stats_.literals++;
        } else {
            char *end;
            // strtod leaves end at the first character it did not use. If end has not moved, there
            // was no number and the character cannot start a value.
            double d = std::strtod(p_, &end);
            if (end == p_)
                throw std::runtime_error("bad value");
            p_ = end;
            stats_.numbers++;
            // Floating-point sums depend on the order of addition, and Stats compares this one
            // exactly, so values are added as they are met.
            stats_.number_sum += d;
        }
    }

    const char *p_;
    Stats stats_;
};

} // namespace

std::string describe(const Stats &s)
{
    char buf[512];
    // Seventeen significant digits tell any two different doubles apart, so sums that differ only
    // in the last bit still print differently.
    std::snprintf(buf, sizeof buf,
                  "values %llu containers %llu members %llu names %llu strings %llu "
                  "string bytes %llu numbers %llu sum %.17g literals %llu root children %llu",
                  (unsigned long long)s.values, (unsigned long long)s.containers,
                  (unsigned long long)s.members, (unsigned long long)s.name_bytes,
                  (unsigned long long)s.strings, (unsigned long long)s.string_bytes,
                  (unsigned long long)s.numbers, s.number_sum, (unsigned long long)s.literals,
                  (unsigned long long)s.root_children);
    return buf;
}

const std::vector<std::string> &corpus_names()
{
    static const std::vector<std::string> names = {"canada", "citm_catalog", "twitter"};
    return names;
}

const std::string &corpus_text(const std::string &name)
{
    // References into a std::map stay valid as entries are added, so texts returned earlier
    // survive later loads. A failed read throws before anything is stored, so the next call tries
    // the file again.
    static std::map<std::string, std::string> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    std::string path = std::string(TARN_BENCH_DATA) + "/" + name + ".json";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return loaded.emplace(name, text.str()).first->second;
}

Stats reference_stats(const std::string &text) { return Parser(text).run(); }

} // namespace bench
