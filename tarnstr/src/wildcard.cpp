// Wildcard matching ignoring case: "*" any run of bytes, "?" one byte, a
// run of white space for a run of white space, anything else itself.
//
// The matcher gives exactly the answers of the plain recursive search (try
// every place where the literal run after a star occurs, recursing once per
// star), including its depth limit, without its exponential backtracking.
// It rests on three facts about that search:
//
// - Between two stars the pattern is matched deterministically, and the
//   subject position it ends at never decreases as its start increases
//   (each element maps a position to a later one monotonically; a
//   white-space run takes the whole run in the subject).
// - A star lets the next literal run start anywhere from the current
//   position on, so of all the positions a star can be reached at, only the
//   smallest matters. Each star with a literal run is therefore settled at
//   the first occurrence of its run after which the pattern reaches the
//   next such star; only the last one tries every occurrence, since what
//   follows it must end the subject.
// - A successful match passes every star with a literal run, and the
//   recursive search gives up when it nests through 15 of them. A pattern
//   with 15 or more such stars never matches.
//
// Time is O(subject length * pattern length); nothing is allocated and
// nothing recurses.
#include <tarnstr.h>

#include <string.h>

#include "chars.h"

using tarn::str::equal_folded_n;
using tarn::str::is_space;
using tarn::str::same_folded;

namespace {

// Stars with a literal run that the recursive search can nest through.
constexpr int max_star_runs = 14;

enum class Outcome { no_match, match, star_run };

bool is_wildcard(char c) { return c == '*' || c == '?'; }

// Length of the literal run that starts at p: up to the next wildcard or
// the end of the pattern.
size_t literal_run(const char *p, const char *end)
{
    const char *q = p;
    while (q < end && !is_wildcard(*q))
        ++q;
    return static_cast<size_t>(q - p);
}

int count_star_runs(const char *p, const char *end)
{
    int stars = 0;
    for (; p < end; ++p)
        if (*p == '*' && p + 1 < end && !is_wildcard(p[1]))
            ++stars;
    return stars;
}

// Matches from (s, p) up to the next star with a literal run, where it stops
// with both positions on the star (star_run); or to the end of the pattern.
Outcome match_segment(const char *&s, const char *&p, const char *end)
{
    while (p < end) {
        char c = *p;
        if (c == '*') {
            if (p + 1 == end)
                return Outcome::match;  // a final star takes the rest
            if (!is_wildcard(p[1]))
                return Outcome::star_run;
            ++p;  // before another wildcard a star matches nothing
        } else if (c == '?') {
            if (*s == '\0')
                return Outcome::no_match;
            ++s;
            ++p;
        } else if (is_space(c)) {
            if (!is_space(*s))
                return Outcome::no_match;
            do
                ++s;
            while (is_space(*s));
            do
                ++p;
            while (p < end && is_space(*p));
        } else {
            if (!same_folded(c, *s))
                return Outcome::no_match;
            ++s;
            ++p;
        }
    }
    return *s == '\0' ? Outcome::match : Outcome::no_match;
}

// With p on a star with a literal run: tries the run's occurrences from s
// on, in order. Settles at the first one whose segment reaches the next
// star with a run, or answers when the segment reaches the end.
Outcome match_star_run(const char *&s, const char *&p, const char *end)
{
    const char *run = p + 1;
    size_t k = literal_run(run, end);
    for (const char *t = s; *t != '\0'; ++t) {
        if (!same_folded(*t, run[0]) || !equal_folded_n(t, run, k))
            continue;
        const char *next_s = t + k;
        const char *next_p = run + k;
        Outcome outcome = match_segment(next_s, next_p, end);
        if (outcome == Outcome::match)
            return outcome;
        if (outcome == Outcome::star_run) {
            s = next_s;
            p = next_p;
            return outcome;
        }
    }
    return Outcome::no_match;
}

int32_t wildcard_match(const char *subject, const char *pattern, size_t pattern_length)
{
    if (subject == nullptr || pattern == nullptr)
        return -1;
    const char *end = pattern + strnlen(pattern, pattern_length);
    if (count_star_runs(pattern, end) > max_star_runs)
        return -1;
    const char *s = subject;
    const char *p = pattern;
    Outcome outcome = match_segment(s, p, end);
    while (outcome == Outcome::star_run)
        outcome = match_star_run(s, p, end);
    return outcome == Outcome::match ? 0 : -1;
}

} // namespace

int32_t stripat(const char *subject, const char *pattern)
{
    if (pattern == nullptr)
        return -1;
    return wildcard_match(subject, pattern, strlen(pattern));
}

int32_t stripatn(const char *subject, const char *pattern, uint64_t pattern_length)
{
    if (pattern == nullptr)
        return -1;
    size_t bound = pattern_length < SIZE_MAX ? static_cast<size_t>(pattern_length) : SIZE_MAX;
    return wildcard_match(subject, pattern, bound);
}
