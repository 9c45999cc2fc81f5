// The state stack as callers see it: how the first byte of a value decides
// its entry, what a push leaves in the window, and what pops restore.
#include "recording_source.h"

#include <gtest/gtest.h>

namespace {

using tarn_unit::Reader;

TEST(Stack, FirstByteDecidesTheEntry)
{
    struct Case {
        const char *text;
        const char *entry;  // null: nothing reported
        char at_cursor;     // the byte the cursor rests on after the push
        int negative;
    };
    const Case cases[] = {
        {"\"s\"", "S", 's', 0},
        {"[1]", "A", ',', 0},  // the bracket became ","
        {"{}", "O", ',', 0},
        {"-5", "N", '5', 1},
        {"+7", "N", '+', 0},
        {"7", "N", '7', 0},
        {"tru", "T", 't', 0},
        {"Fx", "F", 'F', 0},
        {"nil", "0", 'n', 0},
        {"  \n 3", "N", '3', 0},
        {"# c\n  4", "N", '4', 0},
        {"", nullptr, 0, 0},
        {"]", nullptr, ']', 0},
        {"@", nullptr, '@', 0},
    };
    for (const Case &c : cases) {
        Reader r(c.text);
        const char *e = r.next(nullptr);
        if (!c.entry) {
            EXPECT_EQ(e, nullptr) << c.text;
            continue;
        }
        ASSERT_TRUE(e) << c.text;
        EXPECT_STREQ(e, c.entry) << c.text;
        EXPECT_EQ(e, reinterpret_cast<char *>(r.doc) + 90) << c.text;  // the root's child position
        EXPECT_EQ(*r.doc->cursor, c.at_cursor) << c.text;
        EXPECT_EQ(TSCNegative(r.doc), c.negative) << c.text;
        EXPECT_EQ(r.doc->depth, 1);
        EXPECT_EQ(r.doc->balance, 1);
    }
}

// Pops restore the entry below with its name; the popped bytes stay.
TEST(Stack, PopsRestoreTheEntryBelow)
{
    Reader r(R"({"outer":{"inner":[1]},"next":2})");
    const char *o = r.next(nullptr);
    const char *outer = r.next(o);
    ASSERT_STREQ(outer, "Oouter");
    const char *inner = r.next(outer);
    ASSERT_STREQ(inner, "Ainner");
    EXPECT_EQ(r.stack(), "A|O|Oouter|Ainner");
    EXPECT_EQ(r.doc->depth, 3);
    ASSERT_STREQ(r.next(inner), "N");
    EXPECT_EQ(r.stack(), "A|O|Oouter|Ainner|N");
    EXPECT_EQ(TSCInt32(r.doc), 1);
    EXPECT_EQ(r.stack(), "A|O|Oouter|Ainner");
    EXPECT_EQ(r.next(inner), nullptr);
    EXPECT_EQ(r.stack(), "A|O|Oouter");
    EXPECT_STREQ(outer, "Oouter");
    EXPECT_EQ(r.next(outer), nullptr);
    EXPECT_EQ(r.stack(), "A|O");
    const char *next = r.next(o);
    ASSERT_STREQ(next, "Nnext");
    EXPECT_EQ(next, outer);  // the same child position
    EXPECT_EQ(r.doc->depth, 2);
    EXPECT_EQ(r.doc->balance, 2);
}

// Every push consumes a byte before it; the reserve bounds the depth and the
// head room keeps the stack below the unread text whatever the input pieces.
// Every push consumes a byte before it; the reserve bounds the depth and the
// head room keeps the stack below the unread text whatever the input pieces.
// Even an empty container pushes an entry for what follows its bracket, so
// n levels of brackets need a reserve of n + 2.
TEST(Stack, DeepNestingAtTheReserve)
{
    for (uint32_t reserve : {3u, 5u, 17u}) {
        for (uint32_t levels : {reserve - 2, reserve - 1}) {
            std::string text = std::string(levels, '[') + std::string(levels, ']');
            for (size_t piece : {size_t(1), SIZE_MAX}) {
                Reader r(text, 600, reserve, piece);
                std::string walk = r.walk();
                bool fits = levels == reserve - 2;
                EXPECT_EQ(r.doc->balance, fits ? 0 : int32_t(reserve)) << reserve << " " << levels;
                EXPECT_EQ(walk.substr(0, 2 * levels), text) << reserve;
                EXPECT_EQ(r.doc->top, nullptr);
            }
        }
    }
}

} // namespace
