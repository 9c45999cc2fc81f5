// The checking source: verdicts and first-error positions, the same for
// every scanning path and every cut of the text into pieces; the public
// suite; the reader reading through it; depth bounds and JSON Lines.
#include "check/check_tables.h"
#include "recording_source.h"
#include "trace.h"

#include <tarnscan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarn_unit::cat;

// What one check reports, compared as a whole: the defaulted == makes two runs equal only when
// verdict, position and both counts agree. An error of 0 means the text was accepted.
struct Result {
    int32_t error;
    uint64_t offset, line, column;
    // Tallies of things that are accepted but worth knowing; neither sets an error by itself.
    uint64_t lone_surrogates, name_nuls;
    bool operator==(const Result &) const = default;
};

// gtest finds this by the argument's type and prints both results with it when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Result &r)
{
    return out << "error " << r.error << " (" << TSCCheckMessage(r.error) << ") at " << r.offset
               << " line " << r.line << " column " << r.column << ", lone " << r.lone_surrogates
               << ", name NULs " << r.name_nuls;
}

std::vector<uint8_t> paths()
{
    const unsigned best = tarn::scan::check::best_offered_path();
    std::vector<uint8_t> p;
    for (unsigned path = tarn::scan::check::PATH_PORTABLE; path <= best; ++path)
        p.push_back(uint8_t(path));
    return p;
}

// Checks `text` fed in pieces of `piece` bytes through the given path.
Result check_text(std::string_view text, uint32_t flags = 0, uint32_t depth = 0,
                  size_t piece = SIZE_MAX, uint8_t path = 0xFF)
{
    // The state is filled with a nonzero pattern before init, so a field that init forgets holds
    // garbage and upsets the result, instead of passing by a lucky zero.
    TSCCheck c;
    std::memset(&c, 0xA5, sizeof c);
    EXPECT_EQ(TSCCheckInit(nullptr, nullptr, depth, flags, &c), 1);
    // The path is replaced after init, which would otherwise overwrite it, and before the first
    // byte is fed. 0xFF keeps init's own choice.
    if (path != 0xFF)
        c.path = path;
    // Starts at 1 because an empty text is never fed, and that must not count as a refused feed.
    // With a piece of SIZE_MAX the first round takes the whole text and the step then puts `at`
    // beyond its end.
    int fed = 1;
    for (size_t at = 0; at < text.size(); at += piece) {
        const size_t n = std::min(piece, text.size() - at);
        fed = TSCCheckFeed(text.data() + at, n, &c);
        if (!fed)
            break;
    }
    const int ended = TSCCheckEnd(&c);
    EXPECT_EQ(ended, c.error == 0);
    // An error at a byte of the text must already show in the feed that brings that byte; one
    // whose offset is the text's length, as 2 for "[1", can only come from TSCCheckEnd. So a
    // failed feed and an offset inside the text have to go together.
    EXPECT_EQ(fed == 0, c.error != 0 && c.offset < text.size());
    EXPECT_STREQ(c.message, TSCCheckMessage(c.error));
    return {c.error, c.offset, c.line, c.column, c.lone_surrogates, c.name_nuls};
}

// A piece of 1 cuts between all bytes, 16 and 64 match the sizes of a scanner's block and window,
// and 31 and 33 make the cuts drift against 32-byte blocks. SIZE_MAX feeds the text in one go.
const size_t kPieces[] = {1, 2, 3, 7, 16, 31, 33, 64, SIZE_MAX};

// The result for the whole text by the portable path, after checking that
// every path and every piece size gives the same.
Result check_everywhere(std::string_view text, uint32_t flags = 0, uint32_t depth = 0)
{
    const Result expected = check_text(text, flags, depth, SIZE_MAX, tarn::scan::check::PATH_PORTABLE);
    for (uint8_t path : paths())
        for (size_t piece : kPieces)
            EXPECT_EQ(check_text(text, flags, depth, piece, path), expected)
                << "path " << int(path) << ", pieces of " << piece << ": " << text;
    return expected;
}

// A faulty text and the exact place of its first error. The text is a std::string because some
// entries contain NUL bytes, which need an explicit length.
struct Broken {
    std::string text;
    int32_t error;
    uint64_t offset, line, column;
};

