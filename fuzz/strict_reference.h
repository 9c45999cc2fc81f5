// A small strict JSON (RFC 8259) validator by recursive descent, written
// apart from the checker to judge it: it gives the verdict, the offset of
// the first byte at which the text stops being the start of any valid text
// (its length when it ends too soon), and the counts of lone surrogate
// escapes and of \u0000 escapes in member names.
#ifndef TARN_FUZZ_STRICT_REFERENCE_H
#define TARN_FUZZ_STRICT_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reference {

// Walks the text with one forward-only position and gathers the outcome in a single Verdict, which
// run() returns. value() picks a parser by the first byte, and arrays and objects call it again
// with depth plus one. A parser that fails records the position and returns false, and its callers
// pass that false up untouched, so the first failure fixes the offset. The counts grow as strings
// are read, so an invalid verdict holds only what was counted before the failure. A Validator
// serves one run, since nothing resets its position or counts.
struct Verdict {
    bool valid = true;
    size_t offset = 0;
    uint64_t lone_surrogates = 0;
    uint64_t name_nuls = 0;
};

class Validator {
public:
    // max_depth is how many containers may be open at once; 0 admits only scalars. It also bounds
    // the recursion. The text is viewed, not copied, and must outlive the run.
    Validator(std::string_view text, uint32_t max_depth) : t_(text), max_depth_(max_depth) {}

    // One value, or with `lines` values each separated from the next by white space.
    Verdict run(bool lines)
    {
        if (lines) {
            for (;;) {
                space();
                // With lines, a text that is empty or all white space is valid; without it,
                // value() below reports the same text as ending too soon.
                if (at_end())
                    break;
                if (!value(0))
                    return v_;
                if (at_end())
                    break;
                // Values may not touch: {}{} fails at offset 2, the second opening brace.
                if (!is_space(t_[pos_]))
                    return fail(pos_);
            }
            return v_;
        }
        space();
        if (!value(0))
            return v_;
        space();
        if (!at_end())
            return fail(pos_);
        return v_;
    }

private:
    std::string_view t_;
    uint32_t max_depth_;
    size_t pos_ = 0;
    Verdict v_;

    bool at_end() const { return pos_ >= t_.size(); }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    // Needs a byte at pos_, so callers test at_end() first. Unsigned, so that comparisons with
    // 0x80 and above work.
    uint8_t byte() const { return static_cast<uint8_t>(t_[pos_]); }

    Verdict fail(size_t at)
    {
        v_.valid = false;
        v_.offset = at;
        return v_;
    }
    // Returns false so that a parser can record the failure and leave in one statement.
    bool error(size_t at)
    {
        fail(at);
        return false;
    }
    // The byte at pos_ must be `c`.
    bool expect(char c)
    {
        if (at_end())
            return error(t_.size());
        if (t_[pos_] != c)
            return error(pos_);
        ++pos_;
        return true;
    }

    void space()
    {
        while (!at_end() && is_space(t_[pos_]))
            ++pos_;
    }

