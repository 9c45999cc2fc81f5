// Whole-document walks: every document of each table must give the trace
// stated beside it through every block size and however few bytes the
// callback hands over per call, so that numbers, escapes, surrogate pairs
// and names are cut by every possible chunk boundary.
#include "trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using tarn_test::BlockOptions;
using tarn_test::Numbers;
using tarn_test::Walk;

// One row of a table: the input, the trace a full reading walk must give, and the name shown in
// failures. The trace ends with the balance the document is left with, so a row checks how the
// text ended as well as its values. The reserve comes last with a default, so that only the rows
// about depth or name room need to state it.
struct Case {
    const char *what;
    std::string text;
    std::string trace;
    uint32_t stack_reserve = 64;
};

struct Block {
    uint64_t size;
    bool caller_block;
};

// The smallest block must stay first: expect_traces counts string pieces only for the size at
// index 0. The middle one is handed over by the caller, the other two are not, so both ways of
// opening a document are walked.
const Block kBlocks[] = {{600, false}, {3072, true}, {uint64_t{1} << 20, false}};
const size_t kPieces[] = {1, 2, 3, 7, tarn_test::kWhole};

std::string piece_name(size_t piece)
{
    return piece == tarn_test::kWhole ? "whole" : std::to_string(piece);
}

// Concatenates parts; spares the tables operator+ chains, which g++ 12 warns
// about spuriously at -O2 (-Wrestrict).
std::string cat(std::initializer_list<std::string_view> parts)
{
    // The parts are views, so temporaries such as those of std::to_string must live until this
    // copy is made; they do, as they last to the end of the calling expression. A std::string part
    // brings its length along and keeps NUL bytes.
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

// Runs every case through every block and piece size three times: reading
// every value, leaving the scalars to TSCNext, and leaving every container
// after its first child. Returns, per case, the most
// pieces a string came in through the smallest block.
std::vector<size_t> expect_traces(const std::vector<Case> &cases,
                                  Numbers numbers = Numbers::Value)
{
    std::vector<size_t> pieces_at_smallest;
    tarn_test::WalkOptions read, skip, first;
    read.numbers = numbers;
    // No number mode is set here, because this walk reads no scalar itself.
    skip.skip_values = true;
    first.numbers = numbers;
    first.first_child_only = true;
    for (const Case &c : cases) {
        size_t most = 0;
        // The traces for the other two walks are derived from the stated one, so a table row needs
        // only one trace and the three expectations cannot drift apart.
        std::string skeleton = tarn_test::skeleton(c.trace);
        std::string first_children = tarn_test::first_children(c.trace);
        for (const Block &block : kBlocks) {
            BlockOptions open{block.size, c.stack_reserve, block.caller_block};
            // With three blocks and five piece sizes each case is walked 15 * 3 = 45 times. The
            // checks are EXPECTs, so one failing combination does not hide the others, and the
            // label tells which one it was.
            for (size_t piece : kPieces) {
                std::string where = cat({c.what, ", block ", std::to_string(block.size),
                                         ", pieces of ", piece_name(piece)});
                Walk walk = tarn_test::walk_text(c.text, piece, open, read);
                EXPECT_EQ(walk.trace, c.trace) << where;
                EXPECT_EQ(walk.faults, "") << where;
                // Has to come before the next walk overwrites the result. Only the reading walk
                // counts, and the maximum is taken over all piece sizes.
                if (block.size == kBlocks[0].size)
                    most = std::max(most, walk.most_pieces);
                walk = tarn_test::walk_text(c.text, piece, open, skip);
                EXPECT_EQ(walk.trace, skeleton) << where << ", values passed over";
                EXPECT_EQ(walk.faults, "") << where << ", values passed over";
                walk = tarn_test::walk_text(c.text, piece, open, first);
                EXPECT_EQ(walk.trace, first_children) << where << ", first children only";
                EXPECT_EQ(walk.faults, "") << where << ", first children only";
            }
        }
        // Pushed once per case and in table order, so that a caller may pair index i of the result
        // with index i of its cases.
        pieces_at_smallest.push_back(most);
    }
    return pieces_at_smallest;
}

std::string repeat(const std::string &unit, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; i++)
        out += unit;
    return out;
}

