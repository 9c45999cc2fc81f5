// fuzz_wildcard: the first byte gives the subject's length, the second the
// pattern bound for stripatn; the subject follows, then the pattern. Both
// functions are checked against a small literal matcher written from the
// rules below (memoised, so that it stays fast on any pattern), and the
// bounded form is given a pattern buffer of exactly its bound, so that a
// read past the bound shows under the sanitizers.
//
// The rules: "*" any run, "?" one byte, a run of white space any run of
// white space (byte for byte inside the literal text after a "*"), every
// other byte itself ignoring case; anchored at both ends; the text after a
// "*" is tried at each occurrence in turn, at most 14 such stars deep.

#include "fuzz_support.h"

#include <tarnstr.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

class Reference {
public:
    Reference(const char *subject, const char *pattern, size_t bound)
        : s_(subject), p_(pattern), end_(bound)
    {
        const void *nul = std::memchr(pattern, 0, bound);
        if (nul)
            end_ = size_t(static_cast<const char *>(nul) - pattern);
    }

    int32_t match() { return match_from(0, 0, 1); }

private:
    static int up(char c) { return std::toupper(static_cast<unsigned char>(c)); }
    static bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

    bool run_equal(size_t at, size_t from, size_t k) const
    {
        for (size_t i = 0; i < k; i++)
            if (s_[at + i] == 0 || up(s_[at + i]) != up(p_[from + i]))
                return false;
        return true;
    }

    int32_t match_from(size_t s, size_t p, int32_t depth)
    {
        if (depth > 15)
            return -1;
        uint64_t key = (uint64_t(s) << 24) ^ (uint64_t(p) << 4) ^ uint64_t(depth);
        auto known = memo_.find(key);
        if (known != memo_.end())
            return known->second;
        int32_t result = walk(s, p, depth);
        memo_.emplace(key, result);
        return result;
    }

    int32_t walk(size_t s, size_t p, int32_t depth)
    {
        while (p < end_) {
            char c = p_[p];
            if (c == '*') {
                size_t run = ++p;
                while (run < end_ && p_[run] != '*' && p_[run] != '?')
                    run++;
                size_t k = run - p;
                if (k == 0 && p == end_)
                    return 0;
                if (k == 0)
                    continue;
                for (size_t t = s; s_[t] != 0; t++)
                    if (run_equal(t, p, k) && match_from(t + k, run, depth + 1) == 0)
                        return 0;
                return -1;
            }
            if (c == '?') {
                if (s_[s] == 0)
                    return -1;
                s++, p++;
            } else if (space(c)) {
                if (!space(s_[s]))
                    return -1;
                while (space(s_[s]))
                    s++;
                while (p < end_ && space(p_[p]))
                    p++;
            } else {
                if (up(c) != up(s_[s]))
                    return -1;
                s++, p++;
            }
        }
        return s_[s] == 0 ? 0 : -1;
    }

    const char *s_;
    const char *p_;
    size_t end_;
    std::unordered_map<uint64_t, int32_t> memo_;
};

void check(int32_t got, int32_t expected, const char *what, const std::string &subject,
           const std::string &pattern)
{
    if (got == expected)
        return;
    fuzz::fail("%s gives %d, expected %d, for subject \"%s\" and pattern \"%s\"", what, got,
               expected, subject.c_str(), pattern.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    size_t subject_length = in.byte();
    uint8_t bound_choice = in.byte();
    size_t n;
    const uint8_t *s = in.bytes(subject_length, &n);
    std::string subject(reinterpret_cast<const char *>(s), n);
    subject.resize(std::strlen(subject.c_str()));
    std::string pattern(reinterpret_cast<const char *>(in.rest()), in.remaining());

    // The reference is quadratic in the subject; keep its inputs small.
    bool compare = pattern.size() <= 512;

    int32_t whole = stripat(subject.c_str(), pattern.c_str());
    if (compare)
        check(whole, Reference(subject.c_str(), pattern.c_str(), pattern.size() + 1).match(),
              "stripat", subject, pattern);

    // The bounded form over a buffer of exactly the bound (NULs included);
    // a bound past the pattern's end is given a terminated copy.
    uint64_t bound = bound_choice < 128 ? pattern.size() : bound_choice - 128;
    if (bound_choice == 255)
        bound = UINT64_MAX;
    std::unique_ptr<char[]> buffer;
    if (bound <= pattern.size()) {
        buffer.reset(new char[bound ? bound : 1]);
        std::memcpy(buffer.get(), pattern.data(), bound);
    } else {
        buffer.reset(new char[pattern.size() + 1]);
        std::memcpy(buffer.get(), pattern.c_str(), pattern.size() + 1);
    }
    int32_t bounded = stripatn(subject.c_str(), buffer.get(), bound);
    if (compare)
        check(bounded,
              Reference(subject.c_str(), buffer.get(),
                        bound <= pattern.size() ? bound : pattern.size() + 1)
                  .match(),
              "stripatn", subject, pattern);

    FUZZ_CHECK(stripat(nullptr, pattern.c_str()) == -1 && stripat(subject.c_str(), nullptr) == -1);
    FUZZ_CHECK(stripatn(nullptr, buffer.get(), bound) == -1);
    return 0;
}
