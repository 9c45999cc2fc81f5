// TSCNext: the walk through containers, names, skipped values, stray
// separators, comments and the balance a document ends with.
#include "recording_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarn::scan {
extern bool usual_steps;  // the testing build's switch: off takes the general path
}

namespace {

using tarn_unit::cat;
using tarn_unit::Reader;

// The small example walked call by call: the stack, depth and balance after
// each step.
TEST(Navigation, WalkedExample)
{
    const char *text = R"({"a":1,"b":[true,"x"]})";
    Reader r(text, 0, 8, SIZE_MAX);
    ASSERT_TRUE(r.doc);
    TSCDocument *doc = r.doc;
    EXPECT_EQ(r.stack(), "A");
    // The window holds "," and then the text.
    EXPECT_EQ(std::string(doc->cursor), std::string(",") + text);

    const char *e = r.next(nullptr, 16);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e, "O");
    EXPECT_EQ(r.stack(), "A|O");
    EXPECT_EQ(doc->depth, 1);
    EXPECT_EQ(doc->balance, 1);
    EXPECT_EQ(*doc->cursor, ',');  // the "{" became ","

    const char *a = r.next(e, 16);
    ASSERT_TRUE(a);
    EXPECT_STREQ(a, "Na");
    EXPECT_EQ(r.stack(), "A|O|Na");
    EXPECT_EQ(doc->depth, 2);
    EXPECT_EQ(doc->balance, 2);

    EXPECT_EQ(TSCInt32(doc), 1);
    EXPECT_EQ(r.stack(), "A|O");
    EXPECT_EQ(doc->depth, 1);

    const char *b = r.next(e, 16);
    ASSERT_TRUE(b);
    EXPECT_STREQ(b, "Ab");
    EXPECT_EQ(r.stack(), "A|O|Ab");

    const char *t = r.next(b, 16);
    ASSERT_TRUE(t);
    EXPECT_STREQ(t, "T");
    EXPECT_EQ(r.stack(), "A|O|Ab|T");
    EXPECT_EQ(doc->depth, 3);
    EXPECT_EQ(doc->balance, 3);
    EXPECT_EQ(TSCBoolean(doc), 1);
    EXPECT_EQ(r.stack(), "A|O|Ab");

    const char *s = r.next(b, 16);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s, "S");
    EXPECT_EQ(r.string(), "x");
    EXPECT_EQ(r.stack(), "A|O|Ab");

    EXPECT_EQ(r.next(b, 16), nullptr);
    EXPECT_EQ(r.stack(), "A|O");
    EXPECT_EQ(doc->balance, 1);

    EXPECT_EQ(r.next(e, 16), nullptr);
    EXPECT_EQ(r.stack(), "A");
    EXPECT_EQ(doc->depth, 0);
    EXPECT_EQ(doc->balance, 0);

    size_t calls_before = r.source.calls.size();
    EXPECT_EQ(r.next(nullptr, 16), nullptr);
    EXPECT_EQ(doc->top, nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(r.source.calls.size(), calls_before + 1);  // the end of the input
    EXPECT_EQ(r.next(nullptr, 16), nullptr);

    EXPECT_EQ(r.close(), 1);
    EXPECT_EQ(r.source.calls.size(), calls_before + 1);  // close calls nothing more
}

TEST(Navigation, SkippingGivesTheSameLaterMembers)
{
    const char *text = R"({"a":1,"b":[true,"x"],"c":{"d":[1,[2,{"e":"f"}]]},"g":null})";
    Reader r(text);
    const char *o = r.next(nullptr);
    ASSERT_TRUE(o);
    std::string names;
    while (const char *m = r.next(o))
        names += std::string(m) + ";";  // nothing read: every value is passed over
    EXPECT_EQ(names, "Na;Ab;Oc;0g;");
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
}

