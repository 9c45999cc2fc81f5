// stripat and stripatn: the pattern language, the bound, the nesting limit,
// and agreement with the plain recursive search on random inputs.
#include <ctype.h>
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tarnstr.h>

#include "reference_match.h"

namespace {

using reference::reference_match;

// Checks stripat and stripatn, which answer 0 for a match and -1 for anything else, first on fixed
// tables and then on generated text. Table rows put the pattern first, while the calls take the
// subject first, so expect_cases and the loops swap the two. The later tests build patterns around
// the limit of fourteen stars with text and compare random inputs with reference_match. Their
// generators start from fixed seeds and are drawn from in a fixed order, so a failing round comes
// back on the next run.
struct Case {
    const char *pattern;
    const char *subject;
    int32_t result;
};

// The array arrives as a pointer, so the caller has to pass its count. EXPECT_EQ lets the
// remaining rows run after a failure, and the message names the row.
void expect_cases(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(stripat(c.subject, c.pattern), c.result)
            << "pattern \"" << c.pattern << "\" subject \"" << c.subject << '"';
    }
}

TEST(StripatTest, StarsQuestionMarksAndCase)
{
    // "*ana" fits "banana" only if the star gives up the first "ana" at index 1 and takes "ban"
    // instead. "*a*a*a*a*" fails because "banana" has three a's for four. A star or question mark
    // in the subject is an ordinary character.
    const Case cases[] = {
        {"abc", "abc", 0},          {"abc", "ABC", 0},         {"abc", "abcd", -1},
        {"abc", "ab", -1},          {"", "", 0},               {"", "a", -1},
        {"*", "", 0},               {"*", "banana", 0},        {"a*", "abc", 0},
        {"*c", "abc", 0},           {"*b", "abc", -1},         {"a*c", "ac", 0},
        {"a*bc", "abcbc", 0},       {"a*bc", "abcbcx", -1},    {"*.txt", "file.TXT", 0},
        {"*.txt", "file.txt.bak", -1}, {"*.txt", "a.txt.txt", 0}, {"*ana", "banana", 0},
        {"*an", "banana", -1},      {"*an*an*", "banana", 0},  {"*a*a*a*a*", "banana", -1},
        {"a?c", "abc", 0},          {"a?c", "abX", -1},        {"a?c", "ac", -1},
        {"a?", "abc", -1},          {"?", "", -1},             {"???", "ab", -1},
        {"file?.txt", "file1.txt", 0}, {"file?.txt", "file12.txt", -1},
        {"*?", "a", 0},             {"*?", "abc", -1},         {"?*", "abc", 0},
        {"?*", "", -1},             {"**", "abc", 0},          {"*a*b*c", "aXbYc", 0},
        {"a**?", "ab", 0},          {"a**?", "abc", -1},       {"*?*", "abc", 0},
        {"?", "*", 0},              {"*", "?*", 0},            {"a*?c", "abc", 0},
        {"a*?c", "abbc", -1},       {"*b?d", "abcbxd", 0},     {"*ab?", "abXabY", 0},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(StripatTest, WhiteSpaceRuns)
{
    // A white-space run in the pattern matches a run of other length and kind, but never an empty
    // one: "a \t b" fits "a b", while "a b" refuses "ab".
    const Case cases[] = {
        {"a b", "a   b", 0},   {"a b", "a\tb", 0},      {"a b", "ab", -1},
        {"a \t b", "a b", 0},  {"ab", "a b", -1},       {"a ", "a", -1},
        {"a ", "a  ", 0},      {" a", "a", -1},         {"a ?", "a  x", 0},
        {"a ?", "a  ", -1},    // the white-space run takes both spaces
        {"*a b", "xa b", 0},   {"*a b", "xa  b", -1},   // byte for byte after a star
        {"* a", "x  a", 0},    {"* a", "x\ta", -1},
        {"*x? a b", "yx1 \t a\nb", 0},  // after "?" runs match runs again
        {" ", "\r\n\v\f", 0},  {"a\nb", "a b", 0},
    };
    expect_cases(cases, sizeof cases / sizeof cases[0]);
}

TEST(StripatnTest, PatternEndsAtTheBoundOrItsNul)
{
    struct BoundCase {
        const char *pattern;
        uint64_t length;
        const char *subject;
        int32_t result;
    };
    // The length counts pattern bytes, and a NUL before it still ends the pattern, even at
    // UINT64_MAX, where adding the length to the pointer would wrap. "*a?" cut to 2 is "*a" and
    // fits "xa"; at 3 the "?" needs one more character.
    const BoundCase cases[] = {
        {"abc", 2, "ab", 0},    {"abc", 2, "abc", -1}, {"a*", 1, "abc", -1},
        {"*abc", 3, "xab", 0},  {"abc", 0, "", 0},     {"abc", 0, "x", -1},
        {"abc", 10, "abc", 0},  {"abc", UINT64_MAX, "abc", 0},
        {"a  b", 2, "a\t", 0},  {"*a?", 2, "xa", 0},   {"*a?", 3, "xa", -1},
    };
    for (const BoundCase &c : cases) {
        EXPECT_EQ(stripatn(c.subject, c.pattern, c.length), c.result)
            << "pattern \"" << c.pattern << "\" length " << c.length << " subject \"" << c.subject << '"';
    }
    // Nothing beyond the bound is read: the pattern below has no NUL.
    const char unterminated[3] = {'a', '*', 'b'};
    EXPECT_EQ(stripatn("axb", unterminated, sizeof unterminated), 0);
    // A bound of 2 leaves "a*", so the final "b" is no longer asked for.
    EXPECT_EQ(stripatn("ax", unterminated, 2), 0);
}

TEST(StripatTest, NullArguments)
{
    EXPECT_EQ(stripat(nullptr, "*"), -1);
    EXPECT_EQ(stripat("a", nullptr), -1);
    EXPECT_EQ(stripatn(nullptr, "*", 1), -1);
    EXPECT_EQ(stripatn("a", nullptr, 1), -1);
    // Length 0 does not excuse a null pointer: an empty pattern against an empty subject would
    // give 0.
    EXPECT_EQ(stripatn(nullptr, nullptr, 0), -1);
}

// `stars` stars, each followed by the next letter from a; and the letters.
std::string starred_letters(int stars)
{
    // Three stars give "*a*b*c", two bytes per star, so a bound of 2n keeps exactly n starred
    // letters.
    std::string pattern;
    for (int i = 0; i < stars; ++i)
        pattern += {'*', static_cast<char>('a' + i)};
    return pattern;
}

// Fits starred_letters of the same count with every star empty, so a refusal there can only come
// from the nesting limit.
std::string letters(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('a' + i);
    return text;
}

TEST(StripatTest, NestingLimitOfFourteenStarsWithText)
{
    EXPECT_EQ(stripat(letters(14).c_str(), starred_letters(14).c_str()), 0);
    EXPECT_EQ(stripat(letters(15).c_str(), starred_letters(15).c_str()), -1);
    EXPECT_EQ(stripat(letters(15).c_str(), (starred_letters(15) + "*").c_str()), -1);
    // Stars without literal text of their own do not count.
    std::string empty_stars = "**?*?";
    // The pattern now holds 19 stars, but just these 14 have a letter after them; the two question
    // marks before them take "xy".
    empty_stars += starred_letters(14);
    empty_stars += "**";
    std::string subject = "xy";
    subject += letters(14);
    EXPECT_EQ(stripat(subject.c_str(), empty_stars.c_str()), 0);
    // The bound decides which stars are part of the pattern.
    std::string fifteen = starred_letters(15);
    // 28 bytes are 14 star and letter pairs. The 29th byte is a bare star, which takes the letter
    // "o"; the 30th gives that star its text and makes it the fifteenth.
    EXPECT_EQ(stripatn(letters(14).c_str(), fifteen.c_str(), 28), 0);
    EXPECT_EQ(stripatn(letters(15).c_str(), fifteen.c_str(), 29), 0);  // a final star
    EXPECT_EQ(stripatn(letters(15).c_str(), fifteen.c_str(), 30), -1);
}

TEST(StripatTest, HostileBacktrackingAnswersAtOnce)
{
    // Exponential for a search that backtracks over every occurrence.
    std::string pattern;
    for (int i = 0; i < 13; ++i)
        pattern += "*a";
    // Without a "b" in the subject, every way of placing 13 letters among the 200 fails, and a
    // plain search would try them all.
    std::string subject(200, 'a');
    EXPECT_EQ(stripat(subject.c_str(), (pattern + "b").c_str()), -1);
    EXPECT_EQ(stripat((subject + "b").c_str(), (pattern + "b").c_str()), 0);
    // The extra star is the fourteenth, still within the limit, so the -1 comes from the search
    // itself.
    EXPECT_EQ(stripat(subject.c_str(), (pattern + "*a?b").c_str()), -1);
    std::string long_subject(100000, 'a');
    EXPECT_EQ(stripat(long_subject.c_str(), (pattern + "*aab").c_str()), -1);
}

std::string random_text(std::mt19937 &random, const char *alphabet, size_t most)
{
    // Lengths run from 0 to `most` inclusive. The alphabet must not be empty, since its size is
    // the divisor below.
    std::string text(random() % (most + 1), ' ');
    size_t size = strlen(alphabet);
    for (char &c : text)
        c = alphabet[random() % size];
    return text;
}

TEST(StripatTest, AgreesWithTheRecursiveSearch)
{
    std::mt19937 random(1222);
    int matches = 0;
    for (int round = 0; round < 300000; ++round) {
        std::string pattern = random_text(random, "abA \t*?", 9);
        // Even rounds put "*" and "?" into the subject too, where they must count as plain
        // characters.
        std::string subject = random_text(random, round % 2 ? "abA \t" : "abA \t*?", 10);
        // Runs from 0 to one past the pattern's size, so the bound falls before, on and beyond the
        // NUL.
        uint64_t bound = random() % (pattern.size() + 2);
        int32_t expected = reference_match(subject.c_str(), pattern.c_str(), pattern.size(), 1);
        ASSERT_EQ(stripat(subject.c_str(), pattern.c_str()), expected)
            << "pattern \"" << pattern << "\" subject \"" << subject << '"';
        ASSERT_EQ(stripatn(subject.c_str(), pattern.c_str(), bound),
                  reference_match(subject.c_str(), pattern.c_str(), bound, 1))
            << "pattern \"" << pattern << "\" length " << bound << " subject \"" << subject << '"';
        matches += expected == 0;
    }
    EXPECT_GT(matches, 10000);  // the inputs exercise matches, not just misses
}

// A subject that fits the pattern, if the nesting limit allows: each star
// becomes a few letters, each "?" one, letters change case at random.
std::string instance_of(std::mt19937 &random, const std::string &pattern)
{
    // A star's letters may also fit the literal after it, so the matcher has to choose between
    // placements.
    std::string subject;
    for (char c : pattern) {
        if (c == '*')
            subject += random_text(random, "ab", 2);
        else if (c == '?')
            subject += "ab"[random() % 2];
        else
            subject += random() % 2 ? c : static_cast<char>(toupper(c));
    }
    return subject;
}

TEST(StripatTest, AgreesWithTheRecursiveSearchNearTheNestingLimit)
{
    std::mt19937 random(2612);
    int matches = 0;
    for (int round = 0; round < 600; ++round) {
        // Mostly stars with text, so that 14, 15 and 16 of them are common.
        int stars = 13 + static_cast<int>(random() % 4);
        std::string pattern;
        for (int i = 0; i < stars; ++i) {
            pattern += '*';
            // One star in eight gets "?" here. If no letter follows it either, that star has no
            // text and does not count, so 16 stars can still be within the limit.
            pattern += random() % 8 != 0 ? "ab"[random() % 2] : '?';
            pattern += random_text(random, "ab?", 1);
        }
        // Random letters alone would seldom fit so long a pattern, so odd rounds build a subject
        // that does, and a -1 there is the limit's doing.
        std::string subject = round % 2 ? instance_of(random, pattern) : random_text(random, "ab", 24);
        int32_t expected = reference_match(subject.c_str(), pattern.c_str(), pattern.size(), 1);
        ASSERT_EQ(stripat(subject.c_str(), pattern.c_str()), expected)
            << "pattern \"" << pattern << "\" subject \"" << subject << '"';
        matches += expected == 0;
    }
    EXPECT_GT(matches, 60);
}

} // namespace
