// Opening and closing documents, the arguments of every callback call, and
// the ready-made sources.
#include "recording_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using tarn_unit::Call;
using tarn_unit::Reader;

TEST(Window, OpenRejects)
{
    tarn_unit::RecordingSource s;
    EXPECT_EQ(_TSCOpenDocument(nullptr, &s, nullptr, 0, 8), nullptr);
    EXPECT_EQ(_TSCOpenDocument(&tarn_unit::RecordingSource::read, &s, nullptr, 0, 0), nullptr);
    alignas(8) char block[200];
    // 91 + reserve or less leaves no window, for caller blocks and allocated ones.
    EXPECT_EQ(_TSCOpenDocument(&tarn_unit::RecordingSource::read, &s, block, 99, 8), nullptr);
    EXPECT_EQ(_TSCOpenDocument(&tarn_unit::RecordingSource::read, &s, nullptr, 0, 2981), nullptr);
    EXPECT_EQ(_TSCOpenDocument(&tarn_unit::RecordingSource::read, &s, nullptr, 1, 509), nullptr);
    EXPECT_TRUE(s.calls.empty());
    TSCDocument *doc = _TSCOpenDocument(&tarn_unit::RecordingSource::read, &s, block, 100, 8);
    ASSERT_TRUE(doc);
    EXPECT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].room, 1u);  // 100 - 91 - 8
    EXPECT_EQ(TSCCloseDocument(doc), 1);
    EXPECT_EQ(TSCCloseDocument(nullptr), 0);
}

// Block sizes as open takes them, and the first call's buffer and room.
TEST(Window, OpenSizesAndFirstCall)
{
    struct Case {
        uint64_t block_size;
        uint32_t reserve;
        uint64_t used;
    };
    const Case cases[] = {
        {0, 8, 3072}, {1, 8, 600}, {599, 8, 600}, {600, 8, 600}, {601, 3, 601}, {5000, 100, 5000},
    };
    for (const Case &c : cases) {
        Reader r("[1]", c.block_size, c.reserve);
        ASSERT_TRUE(r.doc);
        EXPECT_EQ(r.doc->capacity, c.used - 89) << c.block_size;
        EXPECT_EQ(r.doc->owns_block, 1u);
        EXPECT_EQ(r.doc->stack_reserve, c.reserve);
        std::vector<Call> calls = r.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], (Call{90 + c.reserve, c.used - 91 - c.reserve, 0, 3})) << c.block_size;
        char *block = reinterpret_cast<char *>(r.doc);
        EXPECT_EQ(block[88], 'A');
        EXPECT_EQ(block[89], 0);
        EXPECT_EQ(r.doc->top, block + 88);
        EXPECT_EQ(r.doc->cursor, block + 89 + c.reserve);
        EXPECT_STREQ(r.doc->cursor, ",[1]");
    }
}

TEST(Window, CallerBlockStaysTheCallers)
{
    auto block = std::make_unique<uint64_t[]>(300 / 8 + 1);
    {
        Reader r("[1,2]", 300, 8, SIZE_MAX, block.get());
        ASSERT_EQ(static_cast<void *>(r.doc), static_cast<void *>(block.get()));
        EXPECT_EQ(r.doc->owns_block, 0u);
        EXPECT_EQ(r.doc->capacity, 300u - 89);
        EXPECT_EQ(r.walk(), "[1,2] #0");
        EXPECT_EQ(r.close(), 1);
    }
    // Still ours: readable, and the record is what close left.
    EXPECT_EQ(reinterpret_cast<TSCDocument *>(block.get())->capacity, 300u - 89);
}