// Passing over containers gives the same reported children, sign, depth and
// balance whether the passed text lies whole in the window or arrives a
// byte at a time, regular or not.
TEST(Navigation, PassingOverIsTheSameHoweverTheTextArrives)
{
    const char *texts[] = {
        R"([{"a":[1,-2,{"b":"c\"]"}],"d":[]},-3,[[[]]],{"e":{}},"f",[true,null,-0.5e3]])",
        R"([{"a":[1,2 3],"b":{}},-5,{"c":1]},[1,,2],[#x
1],{"d" 1},{"g":"s"tail},[0x1F,1e5,tru,-x],[1}])",
        R"([[1,[2,[3,[4,[5,[6,[7]]]]]]],-1])",
        R"([{"k":"\u00e9\ud83d\ude00"}, 	[ 1 , 2 ] ,{"z":[{"y":[]}]}])",
    };
    for (const char *text : texts) {
        for (uint32_t reserve : {4u, 8u, 64u}) {
            std::string want;
            for (size_t piece : {SIZE_MAX, size_t(1), size_t(5)}) {
                Reader r(text, 0, reserve, piece);
                std::string got;
                const char *a = r.next(nullptr);
                while (a && *a == 'A') {
                    const char *e = r.next(a);
                    if (!e) {
                        got += "null" + std::to_string(TSCNegative(r.doc)) + ";";
                        break;
                    }
                    got += std::string(e) + std::to_string(TSCNegative(r.doc)) + "/" +
                           std::to_string(r.doc->depth) + "/" + std::to_string(r.doc->balance) + ";";
                }
                while (r.next(nullptr)) {
                }
                got += "end " + std::to_string(r.doc->balance) + " " + std::to_string(r.doc->depth);
                if (want.empty())
                    want = got;
                else
                    EXPECT_EQ(got, want) << text << " reserve " << reserve << " piece " << piece;
            }
        }
    }
}

TEST(Navigation, OuterParentPassesOverWhatIsOpenInside)
{
    Reader r(R"({"a":[1,[2,3],4],"b":5})");
    const char *o = r.next(nullptr);
    const char *a = r.next(o);
    ASSERT_STREQ(a, "Aa");
    ASSERT_STREQ(r.next(a), "N");
    const char *inner = r.next(a);  // the first number is passed over
    ASSERT_STREQ(inner, "A");
    ASSERT_STREQ(r.next(inner), "N");
    const char *b = r.next(o);  // leaves the inner array and "a" at once
    ASSERT_TRUE(b);
    EXPECT_STREQ(b, "Nb");
    EXPECT_EQ(TSCInt32(r.doc), 5);
    EXPECT_EQ(r.next(o), nullptr);
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
}

// Whole documents: what a full read gives and the balance it ends with.
TEST(Navigation, DocumentTable)
{
    struct Case {
        const char *text;
        const char *walk;
    };
    const Case cases[] = {
        {"", " #0"},
        {"  \n ", " #0"},
        {"1, 2", "1,2 #0"},
        {"[1,]", "[1] #0"},
        {"[,1]", "[1] #0"},
        {"[1,,2]", "[1,2] #0"},
        {"[1}", "[1] #0"},
        {R"({"a":1])", "{a:1} #0"},
        {R"({"a" 1})", "{} #0"},
        {"{} x", "{} #-1"},
        {"{} xy", "{} #-1"},
        {"{}  \n\t", "{} #0"},
        {"[1 2]", "[1] #-1"},  // "2" ends the array, the "]" is text after the root
        {R"({"a":1 "b":2})", "{a:1} #-1"},
        {"[1", "[1] #1"},
        {R"({"a":[1,{"b")", R"({a:[1,{}]} #3)"},
        {"[trash, nil, Fx]", "[true,null,false] #0"},
        {"[-5,+7,-0.5e1]", "[-5,+7,-0.5e1] #0"},
        {"# note\n[1]", "[1] #0"},
        {"[# a\n1]", "[1] #0"},
        {"[1 # x\n]", "[1] #-1"},
        {"# only a comment", " #0"},
        {"#a\n#b\n 7", "7 #0"},
        {R"({1:2,"k":3})", "{} #-1"},  // a member without a string name
        {R"({"k",1})", "{} #0"},       // a name with no ":" is dropped
        {R"({"a":,"b":1})", "{b:1} #0"},  // a member with no value too
        {R"({"a":})", "{} #0"},
        {R"([{"a":,"b":{"c":}},2])", "[{b:{}},2] #0"},
        {R"({"x"::"b"})", "{} #-1"},
        {R"([{"a":{"b":"c"}},"d"])", R"([{a:{b:"c"}},"d"] #0)"},
        {R"(["\u0041\t",{"\u00e9":1}])", "[\"A\t\",{\xC3\xA9:1}] #0"},
    };
    for (const Case &c : cases) {
        Reader r(c.text);
        EXPECT_EQ(r.walk(), c.walk) << c.text;
    }
}

