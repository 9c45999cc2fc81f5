// vstrcatf, strprintf and asprintf: bounded appends, measuring, and the
// new block of asprintf.
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include <gtest/gtest.h>
#include <tarnstr.h>

#include "heap_faults.h"
#include "own_symbol.h"

namespace {

constexpr uint64_t untouched = 0xDEADBEEF;

// A text that the C library refuses to format in the "C" locale (a wide
// character with no single-byte form).
const wchar_t unformattable[] = L"\u00e9";

uint64_t append(char *buffer, uint64_t size, uint64_t *length_out, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    uint64_t appended = vstrcatf(buffer, size, length_out, format, arguments);
    va_end(arguments);
    return appended;
}

// A null format that the compiler cannot see as null at the call.
const char *volatile no_format = nullptr;

using AsprintfFunction = int (*)(char **, const char *, ...);

// A buffer of `size` bytes inside a larger array whose remaining bytes must
// never change.
struct GuardedBuffer {
    static constexpr size_t capacity = 32;
    char bytes[capacity];

    GuardedBuffer(const char *initial, size_t initial_length)
    {
        memset(bytes, '#', capacity);
        memcpy(bytes, initial, initial_length);
    }
    bool guard_intact(size_t size) const
    {
        for (size_t i = size; i < capacity; ++i)
            if (bytes[i] != '#')
                return false;
        return true;
    }
};

TEST(VstrcatfTest, AppendsAllOrNothing)
{
    struct Case {
        const char *initial;  // written without its NUL when initial_length says so
        size_t initial_length;
        size_t size;
        const char *text;
        const char *expected;  // the buffer's string afterwards
        uint64_t result;
        uint64_t length_out;
    };
    const Case cases[] = {
        {"ab", 3, 10, "xyz", "abxyz", 3, 5},
        {"ab", 3, 6, "xyz", "abxyz", 3, 5},  // text and NUL fill the buffer
        {"ab", 3, 5, "xyz", "ab", 0, 5},     // room 3 = text length: refused
        {"ab", 3, 4, "xyz", "ab", 0, 5},
        {"ab", 3, 3, "", "ab", 0, 2},        // the only NUL is the last byte
        {"", 1, 1, "x", "", 0, 1},
        {"wxyz", 4, 4, "12", "wxy", 0, 5},   // no NUL: cut at the last byte
        {"wxyz", 4, 4, "", "wxy", 0, 3},
        {"a\0zz", 4, 4, "b", "ab", 1, 2},    // the first NUL is the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << " size " << c.size << " + " << c.text);
        GuardedBuffer buffer(c.initial, c.initial_length);
        uint64_t length = untouched;
        EXPECT_EQ(append(buffer.bytes, c.size, &length, "%s", c.text), c.result);
        EXPECT_STREQ(buffer.bytes, c.expected);
        EXPECT_EQ(length, c.length_out);
        EXPECT_TRUE(buffer.guard_intact(c.size));
    }
}

TEST(VstrcatfTest, MeasuresWithoutBuffer)
{
    GuardedBuffer buffer("ab", 3);
    uint64_t length = untouched;
    EXPECT_EQ(append(nullptr, 10, &length, "%d-%s", 42, "abc"), 0u);
    EXPECT_EQ(length, 6u);
    length = untouched;
    EXPECT_EQ(append(buffer.bytes, 0, &length, "%d-%s", 42, "abc"), 0u);  // no byte to write
    EXPECT_EQ(length, 6u);
    EXPECT_TRUE(buffer.guard_intact(3));
    EXPECT_EQ(append(buffer.bytes, 10, nullptr, "%s", "cd"), 2u);  // no length_out
    EXPECT_STREQ(buffer.bytes, "abcd");
}

TEST(VstrcatfTest, FormattingErrorKeepsTheString)
{
    GuardedBuffer buffer("ab", 3);
    uint64_t length = untouched;
    EXPECT_EQ(append(buffer.bytes, 10, &length, "x%lsy", unformattable), 0u);
    EXPECT_STREQ(buffer.bytes, "ab");
    EXPECT_EQ(length, 1u);  // append position - 1
    EXPECT_TRUE(buffer.guard_intact(10));
    length = untouched;
    EXPECT_EQ(append(nullptr, 0, &length, "%ls", unformattable), 0u);
    EXPECT_EQ(length, UINT64_MAX);
}

TEST(VstrcatfTest, NullFormatChangesNothing)
{
    GuardedBuffer buffer("wxyz", 4);  // an append would cut it at the last byte
    uint64_t length = untouched;
    EXPECT_EQ(append(buffer.bytes, 4, &length, no_format), 0u);
    EXPECT_EQ(std::string(buffer.bytes, 4), "wxyz");
    EXPECT_EQ(length, untouched);
}

TEST(StrprintfTest, FormatsFromTheStart)
{
    struct Case {
        size_t size;
        const char *text;
        const char *expected;
        uint64_t result;
    };
    const Case cases[] = {
        {10, "xyz", "xyz", 3},
        {4, "xyz", "xyz", 3},
        {3, "xyz", "", 0},  // the older string is gone all the same
        {1, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " " << c.text);
        GuardedBuffer buffer("older", 6);
        uint64_t length = untouched;
        EXPECT_EQ(strprintf(buffer.bytes, c.size, &length, "%s", c.text), c.result);
        EXPECT_STREQ(buffer.bytes, c.expected);
        EXPECT_EQ(length, strlen(c.text));
        EXPECT_TRUE(buffer.guard_intact(c.size < 6 ? 6 : c.size));
    }
}

TEST(StrprintfTest, NumbersAsTheWriterFormatsThem)
{
    char buffer[256];
    EXPECT_EQ(strprintf(buffer, sizeof buffer, nullptr, "%ld", -2147483647L - 1), 11u);
    EXPECT_STREQ(buffer, "-2147483648");
    EXPECT_EQ(strprintf(buffer, sizeof buffer, nullptr, "0x%08lx", 0xBEEFUL), 10u);
    EXPECT_STREQ(buffer, "0x0000beef");
    EXPECT_EQ(strprintf(buffer, sizeof buffer, nullptr, "%e", 0.5), 12u);
    EXPECT_STREQ(buffer, "5.000000e-01");
}

TEST(StrprintfTest, NullFormat)
{
    char buffer[8] = "older";
    uint64_t length = untouched;
    EXPECT_EQ(strprintf(buffer, sizeof buffer, &length, no_format, 0), 0u);
    EXPECT_STREQ(buffer, "");  // emptied, like every other refusal
    EXPECT_EQ(length, untouched);
    EXPECT_EQ(strprintf(nullptr, 0, &length, no_format, 0), 0u);
}

class AsprintfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own_asprintf = own_symbol<AsprintfFunction>("asprintf");
        ASSERT_NE(own_asprintf, nullptr);
    }
    AsprintfFunction own_asprintf = nullptr;
};

TEST_F(AsprintfTest, BlockOfExactlyTheTextsSize)
{
    struct Case {
        const char *text;
        int result;
    };
    bool watching = heap_faults::interposed();
    for (Case c : {Case{"", 0}, Case{"tarn 42", 7}}) {
        heap_faults::Watch watch(strlen(c.text) + 1, 0);
        char *text = reinterpret_cast<char *>(1);
        EXPECT_EQ(own_asprintf(&text, "%s", c.text), c.result);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        if (watching) {
            EXPECT_EQ(watch.requests(), 1);
        }
        free(text);
    }
}

TEST_F(AsprintfTest, FailuresLeaveNull)
{
    char *text = reinterpret_cast<char *>(1);
    EXPECT_EQ(own_asprintf(&text, "x%lsy", unformattable), -1);
    EXPECT_EQ(text, nullptr);
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(own_asprintf(&text, no_format), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(own_asprintf(nullptr, "%d", 1), -1);
    if (!heap_faults::interposed())
        GTEST_SKIP() << "malloc() of the test program does not reach the library";
    heap_faults::Watch watch(8, 1000);
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(own_asprintf(&text, "%s", "refused"), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(watch.requests(), 1);  // no retry
}

} // namespace
