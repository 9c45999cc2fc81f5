// The recursive wildcard search in its plainest form, the reference that the
// matcher's answers are compared with (tests) and timed against (benchmark).
#ifndef TARNSTR_REFERENCE_MATCH_H
#define TARNSTR_REFERENCE_MATCH_H

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>

namespace reference {

inline int upper(char c) { return toupper(static_cast<unsigned char>(c)); }
inline bool space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

inline bool equal_ignoring_case(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (upper(a[i]) != upper(b[i]))
            return false;
        if (a[i] == '\0')
            return true;
    }
    return true;
}

// Every occurrence of the text after a star is tried, one level deeper, and
// a call below 15 levels gives up. The pattern ends after `length` bytes or
// at its NUL.
inline int32_t reference_match(const char *s, const char *p, size_t length, int depth)
{
    if (s == nullptr || p == nullptr || depth > 15)
        return -1;
    const char *e = p + length;
    while (p < e && *p != '\0') {
        if (*p == '*') {
            ++p;
            const char *q = p;
            while (q < e && *q != '\0' && *q != '*' && *q != '?')
                ++q;
            size_t k = static_cast<size_t>(q - p);
            if (k == 0 && (p == e || *p == '\0'))
                return 0;
            if (k == 0)
                continue;
            for (const char *t = s; *t != '\0'; ++t)
                if (upper(*t) == upper(*p) && equal_ignoring_case(t, p, k) &&
                    reference_match(t + k, q, static_cast<size_t>(e - q), depth + 1) == 0)
                    return 0;
            return -1;
        }
        if (*p == '?') {
            if (*s == '\0')
                return -1;
            ++s;
            ++p;
        } else if (space(*p)) {
            if (!space(*s))
                return -1;
            while (space(*s))
                ++s;
            while (p < e && *p != '\0' && space(*p))
                ++p;
        } else {
            if (upper(*p) != upper(*s))
                return -1;
            ++s;
            ++p;
        }
    }
    return *s == '\0' ? 0 : -1;
}

} // namespace reference

#endif
