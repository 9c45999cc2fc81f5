// Byte classes and case folding shared by the search, trimming and
// wildcard code. White space is the C library's isspace() and folding its
// toupper(), both in the current locale, so every function of the library
// (and the reader, which uses the same two calls) agrees on them.
#ifndef TARNSTR_CHARS_H
#define TARNSTR_CHARS_H

#include <ctype.h>
#include <stddef.h>

namespace tarn::str {

inline bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

inline bool is_line_break(char c) { return c == '\r' || c == '\n'; }

inline int fold(char c) { return toupper(static_cast<unsigned char>(c)); }

inline bool same_folded(char a, char b) { return a == b || fold(a) == fold(b); }

// Bounded case-insensitive comparison: true when the first n bytes of a and
// b are equal ignoring case, where the comparison also ends (equal) once
// both texts reach their NUL at the same place.
inline bool equal_folded_n(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!same_folded(a[i], b[i]))
            return false;
        if (a[i] == '\0')
            return true;
    }
    return true;
}

} // namespace tarn::str

#endif