// However the source cuts the input, and through whatever block, a document
// reads the same: numbers, escapes in names, surrogate pairs, text after a
// name, and names longer than the stack's head room.
TEST(Navigation, ChunkingNeverChangesTheWalk)
{
    struct Case {
        const char *text;
        uint32_t reserve;
        const char *walk;
    };
    const Case cases[] = {
        {"[1234567890123,-0.25e-3,0x1F]", 8, "[1234567890123,-0.25e-3,0x1F] #0"},
        {"1234", 8, "1234 #0"},
        {R"({"\u00e9\u0041":1})", 8, "{\xC3\xA9" "A:1} #0"},
        {R"({"\ud83d\ude00":"\ud83d\ude00"})", 8, "{\xF0\x9F\x98\x80:\"\xF0\x9F\x98\x80\"} #0"},
        {R"({"\x41\x42":2})", 8, "{AB:2} #0"},
        {R"({"a" 1})", 8, "{} #0"},
        {R"({"a"   :  1 , "b"  :true})", 8, "{a:1,b:true} #0"},
        {R"([true  , false,null ])", 8, "[true,false,null] #0"},
        {R"({"longname":[1,2],"abcdefghijkl":{"mnopqrstuvwxyz":"v"}})", 8,
         R"({longname:[1,2],abcdefghijkl:{mnopqrstuvwxyz:"v"}} #0)"},
        {R"({"abcdefgh":[[[1]]]})", 6, "{abcdefgh:[[[1]]]} #0"},
        {"# c1\n# c2\n[1,# c3\n2]", 8, "[1,2] #0"},
    };
    for (const Case &c : cases) {
        for (uint64_t block : {uint64_t(600), uint64_t(3072), uint64_t(1) << 20}) {
            for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
                Reader r(c.text, block, c.reserve, piece);
                EXPECT_EQ(r.walk(), c.walk) << c.text << " block " << block << " piece " << piece;
            }
        }
    }
}

// Each name kept to the limit, with TSCNameCut's answer for each member
// read in turn, through the usual step and the general path alike.
TEST(Navigation, NameLimit)
{
    struct Case {
        uint64_t limit;
        const char *text;
        const char *walk;
        const char *cut;
    };
    const Case cases[] = {
        {0, R"({"abc":1,"d":2})", "{:1,:2} #0", "11"},
        {0, R"({"":1})", "{:1} #0", "0"},
        {1, R"({"abc":1,"d":2})", "{a:1,d:2} #0", "10"},
        {3, R"({"abcdef":1})", "{abc:1} #0", "1"},
        {6, R"({"abcdef":1})", "{abcdef:1} #0", "0"},
        {2, "{\"\xC3\xA9\xC3\xA9\":1}", "{\xC3\xA9:1} #0", "1"},
        {1, "{\"\xC3\xA9\":1}", "{\xC3:1} #0", "1"},  // cut inside a UTF-8 character
        {8, R"({"a\u0000b":1})", "{a:1} #0", "1"},     // ends at a decoded NUL
        {8, R"({"a\"b":1})", "{a\"b:1} #0", "0"},
        {8, R"({"a\u00e9":[1],"b":{"c":2}})", "{a\xC3\xA9:[1],b:{c:2}} #0", "00"},
        {1, R"({"ab":[1],"cd":{"e":2}})", "{a:[1],c:{e:2}} #0", "11"},
    };
    for (bool usual : {true, false}) {
        tarn::scan::usual_steps = usual;
        for (const Case &c : cases) {
            Reader r(c.text);
            EXPECT_EQ(r.walk(c.limit), c.walk) << c.text << " limit " << c.limit;
            Reader members(c.text);
            const char *o = members.next(nullptr, c.limit);
            std::string cut;
            while (members.next(o, c.limit))
                cut += char('0' + TSCNameCut(members.doc));
            EXPECT_EQ(cut, c.cut) << c.text << " limit " << c.limit << (usual ? "" : ", general path");
            EXPECT_EQ(TSCNameCut(members.doc), 0) << c.text << ": after the object's end";
        }
    }
    tarn::scan::usual_steps = true;
}