// The offset is that of the first byte that cannot continue a valid text, not of the token's
// start: "[01]" fails at 2, the digit after the zero. In UTF-8, C0 fails at once (offset 2 in its
// entry), while E0 80 fails at the second byte (offset 3), since E0 may begin a valid character.
// Columns count bytes, and CR LF is one line break. A literal or number cut off by the end of the
// text is TSC_CHECK_EEND, but an open string is TSC_CHECK_ESTRING.
const Broken kBroken[] = {
    {R"({"a" 1 2 3})", TSC_CHECK_ECOLON, 5, 1, 6},
    {"[-]", TSC_CHECK_EMINUS, 2, 1, 3},
    {"[+1]", TSC_CHECK_EVALUE, 1, 1, 2},
    {"[01]", TSC_CHECK_EZERO, 2, 1, 3},
    {"\"abc", TSC_CHECK_ESTRING, 4, 1, 5},
    {R"({"a":tru})", TSC_CHECK_ELITERAL, 8, 1, 9},
    {"", TSC_CHECK_EEND, 0, 1, 1},
    {"  \n ", TSC_CHECK_EEND, 4, 2, 2},
    {"[1,]", TSC_CHECK_EVALUE, 3, 1, 4},
    {"[1 2]", TSC_CHECK_EARRAY, 3, 1, 4},
    {"{\"a\":1,}", TSC_CHECK_ENAME, 7, 1, 8},
    {"{\"a\":1 \"b\":2}", TSC_CHECK_EOBJECT, 7, 1, 8},
    {"{'a':1}", TSC_CHECK_ENAME, 1, 1, 2},
    {"{1:1}", TSC_CHECK_ENAME, 1, 1, 2},
    {"[1]]", TSC_CHECK_ETRAILING, 3, 1, 4},
    {"1 2", TSC_CHECK_ETRAILING, 2, 1, 3},
    {"[1}", TSC_CHECK_EARRAY, 2, 1, 3},
    {"{\"a\":1]", TSC_CHECK_EOBJECT, 6, 1, 7},
    {"[", TSC_CHECK_EEND, 1, 1, 2},
    {"{\"a\":", TSC_CHECK_EEND, 5, 1, 6},
    {"[1.]", TSC_CHECK_EFRACTION, 3, 1, 4},
    {"[.5]", TSC_CHECK_EVALUE, 1, 1, 2},
    {"[1e]", TSC_CHECK_EEXPONENT, 3, 1, 4},
    {"[1e+]", TSC_CHECK_EEXPONENT, 4, 1, 5},
    {"-", TSC_CHECK_EEND, 1, 1, 2},
    {"1.", TSC_CHECK_EEND, 2, 1, 3},
    {"[-01]", TSC_CHECK_EZERO, 3, 1, 4},
    {"[1x]", TSC_CHECK_EARRAY, 2, 1, 3},
    {"[truex]", TSC_CHECK_EARRAY, 5, 1, 6},
    {"[nul]", TSC_CHECK_ELITERAL, 4, 1, 5},
    {"[True]", TSC_CHECK_EVALUE, 1, 1, 2},
    {"nul", TSC_CHECK_EEND, 3, 1, 4},
    {"[\"a\\x\"]", TSC_CHECK_EESCAPE, 4, 1, 5},
    {"[\"\\u12G4\"]", TSC_CHECK_EHEX, 6, 1, 7},
    {"[\"\\u", TSC_CHECK_ESTRING, 4, 1, 5},
    {"[\"a\tb\"]", TSC_CHECK_ECONTROL, 3, 1, 4},
    {"[\"a\nb\"]", TSC_CHECK_ECONTROL, 3, 1, 4},
    {"[\"\x1f\"]", TSC_CHECK_ECONTROL, 2, 1, 3},
    {std::string("[\"a\0\"]", 6), TSC_CHECK_ENUL, 3, 1, 4},
    {std::string("[1,\0]", 5), TSC_CHECK_ENUL, 3, 1, 4},
    {std::string("[\"\\\0\"]", 6), TSC_CHECK_ENUL, 3, 1, 4},
    {std::string("1\0", 2), TSC_CHECK_ENUL, 1, 1, 2},
    {"[\"\x80\"]", TSC_CHECK_EUTF8, 2, 1, 3},
    {"[\"\xff\"]", TSC_CHECK_EUTF8, 2, 1, 3},
    {"[\"\xc0\xaf\"]", TSC_CHECK_EOVERLONG, 2, 1, 3},
    {"[\"\xe0\x80\xaf\"]", TSC_CHECK_EOVERLONG, 3, 1, 4},
    {"[\"\xf0\x80\x80\xaf\"]", TSC_CHECK_EOVERLONG, 3, 1, 4},
    {"[\"\xed\xa0\x80\"]", TSC_CHECK_ESURROGATE, 3, 1, 4},
    {"[\"\xf4\x90\x80\x80\"]", TSC_CHECK_ERANGE, 3, 1, 4},
    {"[\"\xf5\x80\x80\x80\"]", TSC_CHECK_ERANGE, 2, 1, 3},
    {"[\"\xe2\x82\"]", TSC_CHECK_ETRUNCATED, 4, 1, 5},
    {"[\"\xf0\x9f\x98", TSC_CHECK_ETRUNCATED, 5, 1, 6},
    {"\xef\xbb\xbf{}", TSC_CHECK_EBOM, 0, 1, 1},
    {"[\xe2\x82\xac]", TSC_CHECK_EVALUE, 1, 1, 2},
    {"[1,\n 2,\n  x]", TSC_CHECK_EVALUE, 10, 3, 3},
    {"{\"a\":\r\n\t[1,\n\n\"b\"\n,}]", TSC_CHECK_EVALUE, 18, 5, 2},
    {"/* c */ 1", TSC_CHECK_EVALUE, 0, 1, 1},
    {"# c\n1", TSC_CHECK_EVALUE, 0, 1, 1},
    {"[1,2", TSC_CHECK_EEND, 4, 1, 5},
    {"{\"a\":[{\"b\":[1]}", TSC_CHECK_EEND, 15, 1, 16},
    {"[[1.5,-2],[3,-]]", TSC_CHECK_EMINUS, 14, 1, 15},
    {"[[1],[2],]", TSC_CHECK_EVALUE, 9, 1, 10},
    {"[[1],[2,[x]]]", TSC_CHECK_EVALUE, 9, 1, 10},
    {"[[1],[2]],[3]", TSC_CHECK_ETRAILING, 9, 1, 10},
    {"[true,fals]", TSC_CHECK_ELITERAL, 10, 1, 11},
    {"[nulL]", TSC_CHECK_ELITERAL, 4, 1, 5},
    {"{\"a\":truE}", TSC_CHECK_ELITERAL, 8, 1, 9},
    {"[falsee]", TSC_CHECK_EARRAY, 6, 1, 7},
    {"nullnull", TSC_CHECK_ETRAILING, 4, 1, 5},
};