TEST(Window, EmptyAndFailingSources)
{
    for (int64_t end : {0, -1}) {
        Reader r("", 0, 8);
        r.source.calls.clear();  // the open call happened with end 0 already
        r.source.end_result = end;
        EXPECT_EQ(r.next(nullptr), nullptr);
        EXPECT_EQ(r.doc->balance, 0);
        EXPECT_EQ(r.doc->callback, nullptr);
        EXPECT_TRUE(r.source.calls.empty());  // the end was known since open
        EXPECT_EQ(r.close(), 1);
        EXPECT_TRUE(r.source.calls.empty());
    }
    // A source failing after some text: what the window holds stays readable.
    Reader r("[1,2", 0, 8);
    r.source.end_result = -1;
    EXPECT_EQ(r.walk(), "[1,2] #1");
    size_t n = r.source.calls.size();
    EXPECT_EQ(r.source.calls.back().result, -1);
    EXPECT_EQ(r.close(), 1);
    EXPECT_EQ(r.source.calls.size(), n);
}

// Close reads the source to its end: buffer at byte 88, room S - 89, and the
// offset grown by each delivery.
TEST(Window, CloseDrainsTheSource)
{
    std::string text = "[1";
    text += std::string(5000, ' ');
    text += "]";
    Reader r(text, 600, 8, 1000);
    ASSERT_STREQ(r.next(nullptr), "A");
    r.source.calls.clear();
    EXPECT_EQ(r.close(), 1);
    std::vector<Call> calls = r.calls();
    int64_t offset = 501;  // 600 - 91 - 8 delivered at open
    ASSERT_FALSE(calls.empty());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].buffer_at, 88);
        EXPECT_EQ(calls[i].room, 511u);
        EXPECT_EQ(calls[i].offset, offset);
        offset += calls[i].result;
    }
    EXPECT_EQ(calls.back().result, 0);
    EXPECT_EQ(uint64_t(offset), text.size());
}

// Refills compact the unread text down to the stack's head room and offer the
// rest of the block; offsets add up the deliveries.
TEST(Window, RefillArguments)
{
    std::string text = "[";
    for (int i = 0; i < 400; ++i)
        text += "1,";
    text += "1]";
    Reader r(text, 600, 8, 100);
    const char *a = r.next(nullptr);
    ASSERT_TRUE(a);
    int count = 0;
    while (r.next(a))
        ++count;
    EXPECT_EQ(count, 401);
    EXPECT_EQ(r.next(nullptr), nullptr);
    EXPECT_EQ(r.doc->balance, 0);
    std::vector<Call> calls = r.calls();
    int64_t offset = 0;
    for (const Call &c : calls) {
        EXPECT_EQ(c.offset, offset);
        EXPECT_EQ(c.buffer_at + int64_t(c.room), 599);  // up to the block's last byte
        EXPECT_GE(c.buffer_at, 89 + 8);  // where the "," stood at open
        offset += c.result > 0 ? c.result : 0;
    }
    EXPECT_EQ(uint64_t(offset), text.size());
    EXPECT_EQ(calls.back(), (Call{97, 600 - 1 - 97, int64_t(text.size()), 0}));
    // Inside the array the unread text moves down behind the head room: to
    // byte 90 (the array's entry) + 1 + 8 - 1 = 98, or 99 while a number's
    // entry stands above it; at most a digit is left unread at a refill.
    // The call that finds the end comes after the root has ended.
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_GE(calls[i].buffer_at, 98) << i;
        EXPECT_LE(calls[i].buffer_at, 100) << i;
    }
}