// Below an outer name of 440 bytes the window can always make room for 27
// bytes of the inner name (block 600, stack reserve 40). A name that fits
// with its quote is kept whole; a longer one is kept to the name limit, and
// to 26 bytes at most: the same for every chunking, escapes included.
TEST(Navigation, NameKeptTheSameHoweverTheInputArrives)
{
    const std::string outer(440, 'a');
    const std::string units[] = {"b", "\\u00e9", "\\ud83d\\ude00", "b\\\\"};
    for (const std::string &unit : units) {
        for (size_t count = 1; count < 40; ++count) {
            std::string name;
            while (name.size() < count * unit.size() && name.size() < count)
                name += unit;
            std::string text = cat({"{\"", outer, "\":{\"", name, "\":null,\"c\":1}}"});
            for (uint64_t limit : {uint64_t(8), uint64_t(16), uint64_t(26), uint64_t(27), UINT64_MAX}) {
                std::string first;
                for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(13), SIZE_MAX}) {
                    Reader r(text, 600, 40, piece);
                    std::string walk = r.walk(limit);
                    if (first.empty())
                        first = walk;
                    EXPECT_EQ(walk, first) << name << " limit " << limit << " piece " << piece;
                }
                if (unit == "b" && limit == UINT64_MAX) {
                    EXPECT_EQ(first, cat({"{", outer, ":{", name.substr(0, 26), ":null,c:1}} #0"}))
                        << name.size();
                }
            }
        }
    }
}

// A member name as written and as decoded, and where its first escape
// begins in the written text (npos for none).
struct LongName {
    std::string text;
    std::string decoded;
    size_t first_escape;
};

// A name of `length` written bytes: x's with `escape` (written, and as it
// decodes) at `at`, or plain x's when `escape` is empty.
LongName long_name(size_t length, const std::string &escape = "", const std::string &decoded = "",
                   size_t at = 0)
{
    if (escape.empty())
        return {std::string(length, 'x'), std::string(length, 'x'), std::string::npos};
    size_t after = length - at - escape.size();
    return {cat({std::string(at, 'x'), escape, std::string(after, 'x')}),
            cat({std::string(at, 'x'), decoded, std::string(after, 'x')}), at};
}

// What a caller works out from the header's rule: the bytes of `name` kept
// with `limit` where the window assures `room` bytes.
std::string kept_by_rule(const LongName &name, uint64_t room, uint64_t limit)
{
    uint64_t most = name.decoded.size();
    if (name.text.size() + 1 > room) {
        uint64_t cap = room - 1;
        if (name.first_escape < room)
            cap = std::max<uint64_t>(name.first_escape, room - 11) - 1;
        most = std::min(most, cap);
    }
    return name.decoded.substr(0, std::min(most, limit));
}