// check_everywhere only proves that the paths agree with each other; the table's fixed values
// catch a mistake that they all share.
TEST(Check, BrokenTextsNameTheirFirstError)
{
    for (const Broken &b : kBroken) {
        const Result r = check_everywhere(b.text);
        EXPECT_EQ(r.error, b.error) << b.text << ": " << r;
        EXPECT_EQ(r.offset, b.offset) << b.text;
        EXPECT_EQ(r.line, b.line) << b.text;
        EXPECT_EQ(r.column, b.column) << b.text;
    }
}

// A text that must pass, with the counts expected from it.
struct Valid {
    std::string text;
    uint64_t lone_surrogates, name_nuls;
};

const Valid kValid[] = {
    {"0", 0, 0},
    {" -0.0e+00 ", 0, 0},
    {"-12345678901234567890123456789e-99999", 0, 0},
    {"[1E5,0.5,-1e-5,10,0e0]", 0, 0},
    {"true", 0, 0},
    {"[true,false,null,{\"a\":false,\"b\":[null]}]", 0, 0},
    {"[[1.5,-2],[3e1,0],[[4]],[-0.25,6]]", 0, 0},
    {"\t\r\n null \n", 0, 0},
    {R"({"a":[1,{"b":null}],"c":"d","":{}})", 0, 0},
    {"[[],{},[[]],\"\"]", 0, 0},
    {R"(["\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"])", 0, 0},
    {"[\"\xc2\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf\xed\x9f\xbf\"]", 0, 0},
    {R"(["\uD800"])", 1, 0},
    {R"(["\uDC00\uD800"])", 2, 0},
    {R"(["\uD800\uD800\uDC00"])", 1, 0},
    {R"(["\uD800x\uDC00"])", 2, 0},
    {R"(["\uD800\n"])", 1, 0},
    {R"(["\uD800", "\uDC00"])", 2, 0},
    {R"({"a\u0000b":"\u0000"})", 0, 1},
    {R"({"\u0000":{"\u0000":1}})", 0, 2},
    {"\"a \x7f long string of plain text that crosses several blocks of thirty-two bytes\"", 0, 0},
};