    bool value(uint32_t depth)
    {
        if (at_end())
            return error(pos_);
        switch (t_[pos_]) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string(false);
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        // A byte that starts no value also lands here, and digits() reports it at its own offset.
        default: return number();
        }
    }

    bool word(std::string_view w)
    {
        // Both nulx and nul fail at offset 3: the first at the wrong byte, the second at the
        // text's length.
        for (char c : w)
            if (!expect(c))
                return false;
        return true;
    }

    bool digits()
    {
        if (at_end())
            return error(pos_);
        if (!is_digit(t_[pos_]))
            return error(pos_);
        while (!at_end() && is_digit(t_[pos_]))
            ++pos_;
        return true;
    }

    bool number()
    {
        // Read without an end test because value() has already found a byte here.
        if (t_[pos_] == '-')
            ++pos_;
        if (at_end())
            return error(pos_);
        // Nothing more is taken after a leading 0, so 01 returns true here and run() then fails at
        // offset 1.
        if (t_[pos_] == '0')
            ++pos_;
        else if (!digits())
            return false;
        if (!at_end() && t_[pos_] == '.') {
            ++pos_;
            if (!digits())
                return false;
        }
        if (!at_end() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
            ++pos_;
            if (!at_end() && (t_[pos_] == '+' || t_[pos_] == '-'))
                ++pos_;
            if (!digits())
                return false;
        }
        return true;
    }

    bool array(uint32_t depth)
    {
        // The bracket that would exceed the limit is the failing byte: with max_depth 1, [[ fails
        // at offset 1. An empty container counts as well.
        if (depth == max_depth_)
            return error(pos_);
        ++pos_;
        space();
        if (!at_end() && t_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            space();
            // After a comma a value is required, so [1,] fails at offset 3, the closing bracket.
            if (!value(depth + 1))
                return false;
            space();
            if (at_end())
                return error(pos_);
            if (t_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (!expect(','))
                return false;
        }
    }

    bool object(uint32_t depth)
    {
        if (depth == max_depth_)
            return error(pos_);
        ++pos_;
        space();
        if (!at_end() && t_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            space();
            // Reached for the first member and after each comma, so {"a":1,} fails at offset 7,
            // the closing brace.
            if (at_end() || t_[pos_] != '"')
                return error(pos_);
            if (!string(true))
                return false;
            space();
            if (!expect(':'))
                return false;
            space();
            if (!value(depth + 1))
                return false;
            space();
            if (at_end())
                return error(pos_);
            if (t_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (!expect(','))
                return false;
        }
    }

    // Four hex digits after "\u"; the code unit through `unit`.
    bool hex4(uint32_t &unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return error(pos_);
            const char c = t_[pos_];
            uint32_t d;
            if (c >= '0' && c <= '9') d = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
            else return error(pos_);
            // Each digit shifts the earlier ones up by four bits: 00e9 ends as 0xE9.
            unit = unit << 4 | d;
            ++pos_;
        }
        return true;
    }

    // One UTF-8 character of two to four bytes, its lead at pos_.
    bool utf8()
    {
        const uint8_t lead = byte();
        int more;
        uint8_t low = 0x80, high = 0xBF;   // range of the second byte
        // 0xE0, 0xED, 0xF0 and 0xF4 narrow the second byte, and 0xE0 and 0xED must be told apart
        // before the general E1 to EF test, which would otherwise take 0xED with the full range.
        if (lead >= 0xC2 && lead <= 0xDF) more = 1;
        else if (lead == 0xE0) more = 2, low = 0xA0;
        else if (lead == 0xED) more = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) more = 2;
        else if (lead == 0xF0) more = 3, low = 0x90;
        else if (lead == 0xF4) more = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) more = 3;
        else return error(pos_);
        // Past the lead, an error names the offending byte: E2 41 fails at the 41, not at the E2.
        ++pos_;
        for (int i = 0; i < more; ++i) {
            if (at_end())
                return error(pos_);
            const uint8_t b = byte();
            if (b < (i == 0 ? low : 0x80) || b > (i == 0 ? high : 0xBF))
                return error(pos_);
            ++pos_;
        }
        return true;
    }

    bool string(bool name)
    {
        // Skips the opening quote, which the caller has already seen.
        ++pos_;
        // True while the last item read was a high surrogate escape still waiting for its low
        // half. Whatever else follows, the closing quote included, makes it lone and adds 1.
        bool high_pending = false;
        for (;;) {
            if (at_end())
                return error(pos_);
            const uint8_t c = byte();
            if (c == '"') {
                v_.lone_surrogates += high_pending;
                ++pos_;
                return true;
            }
            if (c < 0x20)
                return error(pos_);
            if (c >= 0x80) {
                v_.lone_surrogates += high_pending;
                high_pending = false;
                if (!utf8())
                    return false;
                continue;
            }
            ++pos_;
            if (c != '\\') {
                v_.lone_surrogates += high_pending;
                high_pending = false;
                continue;
            }
            if (at_end())
                return error(pos_);
            const char e = t_[pos_];
            if (e != 'u') {
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
                    return error(pos_);
                v_.lone_surrogates += high_pending;
                high_pending = false;
                ++pos_;
                continue;
            }
            ++pos_;
            uint32_t unit;
            if (!hex4(unit))
                return false;
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            // A pair is complete, so neither half is counted.
            if (high_pending && low) {
                high_pending = false;
                continue;
            }
            v_.lone_surrogates += high_pending;
            high_pending = high;
            v_.lone_surrogates += low;
            v_.name_nuls += name && unit == 0;
        }
    }
};

inline Verdict validate(std::string_view text, uint32_t max_depth, bool lines)
{
    return Validator(text, max_depth).run(lines);
}

}  // namespace reference

#endif  // TARN_FUZZ_STRICT_REFERENCE_H