// Names around the room R the window can always make for them and around
// 2R, under an object at the top level or behind an outer member's kept
// name, in blocks of 600 and 3072 bytes: whatever the name limit, the name
// is kept cut to it and to the rule's bound, with its cut flag, however the
// input arrives; its value and the member after it are read, the walk goes
// on one level up, and the document ends whole.
TEST(Navigation, LongNamesAreKeptCutAndTheWalkGoesOn)
{
    struct Place {
        const char *what;
        std::string open, close;  // around the object holding the name
        uint64_t room_less;       // R = block - room_less (stack reserve 8)
        size_t outer;             // bytes of the outer member's name, if any
    };
    const std::string outer(100, 'o');
    const Place places[] = {
        {"at the top", "", "", 100, 0},
        {"behind an outer name", cat({"{\"", outer, "\":"}), ",\"z\":3}", 201, outer.size()},
    };
    const char *const values[] = {"-7.5", "\"vvvvvvvvvvvvvvvvvvvv\"", "true"};
    for (uint64_t block : {uint64_t(600), uint64_t(3072)}) {
        for (const Place &place : places) {
            const uint64_t room = block - place.room_less;
            std::vector<LongName> names;
            for (uint64_t length : {room - 2, room - 1, room, room + 1, 2 * room - 1, 2 * room, 2 * room + 1}) {
                names.push_back(long_name(length));
                names.push_back(long_name(length, "\\n", "\n", 0));
                names.push_back(long_name(length, "\\ud83d\\ude00", "\xF0\x9F\x98\x80", 3));
                if (length > room)  // an escape that the room ends inside
                    names.push_back(long_name(length, "\\u00e9", "\xC3\xA9", room - 5));
            }
            for (size_t i = 0; i < names.size(); ++i) {
                const LongName &name = names[i];
                const char *value = values[i % 3];
                std::string text = cat({place.open, "{\"", name.text, "\":", value, ",\"after\":2}", place.close});
                for (uint64_t limit : {room / 2, room - 1, room, room + 1, UINT64_MAX}) {
                    const std::string kept = kept_by_rule(name, room, limit);
                    const int cut = kept.size() < name.decoded.size() ? 1 : 0;
                    for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
                        std::string where = cat({place.what, ", block ", std::to_string(block), ", name of ",
                                                 std::to_string(name.text.size()), " escaped at ",
                                                 std::to_string(name.first_escape), ", limit ",
                                                 std::to_string(limit), ", pieces of ", std::to_string(piece)});
                        Reader r(text, block, 8, piece);
                        const char *top = r.next(nullptr, limit);
                        ASSERT_NE(top, nullptr) << where;
                        const char *parent = place.outer ? r.next(top, limit) : top;
                        ASSERT_NE(parent, nullptr) << where;
                        EXPECT_EQ(TSCNameRoom(parent, r.doc), room) << where;
                        const char *member = r.next(parent, limit);
                        ASSERT_NE(member, nullptr) << where;
                        EXPECT_EQ(std::string(member + 1), kept) << where;
                        EXPECT_EQ(TSCNameCut(r.doc), cut) << where;
                        std::string read;
                        switch (*member) {
                        case 'N': {
                            uint64_t n = 0;
                            const char *t = TSCNumberText(&n, r.doc);
                            read = cat({TSCNegative(r.doc) ? "-" : "", t ? std::string(t, n) : "?"});
                            break;
                        }
                        case 'S': read = cat({"\"", r.string(), "\""}); break;
                        case 'T': read = TSCBoolean(r.doc) ? "true" : "?"; break;
                        default: read = std::string(1, *member); break;
                        }
                        EXPECT_EQ(read, value) << where;
                        EXPECT_EQ(TSCNameCut(r.doc), cut) << where << ": once its value is read";
                        const char *after = r.next(parent, limit);
                        ASSERT_NE(after, nullptr) << where;
                        EXPECT_STREQ(after, "Nafter") << where;
                        EXPECT_EQ(TSCNameCut(r.doc), 0) << where;
                        EXPECT_EQ(TSCInt32(r.doc), 2) << where;
                        EXPECT_EQ(r.next(parent, limit), nullptr) << where;
                        if (place.outer) {
                            EXPECT_STREQ(r.next(top, limit), "Nz") << where;
                            EXPECT_EQ(r.next(top, limit), nullptr) << where;
                        }
                        EXPECT_EQ(r.next(nullptr, limit), nullptr) << where;
                        EXPECT_EQ(r.doc->balance, 0) << where;
                    }
                }
            }
        }
    }
}