// Every byte a string may hold as it is, twice over, so that each lands at
// every place of a 16- and a 32-byte block.
std::string every_plain_byte()
{
    // Each round adds 94 characters: the 96 from 0x20 to 0x7F without the quote and the backslash,
    // which would end the string or start an escape. DEL (0x7F) belongs to them, as it may stand
    // unescaped. Bytes from 0x80 up are left out because alone they are not UTF-8.
    std::string s = "\"";
    for (int round = 0; round < 2; ++round)
        for (int b = 0x20; b < 0x80; ++b)
            if (b != '"' && b != '\\')
                s += char(b);
    return s + "\"";
}

TEST(Check, ValidTextsPassAndCount)
{
    EXPECT_EQ(check_everywhere(every_plain_byte()).error, 0);
    for (const Valid &v : kValid) {
        const Result r = check_everywhere(v.text);
        EXPECT_EQ(r.error, 0) << v.text << ": " << r;
        EXPECT_EQ(r.lone_surrogates, v.lone_surrogates) << v.text;
        EXPECT_EQ(r.name_nuls, v.name_nuls) << v.text;
    }
}

// Characters at every place in and across the 16- and 32-byte blocks the
// scanners test, among other multi-byte text: every path must judge them as
// the automaton does, and place the first fault where it does.
TEST(Check, Utf8JudgedAlikeAtEveryPlace)
{
    // Mostly the sequences on both sides of each limit of UTF-8, such as ED 9F BF, the last before
    // the surrogates, and ED A0 80, the first of them. Others break a character off with a plain
    // letter, a new lead byte, a quote, a backslash or a control character, or add a continuation
    // byte too many. No offsets are listed: check_everywhere compares them with the portable
    // path's.
    const struct {
        const char *bytes;
        int32_t error;   // 0: valid
    } sequences[] = {
        {"\xc2\x80", 0}, {"\xdf\xbf", 0}, {"\xe0\xa0\x80", 0}, {"\xed\x9f\xbf", 0},
        {"\xee\x80\x80", 0}, {"\xef\xbf\xbf", 0}, {"\xf0\x90\x80\x80", 0},
        {"\xf4\x8f\xbf\xbf", 0}, {"\xf3\xbf\xbf\xbf", 0},
        {"\xc0\x80", TSC_CHECK_EOVERLONG}, {"\xc1\xbf", TSC_CHECK_EOVERLONG},
        {"\xe0\x9f\xbf", TSC_CHECK_EOVERLONG}, {"\xf0\x8f\xbf\xbf", TSC_CHECK_EOVERLONG},
        {"\xed\xa0\x80", TSC_CHECK_ESURROGATE}, {"\xf4\x90\x80\x80", TSC_CHECK_ERANGE},
        {"\xf5\x80\x80\x80", TSC_CHECK_ERANGE}, {"\xff", TSC_CHECK_EUTF8},
        {"\x80", TSC_CHECK_EUTF8}, {"\xbf\xbf", TSC_CHECK_EUTF8},
        {"\xe2\x82z", TSC_CHECK_ETRUNCATED}, {"\xe2\xe2\x82\xac", TSC_CHECK_ETRUNCATED},
        {"\xc3\xa9\xa9", TSC_CHECK_EUTF8}, {"\xf0\x9f\x98\x80\x80", TSC_CHECK_EUTF8},
        {"\xe2\x82\"", TSC_CHECK_ETRUNCATED}, {"\xf0\x9f\\n", TSC_CHECK_ETRUNCATED},
        {"\xe2\x82\x01", TSC_CHECK_ETRUNCATED}, {"\x01", TSC_CHECK_ECONTROL},
    };
    // Characters of two, three and four bytes, 15 bytes in all, so that the sequence under test
    // has multi-byte neighbours on both sides.
    const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xc3\xa9\xf0\x9f\x98\x80";
    for (const auto &seq : sequences) {
        // The sequence starts at offset 2 + lead + 15, so from 17 to 56: forty places in a row,
        // which covers all 32 positions in a block and the characters that straddle two blocks.
        for (size_t lead = 0; lead < 40; ++lead) {
            const std::string s = cat({"[\"", std::string(lead, 'a'), text, seq.bytes, text, text,
                                       "\",\"", text, text, text, "\"]"});
            const Result r = check_everywhere(s);
            EXPECT_EQ(r.error, seq.error) << lead << ": " << s;
        }
    }
}