// A NUL byte of the input ends the input there, however the source cuts the
// text; close still reads the source to its end.
TEST(Window, NulByteEndsTheInput)
{
    struct Case {
        std::string text;
        const char *walk;
    };
    const Case cases[] = {
        {std::string("[1]\0 xyz", 8), "[1] #0"},
        {std::string("[1,\0 2]", 7), "[1] #1"},
        {std::string("[\"ab\0cd\",3]", 11), "[\"ab\"] #1"},
        {std::string("[\"a\\u00\0\",3]", 12), "[\"a\"] #1"},
        {std::string("[12\0" "34]", 7), "[12] #1"},
        {std::string("[tr\0ue]", 7), "[true] #1"},
        {std::string("#x\0y\n5", 7), "5 #0"},  // inside a comment it is passed over
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), SIZE_MAX}) {
            Reader r(c.text, 600, 8, piece);
            EXPECT_EQ(r.walk(), c.walk) << piece;
            EXPECT_EQ(r.close(), 1);
            int64_t delivered = 0;
            for (const Call &call : r.source.calls)
                delivered += call.result > 0 ? call.result : 0;
            EXPECT_EQ(uint64_t(delivered), c.text.size());
        }
    }
    // A string being passed over ends at the NUL byte too, also right after
    // a backslash: left unread, or inside a container passed over whole.
    const std::string passed[] = {
        std::string("[\"ab\0cd\",3]", 11),
        std::string("[[\"ab\\\0\"]],7", 12),
        std::string("[[\"ab\0\\\"\"]],7", 13),
    };
    for (const std::string &text : passed) {
        for (size_t piece : {size_t(1), size_t(4), SIZE_MAX}) {
            for (bool enter : {false, true}) {
                Reader r(text, 600, 8, piece);
                const char *a = r.next(nullptr);
                ASSERT_STREQ(a, "A");
                int values = 1;
                if (enter) {
                    const char *e = r.next(a);
                    ASSERT_TRUE(e);
                    if (*e == 'A') {
                        ASSERT_STREQ(r.next(e), "S") << text;
                    }
                    while (r.next(a)) {
                    }
                }
                while (r.next(nullptr))
                    ++values;
                EXPECT_EQ(values, 1) << text << " " << piece;
                EXPECT_EQ(r.doc->balance, text[1] == '[' ? 2 : 1) << text << " " << piece;
            }
        }
    }
}