// The cut flag speaks of the entry TSCNext returned last: it stays while
// that member's value is read or passed over by an accessor, and the next
// TSCNext replaces it, whatever that returns.
TEST(Navigation, NameCutFollowsTheLastEntryReturned)
{
    for (bool usual : {true, false}) {
        tarn::scan::usual_steps = usual;
        Reader r(R"({"abcdef":{"x":[1]},"g":[2],"hijk":[3],"l":4},[5])");
        const char *o = r.next(nullptr, 3);
        EXPECT_EQ(TSCNameCut(r.doc), 0);
        EXPECT_STREQ(r.next(o, 3), "Oabc");
        EXPECT_EQ(TSCNameCut(r.doc), 1);
        EXPECT_EQ(TSCDouble(r.doc), 0.0);  // passes over the object and all in it
        EXPECT_EQ(TSCNameCut(r.doc), 1);
        const char *g = r.next(o, 3);
        EXPECT_STREQ(g, "Ag");
        EXPECT_EQ(TSCNameCut(r.doc), 0);
        EXPECT_STREQ(r.next(o, 3), "Ahij");  // g passed over
        const char *h = r.doc->top;
        EXPECT_EQ(TSCNameCut(r.doc), 1);
        EXPECT_STREQ(r.next(h, 3), "N");  // an element
        EXPECT_EQ(TSCNameCut(r.doc), 0);
        EXPECT_STREQ(r.next(o, 3), "Nl");
        EXPECT_EQ(r.next(o, 3), nullptr);
        EXPECT_STREQ(r.next(nullptr, 3), "A");  // a top-level value
        EXPECT_EQ(TSCNameCut(r.doc), 0);
        EXPECT_EQ(r.next(nullptr, 3), nullptr);
        EXPECT_EQ(TSCNameCut(r.doc), 0);
        EXPECT_EQ(r.doc->balance, 0);
    }
    tarn::scan::usual_steps = true;
    EXPECT_EQ(TSCNameCut(nullptr), 0);
}

// TSCNameRoom by the layout: the block's last byte less the name's entry at
// the parent's child position and the head room kept at the name's depth.
TEST(Navigation, NameRoom)
{
    Reader r(R"({"abc":{"d":[{"e":1}]}})", 600, 6);
    EXPECT_EQ(TSCNameRoom(nullptr, r.doc), 599u - (90 + 2) - 4);  // the root's child at 90
    const char *o = r.next(nullptr);
    EXPECT_EQ(TSCNameRoom(o, r.doc), 599u - (92 + 2) - 3);
    const char *abc = r.next(o);
    ASSERT_STREQ(abc, "Oabc");
    EXPECT_EQ(TSCNameRoom(abc, r.doc), 599u - (97 + 2) - 2);
    EXPECT_EQ(TSCNameRoom(o, r.doc), 599u - (92 + 2) - 3);  // an outer parent, as TSCNext takes it
    const char *d = r.next(abc);
    const char *e = r.next(d);
    ASSERT_STREQ(e, "O");
    EXPECT_EQ(TSCNameRoom(e, r.doc), 599u - (102 + 2));  // no head room left at the deepest level
    EXPECT_EQ(TSCNameRoom(e + 1, r.doc), 0u);            // no entry of this document
    EXPECT_EQ(r.walk(), " #0");
    EXPECT_EQ(TSCNameRoom(nullptr, r.doc), 0u);  // finished
    EXPECT_EQ(TSCNameRoom(nullptr, nullptr), 0u);
}

