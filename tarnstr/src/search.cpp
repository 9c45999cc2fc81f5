// stristrn: the first place where a needle occurs in a text, ignoring case,
// comparing at most `count` bytes.
//
// Only three shapes of search come out of the count rule: count 0 asks for
// the needle's first byte alone; a count beyond the needle's length makes
// its NUL take part, so the needle can only end the text; otherwise the
// first `count` bytes of the needle are searched for. The last is the
// two-way string search (Crochemore and Perrin) over case-folded bytes:
// linear time and constant space on any input, where comparing at every
// candidate would be quadratic. The text's length is found lazily, so a
// match near the start of a long text does not read all of it.
#include <tarnstr.h>

#include <string.h>

#include "chars.h"

using tarn::str::same_folded;

namespace {

// The text being searched, with the part of it known to hold no NUL.
struct Haystack {
    const char *text;
    size_t known;  // bytes from text known to be non-NUL
    bool ended;    // text[known] is the NUL
};

// True when the m bytes at `at` lie inside the text (before its NUL).
bool window_fits(Haystack &hay, size_t at, size_t m)
{
    size_t need = at + m;
    while (hay.known < need) {
        if (hay.ended)
            return false;
        size_t grow = need - hay.known > 256 ? need - hay.known : 256;
        const char *from = hay.text + hay.known;
        const char *nul = static_cast<const char *>(memchr(from, '\0', grow));
        hay.known += nul != nullptr ? static_cast<size_t>(nul - from) : grow;
        hay.ended = nul != nullptr;
    }
    return true;
}

// Start (minus one) and period of the maximal suffix of x[0, m) under the
// folded byte order, or under its reverse when `reverse` is set.
ptrdiff_t maximal_suffix(const char *x, ptrdiff_t m, bool reverse, ptrdiff_t *period)
{
    ptrdiff_t start = -1, j = 0, k = 1, p = 1;
    while (j + k < m) {
        int a = tarn::str::fold(x[j + k]);
        int b = tarn::str::fold(x[start + k]);
        if (reverse ? a > b : a < b) {
            j += k;
            k = 1;
            p = j - start;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            start = j++;
            k = p = 1;
        }
    }
    *period = p;
    return start;
}

bool equal_folded(const char *a, const char *b, ptrdiff_t n)
{
    for (ptrdiff_t i = 0; i < n; ++i)
        if (!same_folded(a[i], b[i]))
            return false;
    return true;
}

// First occurrence of x[0, m), m >= 1, in the text.
const char *two_way_search(Haystack &hay, const char *x, ptrdiff_t m)
{
    ptrdiff_t p, q;
    ptrdiff_t i = maximal_suffix(x, m, false, &p);
    ptrdiff_t j = maximal_suffix(x, m, true, &q);
    ptrdiff_t split = i > j ? i : j;  // critical position: x[0, split] | x(split, m)
    ptrdiff_t period = i > j ? p : q;
    const char *y = hay.text;
    size_t at = 0;
    // The right part x(split, m) has the chosen period, so period <= m -
    // split - 1 and this comparison stays inside the needle.
    if (equal_folded(x, x + period, split + 1)) {
        // Periodic needle: remember how much of the left part is known to
        // match after a shift by the period.
        ptrdiff_t memory = -1;
        while (window_fits(hay, at, static_cast<size_t>(m))) {
            const char *w = y + at;
            ptrdiff_t r = (split > memory ? split : memory) + 1;
            while (r < m && same_folded(x[r], w[r]))
                ++r;
            if (r < m) {
                at += static_cast<size_t>(r - split);
                memory = -1;
                continue;
            }
            ptrdiff_t l = split;
            while (l > memory && same_folded(x[l], w[l]))
                --l;
            if (l <= memory)
                return w;
            at += static_cast<size_t>(period);
            memory = m - period - 1;
        }
        return nullptr;
    }
    ptrdiff_t shift = (split + 1 > m - split - 1 ? split + 1 : m - split - 1) + 1;
    while (window_fits(hay, at, static_cast<size_t>(m))) {
        const char *w = y + at;
        ptrdiff_t r = split + 1;
        while (r < m && same_folded(x[r], w[r]))
            ++r;
        if (r < m) {
            at += static_cast<size_t>(r - split);
            continue;
        }
        ptrdiff_t l = split;
        while (l >= 0 && same_folded(x[l], w[l]))
            --l;
        if (l < 0)
            return w;
        at += static_cast<size_t>(shift);
    }
    return nullptr;
}

} // namespace

char *stristrn(const char *haystack, const char *needle, uint64_t count)
{
    if (haystack == nullptr || needle == nullptr || haystack[0] == '\0' || needle[0] == '\0')
        return nullptr;
    if (count == 0)
        return strichr(haystack, static_cast<unsigned char>(needle[0]));
    size_t m = strnlen(needle, count < SIZE_MAX ? static_cast<size_t>(count) : SIZE_MAX);
    if (m < count) {
        size_t n = strlen(haystack);
        if (n < m)
            return nullptr;
        const char *at = haystack + (n - m);
        return equal_folded(at, needle, static_cast<ptrdiff_t>(m)) ? const_cast<char *>(at)
                                                                   : nullptr;
    }
    Haystack hay{haystack, 0, false};
    return const_cast<char *>(two_way_search(hay, needle, static_cast<ptrdiff_t>(m)));
}
