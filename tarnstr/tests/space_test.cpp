// White-space skipping and trimming, strspace, strichr and stristrn.
#include <ctype.h>
#include <locale.h>
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tarnstr.h>

namespace {

// Offset of a result in its text, -1 for null.
ptrdiff_t offset(const char *text, const char *found)
{
    // Valid only for a result that points into the same text. The value -1 cannot be confused with
    // a match at the start, which gives 0.
    return found != nullptr ? found - text : -1;
}

TEST(SkipspaceTest, StopsAtTextStopSetOrEnd)
{
    struct Case {
        const char *text;
        const char *stop_set;
        ptrdiff_t result;
    };
    // In the second case the space is skipped and the line break, being in the stop set, ends the
    // skip at 1. Text that is all white space gives the position of its NUL, here 6, and not null.
    const Case cases[] = {
        {"  abc", nullptr, 2},
        {" \n abc", "\n", 1},
        {" \n abc", nullptr, 3},
        {" \n abc", "", 3},      // an empty stop set is no stop set
        {" \n abc", "xyz", 3},   // bytes that are not white space change nothing
        {"\t\v\f\r \n", nullptr, 6},
        {"", nullptr, 0},
        {"abc", " ", 0},
        {"\t x", " ", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" stop " << (c.stop_set ? c.stop_set : "null"));
        EXPECT_EQ(offset(c.text, _skipspace(c.text, c.stop_set)), c.result);
    }
    EXPECT_EQ(_skipspace(nullptr, " "), nullptr);
}

TEST(ChopspaceTest, TrimsTheEndAndSkipsTheStartUpToALineBreak)
{
    struct Case {
        const char *text;
        ptrdiff_t result;
        const char *buffer;  // the string at the buffer's start afterwards
    };
    // For "  abc  " the NUL goes to offset 5 and the result is offset 2, while the leading spaces
    // stay in the buffer. A text that is trimmed to nothing returns its start, so "\r\n" gives 0.
    const Case cases[] = {
        {"  abc  ", 2, "  abc"},
        {"\t\tabc\r\n", 2, "\t\tabc"},
        {" \n abc", 1, " \n abc"},   // the line break ends the skip
        {"\n  abc", 0, "\n  abc"},
        {"   ", 0, ""},
        {"", 0, ""},
        {"abc", 0, "abc"},
        {" a b ", 1, " a b"},
        {"\r\n", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        // chopspace writes into its argument, and string literals must not be modified, so each
        // case works on a copy. The std::string keeps its old size; the comparison below goes
        // through c_str() and ends at the new NUL.
        std::string text = c.text;
        EXPECT_EQ(offset(text.data(), chopspace(text.data())), c.result);
        EXPECT_STREQ(text.c_str(), c.buffer);
    }
    EXPECT_EQ(chopspace(nullptr), nullptr);
}

TEST(StrspaceTest, FindsTheFirstWhiteSpaceByte)
{
    EXPECT_EQ(strspace("abc"), nullptr);
    // The line break at offset 3 comes before the space and must be the one found.
    const char text[] = "abc\n d";
    EXPECT_EQ(offset(text, strspace(text)), 3);
    EXPECT_EQ(strspace(""), nullptr);
    EXPECT_EQ(strspace(nullptr), nullptr);
}

TEST(StrichrTest, FindsAByteIgnoringCase)
{
    struct Case {
        const char *text;
        int32_t ch;
        ptrdiff_t result;
    };
    // Searching for 0 gives null, unlike strchr, because the loop ends before it compares the
    // terminating NUL. 0x141 is reduced to 0x41, 'A', which folds to the 'a' at offset 0.
    const Case cases[] = {
        {"Hello", 'L', 2},
        {"Hello", 'h', 0},
        {"Hello", 0, -1},
        {"abc", 0x141, 0},  // only the low byte counts
        {"abc", 'z', -1},
        {"", 'a', -1},
        {"a1b", '1', 1},
        {"x\xC9", 0xC9, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " for " << c.ch);
        EXPECT_EQ(offset(c.text, strichr(c.text, c.ch)), c.result);
    }
    EXPECT_EQ(strichr(nullptr, 'a'), nullptr);
}

TEST(StristrnTest, EdgeCases)
{
    struct Case {
        const char *haystack;
        const char *needle;
        uint64_t count;
        ptrdiff_t result;
    };
    // The count limits how many bytes are compared, but a needle shorter than the count still
    // matches if it ends together with the haystack. An empty needle finds nothing, unlike with
    // strstr.
    const Case cases[] = {
        {"Hello World", "WORLD", 5, 6},
        {"World peace", "world", 10, -1},  // the needle's NUL meets the space
        {"World peace", "world", 5, 0},
        {"World peace", "world", 3, 0},
        {"say world", "WORLD", 6, 4},      // the needle ends the haystack
        {"say world", "WORLD", UINT64_MAX, 4},
        {"abcabd", "ABD", 3, 3},
        {"abcabd", "ABD", 2, 0},
        {"abc", "", 3, -1},
        {"", "abc", 3, -1},
        {"xyz", "x", 0, 0},
        {"xyz", "q", 0, -1},
        {"xyz", "yq", 0, 1},               // count 0: the first byte alone
        {"ab", "abc", 3, -1},
        {"aaaaaaaab", "aaab", 4, 5},
        {"abababc", "ABABC", 5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.haystack << " for " << c.needle << " count " << c.count);
        EXPECT_EQ(offset(c.haystack, stristrn(c.haystack, c.needle, c.count)), c.result);
    }
    EXPECT_EQ(stristrn(nullptr, "a", 1), nullptr);
    EXPECT_EQ(stristrn("a", nullptr, 1), nullptr);
}

// The search as first-candidate-then-compare, in the plainest form.
const char *reference_stristrn(const char *haystack, const char *needle, uint64_t count)
{
    // Comes before the count is looked at, so an empty needle gives null even for count 0.
    if (haystack[0] == '\0' || needle[0] == '\0')
        return nullptr;
    for (const char *at = haystack; *at != '\0'; ++at) {
        // The first byte must match whatever the count is. That is why "q" with count 0 is not
        // found in "xyz", while "yq" is found at 1.
        if (toupper(static_cast<unsigned char>(*at)) != toupper(static_cast<unsigned char>(needle[0])))
            continue;
        uint64_t i = 0;
        // The NUL test is needed because two NULs compare equal, and the loop would otherwise run
        // on past both strings. If only one string ends, the bytes differ and the loop stops by
        // itself.
        while (i < count && toupper(static_cast<unsigned char>(at[i])) ==
                                toupper(static_cast<unsigned char>(needle[i])) &&
               at[i] != '\0')
            ++i;
        // Accepts count equal bytes or a common end. With "World peace", "world" and count 10, i
        // stops at 5, where the needle has its NUL and the haystack a space, so neither condition
        // holds.
        if (i == count || (at[i] == '\0' && needle[i] == '\0'))
            return at;
    }
    return nullptr;
}

TEST(StristrnTest, AgreesWithThePlainSearch)
{
    // Small alphabets with case variants make periodic needles and many
    // near misses, the cases where a shifting search can go wrong.
    std::mt19937 random(20261222);
    const std::string alphabets[] = {"aA", "abAB", "abc"};
    // The generator starts from a constant seed, so a failing round comes back with the same texts
    // on the next run. The rounds take the three alphabets in turn.
    for (int round = 0; round < 200000; ++round) {
        const std::string &alphabet = alphabets[round % 3];
        auto text = [&](size_t most) {
            // Lengths run from 0 to most inclusive, so empty haystacks and needles occur as well.
            std::string s(random() % (most + 1), ' ');
            for (char &c : s)
                c = alphabet[random() % alphabet.size()];
            return s;
        };
        std::string haystack = text(24);
        std::string needle = text(8);
        // Ranges from 0 to two more than the needle's length, which covers prefixes, the exact
        // length and counts that reach beyond the needle's NUL.
        uint64_t count = random() % (needle.size() + 3);
        const char *expected = reference_stristrn(haystack.c_str(), needle.c_str(), count);
        const char *found = stristrn(haystack.c_str(), needle.c_str(), count);
        ASSERT_EQ(offset(haystack.c_str(), found), offset(haystack.c_str(), expected))
            << haystack << " for " << needle << " count " << count;
    }
}

TEST(StristrnTest, LongRepetitiveTexts)
{
    // Quadratic for a compare-at-every-candidate search; must still be right.
    std::string haystack(200000, 'a');
    std::string needle = std::string(5000, 'A') + "b";
    // No 'b' exists yet, so the search must fail. Comparing anew at each start would take close to
    // 200000 * 5000, or a thousand million, byte comparisons.
    EXPECT_EQ(stristrn(haystack.c_str(), needle.c_str(), needle.size()), nullptr);
    haystack += "B";
    // The only match ends at the appended byte: 200001 - 5001 = 195000.
    EXPECT_EQ(offset(haystack.c_str(), stristrn(haystack.c_str(), needle.c_str(), needle.size())),
              static_cast<ptrdiff_t>(haystack.size() - needle.size()));
}

// A single-byte locale with accented letters, when the machine has one.
bool use_latin1_locale()
{
    // A locale name alone does not settle the encoding, so toupper() must also map 0xE9 to 0xC9.
    // On success the locale stays set and the caller has to restore it.
    for (const char *name : {"de_DE.ISO-8859-1", "fr_FR.ISO-8859-1", "en_US.ISO-8859-1", "de_DE", "en_US"})
        if (setlocale(LC_CTYPE, name) != nullptr && toupper(0xE9) == 0xC9)
            return true;
    // A candidate may have been set and then failed the toupper() check, so "C" is put back before
    // reporting failure.
    setlocale(LC_CTYPE, "C");
    return false;
}

TEST(LocaleTest, WhiteSpaceAndCaseFollowTheLocale)
{
    EXPECT_EQ(strichr("\xC9", 0xE9), nullptr);  // "C": only ASCII letters fold
    if (!use_latin1_locale())
        GTEST_SKIP() << "no ISO-8859-1 locale installed";
    EXPECT_NE(strichr("\xC9", 0xE9), nullptr);
    EXPECT_NE(stristrn("caf\xC9", "CAF\xE9", 4), nullptr);
    EXPECT_EQ(stripat("CAF\xC9", "caf\xE9"), 0);
    // Whether 0xA0 counts as white space depends on the installed locale, so strspace is compared
    // with isspace() and not with a fixed answer.
    bool nbsp_is_space = isspace(0xA0) != 0;
    EXPECT_EQ(strspace("a\xA0") != nullptr, nbsp_is_space);
    // The locale belongs to the whole process, and later tests would inherit it. The checks above
    // are EXPECTs, which do not leave the test on failure, so this line is still reached.
    setlocale(LC_CTYPE, "C");
}

} // namespace