// A name kept to the most the window assures it (501 of 700 bytes: block
// 600, stack reserve 6, the name at depth 3) leaves its value the rest:
// stack_reserve - depth bytes, 3 here. A string comes in pieces and a word
// is read, a number of 2 digits and the byte after it fit; a longer number,
// or any container, ends the document, however the input arrives.
TEST(Navigation, LongNameLeavesItsValueTheRest)
{
    const std::string name(700, 'x');
    struct Case {
        const char *value;
        const char *walk;
    };
    const Case cases[] = {
        {"12", "12,b:2}} #0"},
        {"true", "true,b:2}} #0"},
        {"\"a longer string\"", "\"a longer string\",b:2}} #0"},
        {"123", "?}} #3"},
        {"[1]", "[]}} #4"},
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            Reader r(cat({"{\"a\":{\"", name, "\":", c.value, ",\"b\":2}}"}), 600, 6, piece);
            std::string walk = r.walk(UINT64_MAX);
            EXPECT_EQ(walk, cat({"{a:{", name.substr(0, 499), ":", c.walk})) << c.value << " piece " << piece;
            Reader shorter(cat({"{\"a\":{\"", name, "\":", c.value, ",\"b\":2}}"}), 600, 6, piece);
            EXPECT_EQ(shorter.walk(400), cat({"{a:{", name.substr(0, 400), ":", c.value, ",b:2}} #0"}))
                << c.value << " piece " << piece << ", limit 400";
        }
    }
}

// With fewer than 12 bytes of room an escape that begins a long name is
// kept by no rule: the name is kept empty and cut, even where the room
// cannot hold the escape at all, and the walk goes on.
TEST(Navigation, EscapeBeginningANameInATinyRoom)
{
    for (uint64_t size = 103; size <= 112; ++size) {  // rooms of 2 to 11 bytes
        for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            alignas(8) char block[112];
            Reader r(R"({"\u00e9abcdefgh":1,"b":2})", size, 9, piece, block);
            const char *o = r.next(nullptr, 100);
            EXPECT_EQ(TSCNameRoom(o, r.doc), size - 101);
            EXPECT_STREQ(r.next(o, 100), "N") << size << " piece " << piece;
            EXPECT_EQ(TSCNameCut(r.doc), 1);
            EXPECT_EQ(TSCInt32(r.doc), 1);
            EXPECT_STREQ(r.next(o, 100), "Nb");
            EXPECT_EQ(TSCNameCut(r.doc), 0);
            EXPECT_EQ(r.next(o, 100), nullptr);
            EXPECT_EQ(r.next(nullptr, 100), nullptr);
            EXPECT_EQ(r.doc->balance, 0) << size << " piece " << piece;
        }
    }
}

// Containers right behind a stored name, in a window the text fills: their
// children still get their entries, however the input arrives.
TEST(Navigation, ContainersRightBehindAStoredName)
{
    struct Case {
        std::string text;
        uint64_t block;
        uint32_t reserve;
        std::string walk;
    };
    const std::string name(317, 'x');
    const std::string shorter(191, 'x');
    const Case cases[] = {
        {R"({"abcdefgh":[true]})", 108, 5, "{abcdefgh:[true]} #0"},
        {R"({"abcdefgh":{"x":1}})", 108, 5, "{abcdefgh:{x:1}} #0"},
        {R"({"abcdefgh":[[true]]})", 112, 5, "{abcdefgh:[[true]]} #0"},
        {cat({"{\"", name, "\":[[[true]]]}"}), 425, 10, cat({"{", name, ":[[[true]]]} #0"})},
        {cat({"{\"", shorter, "\":[[1,[2]]]}"}), 300, 5, cat({"{", shorter, ":[[1,[]]]} #5"})},
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(13), size_t(16), SIZE_MAX}) {
            std::unique_ptr<char[]> block(new char[c.block]);
            Reader r(c.text, c.block, c.reserve, piece, block.get());
            EXPECT_EQ(r.walk(UINT64_MAX), c.walk) << c.text.substr(0, 20) << " piece " << piece;
        }
    }
}