// Texts long enough for the scanners' 64-byte windows (arrays of numbers;
// names, strings and indentation; runs longer than a window), with each byte in turn replaced by one
// that changes a token's shape or what follows it, and cut at every place:
// every path must judge the result as the automaton does.
TEST(Check, MutatedTextsJudgedAlikeAtEveryPlace)
{
    // Three groups of arrays separated by commas, with no array around them. That makes it two
    // levels deep and no valid text by itself; the tests below supply the surroundings.
    const std::string pairs = "[[-65.613616999999977,43.42027],[0,-0.5],[7,12.25],[1e5,-2E-3],"
                              "[-0.0,10],[3.25,-1]],[[4,5.5],[6,7]],[[8],[9,0.125],[1,2]]";
    const std::string numbers = cat({"[", pairs, "]"});
    const std::string pretty =
        "{\n  \"name\": \"a value of some length\",\n      \"n\": 12345,\n  \"list\": [true, "
        "false, null, \"x\\\"y\"],\n\t\"deep\": {\"a\": \"\xc3\xa9t\xc3\xa9\", \"b\": []}\r\n}";
    // Both runs, of letters and of spaces, are 150 bytes long, more than two 64-byte windows.
    const std::string runs = cat({"[\"", std::string(150, 'a'), "\",", std::string(150, ' '), "1]"});
    // With the outer brackets the numbers nest three deep, so a bound of 2 must fail. The same
    // text is a base below with a bound of exactly 3, where a mutation to "[" can go one level too
    // deep.
    EXPECT_EQ(check_everywhere(numbers, 0, 2).error, TSC_CHECK_EDEPTH);
    const struct {
        const std::string &text;
        uint32_t depth;
    } bases[] = {{numbers, 0}, {numbers, 3}, {pretty, 0}, {runs, 0}};
    for (const auto &base : bases) {
        EXPECT_EQ(check_everywhere(base.text, 0, base.depth).error, 0) << base.text;
        // The first and the last byte stay as they are; each byte between them is replaced in turn
        // by each of the 21 characters.
        for (size_t at = 1; at + 1 < base.text.size(); ++at) {
            for (char b : {'-', '0', '5', '.', 'e', '+', ',', ']', '[', '}', ' ', '\n', 'x', '"',
                           '\\', ':', '{', 't', '\t', '\x01', '\xc3'}) {
                std::string broken = base.text;
                broken[at] = b;
                // The result is dropped on purpose. Some mutations leave the text valid, such as
                // one digit for another, so no fixed verdict can be expected; the test lies in the
                // comparisons inside check_everywhere.
                check_everywhere(broken, 0, base.depth);
            }
            check_everywhere(base.text.substr(0, at), 0, base.depth);
        }
    }
    // The same inside an object and at the top, where "],[" ends the text.
    EXPECT_EQ(check_everywhere(cat({"{\"a\":", pairs.substr(0, pairs.find("]],") + 2), "}"})).error, 0);
    // Without an array around them the first group is already the whole value, so the comma behind
    // it is trailing text.
    EXPECT_EQ(check_everywhere(pairs).error, TSC_CHECK_ETRAILING);
    // "],[" right after a number where no array holds the two.
    const std::string flat = "[1,2.5,-3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]";
    // The first array fills offsets 0 to flat.size() - 1, so the comma right behind it is the
    // first byte too many.
    const Result top = check_everywhere(cat({flat, ",", flat}));
    EXPECT_EQ(top.error, TSC_CHECK_ETRAILING);
    EXPECT_EQ(top.offset, flat.size());
    // The text {"a": takes 5 bytes, which puts the comma at flat.size() + 5. In an object that
    // comma is fine, and the error is the "[" one byte later, where a name must start.
    const Result member = check_everywhere(cat({"{\"a\":", flat, ",", flat, "}"}));
    EXPECT_EQ(member.error, TSC_CHECK_ENAME);
    EXPECT_EQ(member.offset, flat.size() + 6);
}

// The flag allows any number of values, none included, with any white space between them, not just
// line breaks. Values that touch are an error at the second one's first byte: offset 3 in
// "[1][2]".
TEST(Check, LinesModeTakesValuesSeparatedByWhiteSpace)
{
    const struct {
        std::string text;
        int32_t error;
        uint64_t offset;
    } cases[] = {
        {"", 0, 0},
        {"\n\n", 0, 0},
        {"{\"a\":1}\n{\"a\":2}\n", 0, 0},
        {"1 2\t3\r\n\"x\" [] {}", 0, 0},
        {"1\n2", 0, 0},
        {"[1][2]", TSC_CHECK_ESPACE, 3},
        {"\"a\"\"b\"", TSC_CHECK_ESPACE, 3},
        {"1\n,2", TSC_CHECK_EVALUE, 2},
        {"{}\n{", TSC_CHECK_EEND, 4},
        {"true\nfals", TSC_CHECK_EEND, 9},
    };
    for (const auto &c : cases) {
        const Result r = check_everywhere(c.text, TSC_CHECK_LINES);
        EXPECT_EQ(r.error, c.error) << c.text << ": " << r;
        if (c.error) {
            EXPECT_EQ(r.offset, c.offset) << c.text;
        }
    }
    // The same kind of text without the flag must fail, which shows that the cases above pass
    // because of it.
    EXPECT_EQ(check_text("1 2").error, TSC_CHECK_ETRAILING);
}

