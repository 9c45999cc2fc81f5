// A small strict JSON (RFC 8259) validator for the fuzz targets: one value
// with optional white space around it, strings in RFC 3629 UTF-8 with no
// raw control characters, escapes and numbers as the grammar has them.
// It shares nothing with the libraries it checks.
#ifndef TARN_FUZZ_STRICT_JSON_H
#define TARN_FUZZ_STRICT_JSON_H

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

// Judges a text by moving one cursor over it: valid() builds a private instance, skips white
// space, reads one value and then requires the cursor to stand at the very end. The token readers
// advance the cursor over what they accept and return false at a mismatch, and that false ends the
// whole run, so the cursor is never rewound. Open containers live in a vector instead of the call
// stack, so deep nesting costs heap memory and no depth limit applies.
class StrictJson {
public:
    // True when `text` is exactly one JSON value.
    static bool valid(const std::string &text)
    {
        StrictJson json(text);
        json.space();
        if (!json.value())
            return false;
        json.space();
        return json.at_ == json.text_.size();
    }

private:
    explicit StrictJson(const std::string &text) : text_(text) {}

    // Refers to the caller's string without copying it, so an instance must not outlive the
    // argument of valid().
    const std::string &text_;
    size_t at_ = 0;

    // The end is -1, distinct from the byte values 0 to 255; without the cast, bytes from 0x80 up
    // could turn negative.
    int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
    bool eat(char c)
    {
        if (peek() != static_cast<unsigned char>(c))
            return false;
        at_++;
        return true;
    }
    void space()
    {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            at_++;
    }
    bool word(const char *w)
    {
        for (; *w; w++)
            if (!eat(*w))
                return false;
        return true;
    }
    size_t digits()
    {
        size_t from = at_;
        while (peek() >= '0' && peek() <= '9')
            at_++;
        return at_ - from;
    }
    bool number()
    {
        eat('-');
        // A leading 0 stands alone: in 01 the cursor stops at the 1, and the caller fails because
        // neither the end nor a separator is there.
        if (!eat('0') && digits() == 0)
            return false;
        if (eat('.') && digits() == 0)
            return false;
        if (eat('e') || eat('E')) {
            if (!eat('+'))
                eat('-');
            if (digits() == 0)
                return false;
        }
        return true;
    }
    bool utf8()
    {
        int b = peek();
        // n is the length of the whole sequence. Stray continuation bytes, 0xC0, 0xC1 and leads
        // above 0xF4 give 0.
        int n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0)
            return false;
        at_++;
        for (int i = 1; i < n; i++, at_++) {
            int c = peek();
            int low = 0x80, high = 0xBF;
            if (i == 1) {
                // Only the second byte has narrowed ranges: ED A0 80, an encoded surrogate, fails
                // because A0 is above 9F. The end of the text reads as -1, below low, so a cut
                // sequence fails too.
                low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
                high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
            }
            if (c < low || c > high)
                return false;
        }
        return true;
    }
    bool string()
    {
        if (!eat('"'))
            return false;
        for (;;) {
            int c = peek();
            if (c < 0x20)
                return false; // control byte or the end
            if (c == '"') {
                at_++;
                return true;
            }
            if (c == '\\') {
                at_++;
                c = peek();
                // After a final backslash c is -1 and this steps past the end, but the c < 0 test
                // below then rejects the text.
                at_++;
                if (c == 'u') {
                    // Any four hex digits pass; surrogate escapes are not checked for pairing.
                    for (int i = 0; i < 4; i++, at_++) {
                        int h = peek();
                        if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
                            return false;
                    }
                } else if (std::string("\"\\/bfnrt").find(char(c)) == std::string::npos || c < 0) {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!utf8())
                    return false;
            } else {
                at_++;
            }
        }
    }
    // Containers without recursion: the open ones' kinds on a stack.
    bool value()
    {
        std::vector<char> open;
        for (;;) {
            space();
            int c = peek();
            if (c == '{' || c == '[') {
                at_++;
                space();
                // An empty container is never pushed; it goes on to the loop below as a finished
                // value.
                if (eat(c == '{' ? '}' : ']')) {
                    // empty: a value is complete
                } else {
                    open.push_back(char(c));
                    if (c == '{') {
                        // The first name and colon are consumed here, so the outer loop can expect
                        // a value in objects and arrays alike.
                        if (!string())
                            return false;
                        space();
                        if (!eat(':'))
                            return false;
                    }
                    continue;
                }
            } else if (c == '"') {
                if (!string())
                    return false;
            } else if (c == 't' ? !word("true") : c == 'f' ? !word("false") : c == 'n' ? !word("null")
                                                                                   : !number()) {
                // Other first bytes go to number(), so the ] in [1,] and the end of an empty text
                // are refused here.
                return false;
            }
            // After a complete value: a comma, a closer, or the end.
            for (;;) {
                if (open.empty())
                    return true;
                space();
                if (eat(',')) {
                    if (open.back() == '{') {
                        space();
                        if (!string())
                            return false;
                        space();
                        if (!eat(':'))
                            return false;
                    }
                    break;
                }
                if (!eat(open.back() == '{' ? '}' : ']'))
                    return false;
                // The closed container is itself a finished value of its parent, so the loop runs
                // again: in [[1]] it pops twice, then returns on the empty stack.
                open.pop_back();
            }
        }
    }
};

} // namespace fuzz

#endif // TARN_FUZZ_STRICT_JSON_H