TEST(TraceWalk, NestingNamesAndTopLevelValues)
{
    // The depth rows come in pairs around the limit: "[[1]]" needs a reserve of 4. With 3, both
    // arrays are still entered but the number is not reported, and the balance is 3, one more than
    // the arrays entered. Names do not count against the reserve in this way: names of 8, 12 and
    // 14 bytes pass with a reserve of 8. A name stops at an escaped NUL, whereas a string value
    // keeps it.
    expect_traces({
        {"walked example", R"({"a":1,"b":[true,"x"]})", R"({"a":1,"b":[true,"x"]} balance=0)"},
        {"nested containers", R"([[[]],{},[{}],{"x":{"y":[1,[2]]}}])",
         R"([[[]],{},[{}],{"x":{"y":[1,[2]]}}] balance=0)"},
        {"white space everywhere", " \t\r\n[ 1 , { \"k\" : [ ] } ]\n", R"([1,{"k":[]}] balance=0)"},
        {"top-level values", R"("a" , {} , [] ,null, 1)", R"("a",{},[],null,1 balance=0)"},
        {"empty text", "", " balance=0"},
        {"only white space", "  \n\t ", " balance=0"},
        {"empty, spaced and repeated names", R"({"":0,"a b":1,"a":2,"a":3})",
         R"({"":0,"a b":1,"a":2,"a":3} balance=0)"},
        {"name with escapes", R"({"n\u00e9\t\"":1})", R"({"n\xc3\xa9\x09\"":1} balance=0)"},
        {"name ends at an escaped NUL", R"({"a\u0000b":1,"c":2})", R"({"a":1,"c":2} balance=0)"},
        {"depth beyond the reserve", "[[1]]", "[[]] balance=3", 3},
        {"depth within the reserve", "[[1]]", "[[1]] balance=0", 4},
        {"member depth beyond the reserve", R"({"a":{"b":{"c":1}}})", R"({"a":{"b":{}}} balance=4)", 4},
        {"member depth within the reserve", R"({"a":{"b":{"c":1}}})",
         R"({"a":{"b":{"c":1}}} balance=0)", 5},
        {"names longer than the head room", R"({"longname":[1,2],"abcdefghijkl":{"mnopqrstuvwxyz":"v"}})",
         R"({"longname":[1,2],"abcdefghijkl":{"mnopqrstuvwxyz":"v"}} balance=0)", 8},
    });
}

TEST(TraceWalk, StringEscapes)
{
    expect_traces({
        {"short escapes", R"(["\b\f\n\r\t\/\\\"\'"])", R"(["\x08\x0c\x0a\x0d\x09/\\\"'"] balance=0)"},
        {"upper-case escapes", R"(["\B\F\N\R\T"])", R"(["\x08\x0c\x0a\x0d\x09"] balance=0)"},
        {"other escaped bytes stand for themselves", R"(["\v\q\1\ "])", R"(["vq1 "] balance=0)"},
        {"x escapes", R"(["\x41\xff\x4G\X7e"])", R"(["A\xffP~"] balance=0)"},
        {"u escapes of one to three bytes", R"(["\u0041\u00e9\u20AC\uffff"])",
         R"(["A\xc3\xa9\xe2\x82\xac\xef\xbf\xbf"] balance=0)"},
        {"surrogate pairs in any case", R"(["\ud83d\ude00\uD83D\UDE00\uDBFF\uDFFF"])",
         R"(["\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"] balance=0)"},
        {"lone surrogate halves vanish", R"(["a\ud83dx","\ude00b","\ud83d\u0041","\ud83d","\ud83d\n"])",
         R"(["ax","b","A","","\x0a"] balance=0)"},
        {"escaped NULs stay in the value", R"(["a\u0000b","\x00",1])", R"(["a\x00b","\x00",1] balance=0)"},
        {"raw control and UTF-8 bytes pass", "[\"\x01\x7f\xc3\xa9\t\"]", R"(["\x01\x7f\xc3\xa9\x09"] balance=0)"},
        {"short u escape takes the quote", R"(["\u41",9,"z"])", R"(["\xe4\x80\x9c9,"] balance=0)"},
        {"text after the closing quote", R"(["abc"  xyz ,1])", R"(["abc",1] balance=0)"},
        {"input ends inside a string", R"(["abc)", R"(["abc"] balance=1)"},
        {"input ends inside an escape", R"(["ab\u00)", R"(["ab"] balance=1)"},
    });
}