TEST(Check, DepthBoundHoldsAtItsEdge)
{
    for (uint32_t bound : {1u, 2u, 5u, 64u, TSC_CHECK_MAX_DEPTH}) {
        for (const char *open : {"[", "{\"k\":"}) {
            const char *close = open[0] == '[' ? "]" : "}";
            // Wraps "0" in exactly `bound` containers, then `past` in one more. For a bound of 2
            // these are [[0]] and [[[0]]], and the error is at offset 2, the third opener. With
            // {"k": as the opener, 5 bytes long, it is at 10.
            std::string at = "0", past;
            for (uint32_t i = 0; i < bound; ++i)
                at = cat({open, at, close});
            past = cat({open, at, close});
            EXPECT_EQ(check_everywhere(at, 0, bound).error, 0) << bound;
            const Result r = check_everywhere(past, 0, bound);
            EXPECT_EQ(r.error, TSC_CHECK_EDEPTH) << bound;
            EXPECT_EQ(r.offset, std::string_view(open).size() * bound) << bound;
        }
    }
    // A depth of 0 at init selects the default bound. That many openers are still within it, so
    // the text merely ends too early; one more is a depth error.
    std::string deep(TSC_CHECK_DEFAULT_DEPTH, '[');
    EXPECT_EQ(check_text(deep + "[").error, TSC_CHECK_EDEPTH);
    EXPECT_EQ(check_text(deep).error, TSC_CHECK_EEND);
    // An array opened right after a number in an array counts too.
    const Result inner = check_everywhere("[1,[2]]", 0, 1);
    EXPECT_EQ(inner.error, TSC_CHECK_EDEPTH);
    EXPECT_EQ(inner.offset, 3u);
    // Closing an array gives its level back: three siblings in a row still need only two levels.
    EXPECT_EQ(check_everywhere("[[1],[2,3],[4]]", 0, 2).error, 0);
    // Levels of either kind stay apart however deep: the closer must match.
    EXPECT_EQ(check_text(cat({std::string(9, '['), "{\"k\":", std::string(9, '[')}) + "]]]]]]]]]]").error,
              TSC_CHECK_EOBJECT);
}