TEST(Navigation, NestingBoundByStackReserve)
{
    struct Case {
        const char *text;
        uint32_t reserve;
        const char *walk;
        int depth;
    };
    const Case cases[] = {
        {"[[1]]", 3, "[[]] #3", 3},
        {"[[1]]", 4, "[[1]] #0", 0},
        {R"({"a":{"b":{"c":1}}})", 5, "{a:{b:{c:1}}} #0", 0},
        {R"({"a":{"b":{"c":1}}})", 4, "{a:{b:{}}} #4", 4},
        {"[1]", 1, " #1", 1},  // room for no value at all
    };
    for (const Case &c : cases) {
        Reader r(c.text, 0, c.reserve);
        EXPECT_EQ(r.walk(), c.walk) << c.text << " reserve " << c.reserve;
        EXPECT_EQ(r.doc->depth, c.depth) << c.text;
        EXPECT_EQ(r.doc->top, nullptr);
    }
}

// Passing over a nested container ends where entering it does, however
// close its depth comes to what the stack reserve allows: the same children
// reported, the same depth and balance, the same end of the document when a
// push fails inside it. A long value before it puts the container near the
// window's end, after refills.
TEST(Navigation, PassingOverNearTheDepthBound)
{
    // What the children of the outer array give, entering or not.
    auto outer_walk = [](Reader &r, bool enter) {
        std::string got;
        const char *outer = r.next(nullptr);
        if (!outer)
            return std::string("no outer");
        while (const char *e = r.next(outer)) {
            for (int n : {int(*e), r.doc->depth, r.doc->balance}) {
                got.append(std::to_string(n));
                got.push_back('/');
            }
            if (enter && (*e == 'A' || *e == 'O')) {
                std::string inside;
                r.walk_children(e, 64, inside);
            }
        }
        while (r.next(nullptr)) {
        }
        return got + "end " + std::to_string(r.doc->balance) + " " + std::to_string(r.doc->depth);
    };
    for (uint32_t reserve : {3u, 8u, 17u}) {
        for (uint32_t levels = reserve - 2; levels <= reserve + 1; ++levels) {
            for (bool object : {false, true}) {
                std::string nested;
                for (uint32_t i = 0; i < levels; ++i)
                    nested += object ? R"({"k":)" : "[";
                nested += "-1";
                for (uint32_t i = 0; i < levels; ++i)
                    nested += object ? "}" : "]";
                for (size_t before : {size_t(0), size_t(2500)}) {
                    std::string text = "[";
                    if (before) {
                        text.push_back('"');
                        text.append(before, 'x');
                        text += "\",";
                    }
                    text += nested;
                    text += ",9]";
                    Reader entering(text, 0, reserve);
                    Reader passing(text, 0, reserve);
                    EXPECT_EQ(outer_walk(passing, false), outer_walk(entering, true))
                        << "reserve " << reserve << " levels " << levels << " object " << object
                        << " before " << before;
                }
            }
        }
    }
}

TEST(Navigation, InvalidParentChangesNothing)
{
    Reader r(R"({"a":1,"b":[2,3]})");
    const char *o = r.next(nullptr);
    const char *a = r.next(o);
    ASSERT_STREQ(a, "Na");
    TSCDocument before = *r.doc;
    char outside[4] = "A";
    const char *bad[] = {a, o + 1, outside, o + 1000};
    for (const char *p : bad) {
        EXPECT_EQ(r.next(p), nullptr);
        EXPECT_EQ(std::memcmp(&before, r.doc, sizeof before), 0);
    }
    EXPECT_EQ(TSCInt32(r.doc), 1);
    const char *b = r.next(o);
    ASSERT_STREQ(b, "Ab");
    EXPECT_STREQ(r.next(b), "N");
    EXPECT_EQ(r.next(o), nullptr);
    EXPECT_EQ(r.next(b), nullptr);  // b has ended: its entry is no open container now
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
}

TEST(Navigation, NullHandleAndFinishedDocument)
{
    EXPECT_EQ(TSCNext(nullptr, 8, nullptr), nullptr);
    Reader r("[1]");
    EXPECT_EQ(r.walk(), "[1] #0");
    EXPECT_EQ(r.next(nullptr), nullptr);
}

} // namespace