TEST(TraceWalk, LongStringsComeInPiecesThatJoin)
{
    // 31 bytes of source that decode to 13, so 300 copies still make 3900 decoded bytes, far more
    // than a 600-byte block can hold at once.
    const std::string unit = R"(ab\n\u00e9\ud83d\ude00\x41\"\\ )";
    // Spelled the way a trace prints it: control and non-ASCII bytes as \x escapes, quote and
    // backslash still escaped.
    const std::string decoded = R"(ab\x0a\xc3\xa9\xf0\x9f\x98\x80A\"\\ )";
    const std::vector<Case> cases = {
        {"plain", cat({"[\"", std::string(5000, 'x'), "\",7]"}),
         cat({"[\"", std::string(5000, 'x'), "\",7] balance=0"})},
        {"escapes cut by the window's end", cat({"{\"k\":\"", repeat(unit, 300), "\",\"n\":2}"}),
         cat({"{\"k\":\"", repeat(decoded, 300), "\",\"n\":2} balance=0"})},
        {"escaped NUL before a refill", cat({"[\"\\u0000", std::string(1500, 'z'), "\",1]"}),
         cat({"[\"\\x00", std::string(1500, 'z'), "\",1] balance=0"})},
    };
    // Equal traces alone would also pass if each string had fitted the window. The piece counts
    // prove that every case really was split and joined again.
    std::vector<size_t> pieces = expect_traces(cases);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_GT(pieces[i], 1u) << cases[i].what << ": one piece through a 600-byte block";
}

// A member name longer than the window is kept as far as the name limit
// asks and the window can always hold it (443 bytes through the 600-byte
// block with a stack reserve of 64), the same for every chunking. Kept to
// all of those 443 bytes, it leaves the array after it no room for an
// element: the document ends inside the array, cut short.
TEST(TraceWalk, NameLongerThanTheWindowKeepsItsFirstPiece)
{
    const std::string name(700, 'n');
    const std::string text = cat({"{\"", name, "\":[1,\"v\"],\"b\":2}"});
    for (const Block &block : kBlocks) {
        for (uint64_t limit : {uint64_t(400), uint64_t(1) << 20}) {
            for (size_t piece : kPieces) {
                tarn_test::WalkOptions read;
                read.name_limit = limit;
                Walk walk = tarn_test::walk_text(text, piece, BlockOptions{block.size, 64, block.caller_block},
                                                 read);
                std::string where = cat({"block ", std::to_string(block.size), ", limit ",
                                         std::to_string(limit), ", pieces of ", piece_name(piece)});
                std::string kept = name.substr(0, std::min<uint64_t>(limit, name.size()));
                std::string want = cat({"{\"", kept, "\":[1,\"v\"],\"b\":2} balance=0"});
                if (block.size == 600 && limit > 400)
                    want = cat({"{\"", name.substr(0, 443), "\":[]} balance=3"});
                EXPECT_EQ(walk.trace, want) << where;
                EXPECT_EQ(walk.faults, "") << where;
            }
        }
    }
}

// Shifts a run of mixed values against the window's end one byte at a time,
// so that through a 600-byte block every byte of every escape, surrogate
// pair, number and name meets the end of the window somewhere.
TEST(TraceWalk, WindowEndsAtEveryOffset)
{
    const std::string unit = R"("x\u00e9\ud83d\ude00\n",-12345.625e-2,true,null,{"k\t":[]},)";
    const std::string traced = R"("x\xc3\xa9\xf0\x9f\x98\x80\x0a",-123.45625,true,null,{"k\x09":[]},)";
    // Each unit ends in a comma, so the closing 0 gives the last one a value to follow it. The
    // padding is white space, which leaves no mark in a trace, and one expected text serves all
    // shifts.
    std::string want = cat({"[", repeat(traced, 40), "0] balance=0"});
    // A unit is 59 bytes long, so shifts 0 to 59 slide one whole unit past any fixed point of the
    // window.
    for (size_t shift = 0; shift <= unit.size(); shift++) {
        std::string text = cat({"[", std::string(shift, ' '), repeat(unit, 40), "0]"});
        for (size_t piece : {size_t{1}, tarn_test::kWhole}) {
            Walk walk = tarn_test::walk_text(text, piece, BlockOptions{600, 64, false});
            EXPECT_EQ(walk.trace, want) << "shift " << shift << ", pieces of " << piece_name(piece);
            EXPECT_EQ(walk.faults, "") << "shift " << shift << ", pieces of " << piece_name(piece);
        }
    }
}