TEST(Check, InitFeedAndEndRefuseMisuse)
{
    TSCCheck c;
    EXPECT_EQ(TSCCheckInit(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(TSCCheckInit(nullptr, nullptr, TSC_CHECK_MAX_DEPTH + 1, 0, &c), 0);
    // A flags value of 4 must be refused by init, not ignored.
    EXPECT_EQ(TSCCheckInit(nullptr, nullptr, 0, 4, &c), 0);
    EXPECT_EQ(TSCCheckFeed("1", 1, nullptr), 0);
    EXPECT_EQ(TSCCheckEnd(nullptr), 0);
    // The reader takes any result that is not positive as the end of its input, so -1 ends a
    // document that reads through a missing state.
    EXPECT_EQ(TSCCheckCallback(nullptr, 0, 0, nullptr), -1);

    ASSERT_EQ(TSCCheckInit(nullptr, nullptr, 0, 0, &c), 1);
    EXPECT_STREQ(c.message, "");
    EXPECT_EQ(TSCCheckCallback(nullptr, 0, 0, &c), -1);  // no source to read
    // A null pointer with a length is refused without spoiling the state: the feeds after it
    // succeed and the text still ends well. With length 0 a null pointer is fine.
    EXPECT_EQ(TSCCheckFeed(nullptr, 1, &c), 0);
    EXPECT_EQ(TSCCheckFeed(nullptr, 0, &c), 1);
    EXPECT_EQ(TSCCheckFeed("[1", 2, &c), 1);
    EXPECT_EQ(TSCCheckFeed("]", 1, &c), 1);
    EXPECT_EQ(TSCCheckEnd(&c), 1);
    // Ending twice gives the same answer. A feed after the end is refused, yet records no error,
    // so the verdict already given stands.
    EXPECT_EQ(TSCCheckEnd(&c), 1);
    EXPECT_EQ(TSCCheckFeed("x", 1, &c), 0);  // the text has ended
    EXPECT_EQ(c.error, 0);

    EXPECT_STREQ(TSCCheckMessage(0), "");
    EXPECT_STREQ(TSCCheckMessage(TSC_CHECK_ECOLON), "expected ':' after member name");
    EXPECT_STREQ(TSCCheckMessage(-1), "unknown error");
    // This takes TSC_CHECK_EBOM as the highest code; a code added behind it needs a new bound
    // here.
    EXPECT_STREQ(TSCCheckMessage(TSC_CHECK_EBOM + 1), "unknown error");
}

// The public suite: y_ accepted, n_ rejected at a position inside or at the
// end of the text, i_ as the decisions file says.
TEST(Check, PublicSuite)
{
    const fs::path data = fs::path(TARN_SOURCE_DIR) / "tarnscan" / "tests" / "data";
    std::map<std::string, std::string> decided;
    std::ifstream list(data / "check_i_decisions.txt");
    ASSERT_TRUE(list) << "decisions file missing";
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line holds a verdict and a file name, separated by white space. Only the word "accept"
        // means accepted below; any other verdict means rejected.
        std::istringstream fields(line);
        std::string verdict, file;
        fields >> verdict >> file;
        decided[file] = verdict;
    }
    size_t files = 0;
    std::set<std::string> seen_i;
    for (const auto &entry : fs::directory_iterator(data / "JSONTestSuite" / "test_parsing")) {
        const std::string name = entry.path().filename().string();
        // Binary mode keeps line ends and odd bytes as they are on disk, on which verdicts and
        // offsets depend.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Result r = check_everywhere(text);
        ++files;
        if (name[0] == 'y') {
            EXPECT_EQ(r.error, 0) << name << ": " << r;
        } else if (name[0] == 'n') {
            EXPECT_NE(r.error, 0) << name;
            EXPECT_LE(r.offset, text.size()) << name;
        } else {
            // The lookup uses count() because decided[name] would add a missing name, and the size
            // comparison after the loop would then no longer hold.
            ASSERT_TRUE(decided.count(name)) << name << " has no decision";
            seen_i.insert(name);
            EXPECT_EQ(r.error == 0, decided[name] == "accept") << name << ": " << r;
        }
    }
    // Every file seen here has a decision, so equal sizes mean that the two sets of names are the
    // same.
    EXPECT_EQ(seen_i.size(), decided.size()) << "a decision names no file";
    // Guards against a data directory that is there but nearly empty, with which the loop would
    // pass without testing much.
    EXPECT_GT(files, 300u);
}

// A document over a RecordingSource, optionally through a checker.
struct Reading {
    // The source and the checker are members because the callbacks work on their addresses for as
    // long as the document is open, and the tests look at both afterwards.
    tarn_unit::RecordingSource source;
    TSCCheck check;
    std::string trace;
    int32_t balance = 0;

    // Reads the whole document in the constructor. The small block forces many refills on a long
    // text, and the optional checker sits between reader and source: the reader calls it, and it
    // calls the source.
    Reading(std::string text, size_t piece, bool checked, uint32_t flags, uint64_t block = 600)
    {
        source.text = std::move(text);
        source.piece = piece;
        TSCInputCallback callback = &tarn_unit::RecordingSource::read;
        void *data = &source;
        if (checked) {
            EXPECT_EQ(TSCCheckInit(callback, data, 0, flags, &check), 1);
            callback = &TSCCheckCallback;
            data = &check;
        }
        TSCDocument *doc = _TSCOpenDocument(callback, data, nullptr, block, 16);
        EXPECT_NE(doc, nullptr);
        // Two documents lie in different blocks, so their calls compare only as offsets from the
        // block. Opening refills once, which leaves one recorded call to convert here;
        // calls_in_block converts those from index 1 on. Converting call 0 again there would spoil
        // it.
        source.block = reinterpret_cast<const char *>(doc);
        for (auto &call : source.calls)   // the first call ran before open returned
            call.buffer_at -= reinterpret_cast<int64_t>(doc);
        trace = tarn_test::walk_document(doc, {}).trace;
        // Read before closing, which frees the block that the document lives in. Closing also
        // reads the source to its end, so those calls are recorded too, and the checker gets to
        // see the end of the text.
        balance = doc->balance;
        TSCCloseDocument(doc);
    }

    std::vector<tarn_unit::Call> calls_in_block() const
    {
        std::vector<tarn_unit::Call> out = source.calls;
        for (size_t i = 1; i < out.size(); ++i)
            out[i].buffer_at -= reinterpret_cast<int64_t>(source.block);
        return out;
    }
};

TEST(Check, ReaderReadsThroughItAsThroughTheSource)
{
    std::string text = "{\"list\":[";
    for (int i = 0; i < 200; ++i)
        text += cat({i ? "," : "", "{\"n\":", std::to_string(i), ",\"s\":\"caf\xc3\xa9 \\u00e9\"}"});
    text += "]}";
    for (size_t piece : {size_t(1), size_t(7), size_t(100), SIZE_MAX}) {
        Reading direct(text, piece, false, 0);
        Reading checked(text, piece, true, 0);
        EXPECT_EQ(checked.trace, direct.trace);
        EXPECT_EQ(checked.balance, 0);
        // Equal calls mean that the checker passes on place, room and offset unchanged, so the
        // reader's window moves just as it does without it.
        EXPECT_EQ(checked.calls_in_block(), direct.calls_in_block()) << piece;
        EXPECT_EQ(checked.check.error, 0);
        EXPECT_TRUE(checked.check.finished);
        EXPECT_EQ(checked.check.source_offset, text.size());
    }
    // Without STOP an error changes nothing the reader sees.
    const std::string broken = "[1,2 3,4]";
    Reading direct(broken, 2, false, 0);
    Reading checked(broken, 2, true, 0);
    EXPECT_EQ(checked.trace, direct.trace);
    EXPECT_EQ(checked.calls_in_block(), direct.calls_in_block());
    EXPECT_EQ(checked.check.error, TSC_CHECK_EARRAY);
    EXPECT_EQ(checked.check.offset, 5u);
}

// A source that claims more than the room it was offered: the checker reads
// and hands on no more than the room.
TEST(Check, CallbackKeepsToTheRoom)
{
    struct Boastful {
        static int64_t read(char *buffer, uint64_t room, int64_t offset, void *)
        {
            if (offset > 0)
                return 0;
            std::memset(buffer, ' ', room);
            buffer[0] = '1';
            return int64_t(room) + 5;
        }
    };
    TSCCheck c;
    ASSERT_EQ(TSCCheckInit(&Boastful::read, nullptr, 0, 0, &c), 1);
    // The buffer is larger than the room of 4 and filled with 'x'. The source claims 4 + 5 = 9
    // bytes; a checker that believed it would read an 'x' behind the "1" and its spaces and report
    // an error, which the check of c.error would show.
    std::vector<char> buffer(8, 'x');
    EXPECT_EQ(TSCCheckCallback(buffer.data(), 4, 0, &c), 4);
    EXPECT_EQ(c.source_offset, 4u);
    EXPECT_EQ(TSCCheckCallback(buffer.data(), 4, 4, &c), 0);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(TSCCheckCallback(buffer.data(), 4, 4, &c), 0);   // ended: the source is not asked again
}

TEST(Check, StopEndsTheInputAtTheFirstError)
{
    const struct {
        std::string text;
        uint64_t offset;
    } cases[] = {
        {R"({"a":1,"b" 2,"c":3})", 11},
        {"[1,2,[3,4]],[5]", 11},
        {"[\"ok\",\"bad \x01\"]", 11},
        {"x", 0},
        {"[1,2", 4},   // found at the end: nothing to cut
    };
    for (const auto &c : cases) {
        for (size_t piece : {size_t(1), size_t(3), SIZE_MAX}) {
            Reading checked(c.text, piece, true, TSC_CHECK_STOP);
            // With TSC_CHECK_STOP the reader must see just the bytes before the error, so its
            // trace and balance have to match a plain reading of the text cut at that offset.
            Reading prefix(c.text.substr(0, c.offset), piece, false, 0);
            EXPECT_EQ(checked.trace, prefix.trace) << c.text << " in pieces of " << piece;
            EXPECT_EQ(checked.balance, prefix.balance) << c.text;
            EXPECT_NE(checked.check.error, 0);
            EXPECT_EQ(checked.check.offset, c.offset) << c.text;
            // The source is not called again once the input was cut.
            int64_t delivered = 0;
            for (const auto &call : checked.source.calls)
                delivered += call.result > 0 ? call.result : 0;
            EXPECT_LE(uint64_t(delivered), c.text.size());
            // When the error lies inside the text, the source's last call is the one that
            // delivered the faulty byte, and not even closing the document asks it again. For
            // "[1,2" the error is the end itself, so the last call is the one that found nothing
            // more.
            EXPECT_EQ(checked.source.calls.back().result > 0, c.offset < c.text.size()) << c.text;
        }
    }
}

}  // namespace