TEST(Window, MemCallback)
{
    char buffer[8];
    EXPECT_EQ(TSCMemCallback(buffer, 8, 0, nullptr), 0);
    const char *text = "abcdef";
    EXPECT_EQ(TSCMemCallback(buffer, 4, 0, const_cast<char *>(text)), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(TSCMemCallback(buffer, 8, 4, const_cast<char *>(text)), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(TSCMemCallback(buffer, 8, 6, const_cast<char *>(text)), 0);
    EXPECT_EQ(TSCMemCallback(buffer, 8, -1, const_cast<char *>(text)), 0);
    EXPECT_EQ(TSCMemCallback(buffer, 8, int64_t(1) << 40, const_cast<char *>(text)), 0);

    // A text several windows long arrives in order and complete.
    std::string big = "[";
    for (int i = 0; i < 300; ++i)
    {
        big.push_back('"');
        big.append(std::to_string(i));
        big.append("\",");
    }
    big += "0]";
    TSCDocument *doc = _TSCOpenDocument(TSCMemCallback, const_cast<char *>(big.c_str()), nullptr, 600, 8);
    ASSERT_TRUE(doc);
    const char *a = TSCNext(nullptr, 0, doc);
    int i = 0;
    while (const char *e = TSCNext(a, 0, doc)) {
        if (*e == 'S') {
            int complete = 0;
            EXPECT_STREQ(TSCStringEx(&complete, nullptr, doc), std::to_string(i).c_str());
            ++i;
        }
    }
    EXPECT_EQ(i, 300);
    EXPECT_EQ(TSCNext(nullptr, 0, doc), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(TSCCloseDocument(doc), 1);
}

TEST(Window, SpanCallback)
{
    const char bytes[] = {'a', 0, 'b', 'c'};
    TSCSpan span{bytes, 4};
    char buffer[8];
    EXPECT_EQ(TSCSpanCallback(buffer, 8, 0, nullptr), 0);
    EXPECT_EQ(TSCSpanCallback(buffer, 3, 0, &span), 3);
    EXPECT_EQ(std::memcmp(buffer, bytes, 3), 0);  // NUL bytes included
    EXPECT_EQ(TSCSpanCallback(buffer, 8, 3, &span), 1);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(TSCSpanCallback(buffer, 8, 4, &span), 0);
    EXPECT_EQ(TSCSpanCallback(buffer, 8, -1, &span), 0);
    EXPECT_EQ(TSCSpanCallback(buffer, 8, INT64_MAX, &span), 0);
    TSCSpan empty{nullptr, 10};
    EXPECT_EQ(TSCSpanCallback(buffer, 8, 0, &empty), 0);

    std::string text = R"({"k":[1,"two",null]})";
    TSCSpan whole{text.data(), text.size()};
    TSCDocument *doc = _TSCOpenDocument(TSCSpanCallback, &whole, nullptr, 0, 8);
    ASSERT_TRUE(doc);
    const char *o = TSCNext(nullptr, 8, doc);
    const char *k = TSCNext(o, 8, doc);
    ASSERT_STREQ(k, "Ak");
    ASSERT_STREQ(TSCNext(k, 8, doc), "N");
    EXPECT_EQ(TSCInt32(doc), 1);
    EXPECT_EQ(TSCCloseDocument(doc), 1);
}

struct TempFile {
    std::FILE *f = std::tmpfile();
    explicit TempFile(const std::string &bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~TempFile() { std::fclose(f); }
};

TEST(Window, FileCallbackDropsTheByteOrderMarkAtTheStart)
{
    char buffer[16];
    EXPECT_EQ(TSCFileCallback(buffer, 16, 0, nullptr), 0);
    {
        TempFile t("\xEF\xBB\xBF[1]");
        EXPECT_EQ(TSCFileCallback(buffer, 16, 0, t.f), 3);
        EXPECT_EQ(std::string(buffer, 3), "[1]");
    }
    {
        TempFile t("\xEF\xBB\xBF");
        EXPECT_EQ(TSCFileCallback(buffer, 16, 0, t.f), 0);
    }
    {
        // Exactly one mark is dropped: a second one is text.
        TempFile t("\xEF\xBB\xBF\xEF\xBB\xBFxy");
        EXPECT_EQ(TSCFileCallback(buffer, 3, 0, t.f), 3);
        EXPECT_EQ(std::string(buffer, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(TSCFileCallback(buffer, 16, 3, t.f), 2);
        EXPECT_EQ(std::string(buffer, 2), "xy");
    }
    {
        TempFile t("ab\xEF\xBB\xBF");
        EXPECT_EQ(TSCFileCallback(buffer, 2, 0, t.f), 2);
        EXPECT_EQ(TSCFileCallback(buffer, 16, 2, t.f), 3);  // later in the file: kept
        EXPECT_EQ(std::string(buffer, 3), "\xEF\xBB\xBF");
    }
    {
        TempFile t("\xEF\xBB\xBF{\"a\":true}");
        TSCDocument *doc = _TSCOpenDocument(TSCFileCallback, t.f, nullptr, 0, 8);
        const char *o = TSCNext(nullptr, 8, doc);
        ASSERT_STREQ(o, "O");
        ASSERT_STREQ(TSCNext(o, 8, doc), "Ta");
        EXPECT_EQ(TSCBoolean(doc), 1);
        EXPECT_EQ(TSCCloseDocument(doc), 1);
    }
}

// Whatever room the first call offers (caller blocks of 100 to 104 bytes and
// stack reserve 8 offer 1 to 5 bytes), a file reads as the text after one
// leading mark read from memory: one mark dropped, a second kept as text,
// and bytes that only begin like a mark kept whole.
TEST(Window, FileCallbackDropsOneMarkWhateverTheFirstRoom)
{
    const std::string texts[] = {
        "\xEF\xBB\xBF[7]", "\xEF\xBB\xBF\xEF\xBB\xBF[7]", "[7]", "\xEF\xBB\x80[7]", "\xEF[7]",
        "\xEF\xBB", "\xEF\xBB\xBF", "7",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.size());
        bool mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
        for (uint64_t size : {100, 101, 102, 103, 104, 4096}) {
            std::unique_ptr<char[]> block(new char[size]);
            std::string expected;
            {
                Reader r(mark ? text.substr(3) : text, size, 8, SIZE_MAX, block.get());
                expected = r.walk();
            }
            if (size == 4096 && text == "\xEF\xBB\xBF[7]") {
                EXPECT_EQ(expected, "[7] #0");
            }
            TempFile t(text);
            Reader r(TSCFileCallback, t.f, block.get(), size, 8);
            ASSERT_TRUE(r.doc);
            EXPECT_EQ(r.walk(), expected) << "block " << size << " text of " << text.size();
            EXPECT_EQ(r.close(), 1);
        }
    }
}

} // namespace