// Numbers of about the 32 bytes that passing over plain containers looks at
// in one go, integers and fractions, shifted against the 600-byte window's
// end: passed over they leave the walk exactly where reading them does.
TEST(TraceWalk, LongNumbersPassedOverAtTheWindowEnd)
{
    std::string unit;
    // The integer has as many bytes as digits says and the fraction one more: a sign, digits - 3
    // ones and ".25". The lengths thus run from 29 to 34, on both sides of 32.
    for (size_t digits : {29, 30, 31, 32, 33})
        unit += cat({"[", std::string(digits, '7'), ",-", std::string(digits - 3, '1'), ".25],"});
    tarn_test::WalkOptions skip_values, first_child;
    skip_values.skip_values = true;
    first_child.first_child_only = true;
    for (size_t shift = 0; shift <= 40; shift++) {
        // The inner array starts with a plain 0, so the first-child walk leaves it at once and has
        // all the long numbers, some 4000 bytes over several windows, still to pass over.
        std::string text = cat({"[", std::string(shift, ' '), "[0,", repeat(unit, 12), "0],1]"});
        const BlockOptions block{600, 64, false};
        Walk full = tarn_test::walk_text(text, tarn_test::kWhole, block);
        // The expectations below are derived from this walk and not written out, so the test stops
        // if the reference itself did not end in balance.
        ASSERT_EQ(full.trace.substr(full.trace.size() - 10), " balance=0") << "shift " << shift;
        for (size_t piece : {size_t{1}, size_t{7}, tarn_test::kWhole}) {
            std::string where = cat({"shift ", std::to_string(shift), ", pieces of ", piece_name(piece)});
            Walk skipped = tarn_test::walk_text(text, piece, block, skip_values);
            EXPECT_EQ(skipped.trace, tarn_test::skeleton(full.trace)) << where;
            Walk first = tarn_test::walk_text(text, piece, block, first_child);
            EXPECT_EQ(first.trace, tarn_test::first_children(full.trace)) << where;
            EXPECT_EQ(skipped.faults + first.faults, "") << where;
        }
    }
}

TEST(TraceWalk, NumberValues)
{
    // Values come out as doubles: 12345678901234567890 prints as the nearest one, ...7168, and
    // numbers out of range become infinity or a zero that keeps its sign. A leading zero does not
    // mean octal, so 010 is 10, while 0x is read as hexadecimal.
    expect_traces({
        {"JSON numbers", "[0,-0,1,-1,12345,1.5,-2.25e3,2E-2,0.1,1e5,12345678901234567890]",
         "[0,-0,1,-1,12345,1.5,-2250,0.02,0.1,1e+05,12345678901234567168] balance=0"},
        {"beyond the double range", "[1E400,-1e400,1e-400,-1e-400]", "[inf,-inf,0,-0] balance=0"},
        {"C forms", "[0x1F,010,+7,-0x10,-inf]", "[31,10,7,-16,-inf] balance=0"},
        {"a sign without digits", "[-]", "[-0] balance=0"},
        {"white space after the sign", "[- 1.5,-\t2]", "[-1.5,-2] balance=0"},
        {"top-level number at the end of the input", "-123.5", "-123.5 balance=0"},
        {"followed by closers and colons", R"({"a":[1],"b":{"c":2}})", R"({"a":[1],"b":{"c":2}} balance=0)"},
        {"numbers cut by the window's end", cat({"[", repeat("1234567.125,", 400), "-9]"}),
         cat({"[", repeat("1234567.125,", 400), "-9] balance=0"})},
    });
}

TEST(TraceWalk, NumberTexts)
{
    // Nothing is converted here, so 1E400 and 010 keep their spelling. White space after a sign
    // belongs to the text and is printed as an escape: \x201.5 is a space followed by 1.5.
    expect_traces({
        {"texts as written", "[0,-0,12345678901234567890,1E400,0x1F,010,+7,-1.5e-3,1e5]",
         "[0,-0,12345678901234567890,1E400,0x1F,010,+7,-1.5e-3,1e5] balance=0"},
        {"a sign without digits", "[-]", "[-] balance=0"},
        {"white space after the sign", "[- 1.5,-\t2]", "[-\\x201.5,-\\x092] balance=0"},
        {"texts cut by the window's end", cat({"[", repeat("-98765432109876543210e-7,", 300), "5]"}),
         cat({"[", repeat("-98765432109876543210e-7,", 300), "5] balance=0"})},
    },
                  Numbers::Text);
}

TEST(TraceWalk, Literals)
{
    // The letters after the first are passed over unchecked up to the next separator or closer, so
    // "nil" gives null and "truex" gives true.
    expect_traces({
        {"literals", "[true,false,null]", "[true,false,null] balance=0"},
        {"only the first letter counts", "[TRUE,True,t,truex,nil,Fx,NULL]",
         "[true,true,true,true,null,false,null] balance=0"},
        {"top-level literal", "false", "false balance=0"},
    });
}

TEST(TraceWalk, Comments)
{
    // A comment is passed over where a value may start: before the root, after a bracket or after
    // a comma. Behind a finished value the # ends the container like any other unexpected byte,
    // and the balance turns to -1.
    expect_traces({
        {"before the root value", "# note\n[1]", "[1] balance=0"},
        {"after an opening bracket", "[# a\n1]", "[1] balance=0"},
        {"several, after a comma", "[1,# a\n# b\n2]", "[1,2] balance=0"},
        {"after a value ends its array", "[1 # x\n]", "[1] balance=-1"},
        {"running to the end of the input", "[1,# x", "[1] balance=1"},
        {"after a top-level value", "1 # x", "1 balance=-1"},
    });
}

TEST(TraceWalk, StraySeparatorsClosersAndTrailingText)
{
    // The balance separates tolerated slips from broken text: stray commas or a closer of the
    // other kind leave 0, text that cuts a container short or trails the root leaves -1. In
    // "[1,@,2]" the array ends at the @, and the 2 is then read as a top-level value.
    expect_traces({
        {"stray commas", "[[1,],[,1],[1,,2]]", "[[1],[1],[1,2]] balance=0"},
        {"stray top-level commas", ",1,", "1 balance=0"},
        {"either closer ends either container", R"([[1},{"a":1]])", R"([[1],{"a":1}] balance=0)"},
        {"array ended by a value", "[1 2]", "[1] balance=-1"},
        {"name without a colon", R"({"a" 1})", "{} balance=0"},
        {"name followed by a comma", R"({"a","b":1})", R"({"b":1} balance=0)"},
        {"member without a comma", R"({"a":1 "b":2})", R"({"a":1} balance=-1)"},
        {"member without a string name", R"({1:2,"a":3})", "{} balance=-1"},
        {"unknown byte ends its array", "[1,@,2]", "[1],2 balance=-1"},
        {"one trailing byte", "{} x", "{} balance=-1"},
        {"two trailing bytes", "{} xy", "{} balance=-1"},
        {"trailing white space", "{}  \n\t", "{} balance=0"},
    });
}

// A NUL byte of the input ends the input there, however it was delivered;
// only inside a comment is it passed over like any other byte.
TEST(TraceWalk, RawNulEndsTheInput)
{
    // The s suffix is needed, as a plain literal would be cut at its first NUL on conversion to
    // std::string. The space after \0 matters too: without it "\034" would be a single octal
    // escape. Containers still open at the NUL show up as a positive balance.
    expect_traces({
        {"after the root", "[1]\0 xyz"s, "[1] balance=0"},
        {"inside an array", "[1,\0 2]"s, "[1] balance=1"},
        {"inside a string", "[\"a\0b\",1]"s, "[\"a\"] balance=1"},
        {"inside a number", "[12\0 34]"s, "[12] balance=1"},
        {"inside a comment", "[1,# a\0b\n2]"s, "[1,2] balance=0"},
    });
}

}  // namespace
