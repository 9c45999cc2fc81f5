// MemMallocEx and strndup, with heap refusals injected by heap_faults.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <tarnstr.h>

#include "heap_faults.h"
#include "own_symbol.h"

namespace {

// Start value for the size outputs. It differs from every size the tests request, so finding it
// afterwards shows that the call wrote nothing there.
constexpr uint64_t untouched = 0xDEADBEEF;

// Compares byte by byte, so a NUL inside the block does not end the check as it would in a string
// comparison. A size of 0 gives true.
bool all_bytes(const void *block, size_t size, unsigned char value)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

// These tests count and refuse heap requests, which works only if the library's malloc() calls
// arrive at the wrappers. Otherwise requests() would stay 0, so SetUp skips the test before its
// body runs.
class MemMallocExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!heap_faults::interposed())
            GTEST_SKIP() << "malloc() of the test program does not reach the library";
    }
};

TEST_F(MemMallocExTest, NewBlockIsClearedOnRequestAndSizeStored)
{
    struct Case {
        int32_t zero;
        bool with_size_out;
    };
    for (Case c : {Case{1, true}, Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << "zero " << c.zero << " size_out " << c.with_size_out);
        heap_faults::Watch watch(777, 0);  // granted blocks arrive filled with 0xA5
        uint64_t size = untouched;
        void *block = MemMallocEx(nullptr, 777, c.with_size_out ? &size : nullptr, 1, c.zero);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(watch.requests(), 1);
        // The watch fills the granted block with 0xA5. Zeros therefore prove that MemMallocEx
        // cleared it, and surviving 0xA5 bytes prove that it did not.
        EXPECT_TRUE(all_bytes(block, 777, c.zero ? 0x00 : 0xA5));
        EXPECT_EQ(size, c.with_size_out ? 777u : untouched);
        free(block);
    }
}

TEST_F(MemMallocExTest, ResizeKeepsContentsAndNeverClears)
{
    void *old_block = MemMallocEx(nullptr, 16, nullptr, 0, 0);
    ASSERT_NE(old_block, nullptr);
    memset(old_block, 'x', 16);
    uint64_t size = 16;
    // The clear flag is 1 here, yet the 16 old bytes must still read 'x'. The bytes from 16 to
    // 4999 are not examined, since their values are not part of this check.
    void *block = MemMallocEx(old_block, 5000, &size, 1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(all_bytes(block, 16, 'x'));
    EXPECT_EQ(size, 5000u);
    free(block);
}

TEST_F(MemMallocExTest, RetryReturnsTheFirstGrantedBlock)
{
    // Three refusals and one grant make the four requests expected below. The stored size and the
    // cleared bytes must belong to the block from the fourth.
    heap_faults::Watch watch(778, 3);
    uint64_t size = untouched;
    void *block = MemMallocEx(nullptr, 778, &size, 1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(watch.requests(), 4);
    EXPECT_EQ(size, 778u);
    EXPECT_TRUE(all_bytes(block, 778, 0));
    free(block);
}

TEST_F(MemMallocExTest, RetryGivesUpAfterOneHundredAttempts)
{
    {
        // With 1000 refusals on hand no attempt can succeed, so the count of 100 is the retry
        // limit itself and not the point where refusals ran out.
        heap_faults::Watch watch(779, 1000);
        uint64_t size = untouched;
        EXPECT_EQ(MemMallocEx(nullptr, 779, &size, 1, 0), nullptr);
        EXPECT_EQ(watch.requests(), 100);
        EXPECT_EQ(size, untouched);
    }
    {
        heap_faults::Watch watch(779, 99);  // the last allowed attempt is granted
        void *block = MemMallocEx(nullptr, 779, nullptr, 1, 0);
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(watch.requests(), 100);
        free(block);
    }
}

TEST_F(MemMallocExTest, RefusalWithoutRetryLeavesEverythingAsItWas)
{
    char *old_block = static_cast<char *>(MemMallocEx(nullptr, 8, nullptr, 0, 0));
    ASSERT_NE(old_block, nullptr);
    memcpy(old_block, "kept", 5);
    // The null pointer takes the allocation path and old_block the resizing path. A refused resize
    // must leave the old block allocated and, despite the clear flag, unchanged.
    for (void *resized : {static_cast<void *>(nullptr), static_cast<void *>(old_block)}) {
        heap_faults::Watch watch(780, 1000);
        uint64_t size = untouched;
        EXPECT_EQ(MemMallocEx(resized, 780, &size, 0, 1), nullptr);
        EXPECT_EQ(watch.requests(), 1);
        EXPECT_EQ(size, untouched);
    }
    EXPECT_STREQ(old_block, "kept");
    free(old_block);
}

TEST_F(MemMallocExTest, ImpossibleSizesFailAtOnceEvenWithRetry)
{
    void *old_block = MemMallocEx(nullptr, 8, nullptr, 0, 0);
    ASSERT_NE(old_block, nullptr);
    // One byte above PTRDIFF_MAX and the largest 64-bit value. Zero counted requests means the
    // size is rejected before the heap is asked, so the retry flag has nothing to repeat.
    for (uint64_t size : {uint64_t{PTRDIFF_MAX} + 1, UINT64_MAX}) {
        for (void *resized : {static_cast<void *>(nullptr), old_block}) {
            heap_faults::Watch watch(static_cast<size_t>(size), 0);
            uint64_t size_out = untouched;
            EXPECT_EQ(MemMallocEx(resized, size, &size_out, 1, 1), nullptr);
            EXPECT_EQ(watch.requests(), 0);
            EXPECT_EQ(size_out, untouched);
        }
    }
    free(old_block);  // still the caller's
}

TEST_F(MemMallocExTest, ZeroSizes)
{
    uint64_t size = untouched;
    void *block = MemMallocEx(nullptr, 0, &size, 1, 1);
    // malloc(0) may return null or a unique pointer. The size is stored as 0 only in the second
    // case, and free() accepts either result.
    EXPECT_EQ(size, block != nullptr ? 0u : untouched);  // what malloc(0) gives
    free(block);

    // Resizing to 0 bytes releases the block (the leak checker of the
    // sanitizer build sees it) and is never retried.
    void *old_block = MemMallocEx(nullptr, 32, nullptr, 0, 0);
    ASSERT_NE(old_block, nullptr);
    size = untouched;
    // Null here does not mean that the old block survived, as it does after a refusal. The block
    // is already released, so a free(old_block) after this line would release it twice.
    EXPECT_EQ(MemMallocEx(old_block, 0, &size, 1, 0), nullptr);
    EXPECT_EQ(size, untouched);
}

using StrndupFunction = char *(*)(const char *, size_t);

// Calls strndup through a pointer looked up in the library itself. A failed assertion in SetUp
// keeps the test body from running, so the tests never call a null pointer.
class StrndupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own_strndup = own_symbol<StrndupFunction>("strndup");
        ASSERT_NE(own_strndup, nullptr);
    }
    StrndupFunction own_strndup = nullptr;
};

TEST_F(StrndupTest, BlockIsLengthPlusOneBytesNulPadded)
{
    struct Case {
        const char *source;
        size_t length;
        std::string block;  // all length + 1 bytes
    };
    // The explicit lengths keep the NULs inside the expected strings. For "ab" with length 5 the
    // block is 6 bytes: two of text and four NULs.
    const Case cases[] = {
        {"hello", 3, std::string("hel\0", 4)},
        {"ab", 5, std::string("ab\0\0\0\0", 6)},
        {"abc", 0, std::string("\0", 1)},
        {"", 2, std::string("\0\0\0", 3)},
        {"abc", 3, std::string("abc\0", 4)},
    };
    // Asked before the loop because interposed() sets up a watch of its own, and the end of that
    // watch resets the shared state. A call inside the loop would switch off the watch in use
    // there.
    bool watching = heap_faults::interposed();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " " << c.length);
        heap_faults::Watch watch(c.length + 1, 0);
        char *copy = own_strndup(c.source, c.length);
        ASSERT_NE(copy, nullptr);
        if (watching) {
            EXPECT_EQ(watch.requests(), 1);  // exactly length + 1 bytes asked for
        }
        // Builds the string from a byte count and not up to the first NUL, so the padding is
        // compared too. Under the wrappers that padding held 0xA5 until strndup overwrote it.
        EXPECT_EQ(std::string(copy, c.length + 1), c.block);
        free(copy);
    }
}

TEST_F(StrndupTest, FailuresGiveNull)
{
    // The null check must survive optimisation: the C library declares the
    // source non-null.
    EXPECT_EQ(own_strndup(nullptr, 4), nullptr);
    EXPECT_EQ(own_strndup(nullptr, 0), nullptr);
    EXPECT_EQ(own_strndup("abc", SIZE_MAX), nullptr);  // length + 1 would wrap to 0
    if (!heap_faults::interposed())
        GTEST_SKIP() << "malloc() of the test program does not reach the library";
    heap_faults::Watch watch(781, 1000);
    // Asks for 780 + 1 = 781 bytes, the watched size. A request of any other size would be neither
    // refused nor counted.
    EXPECT_EQ(own_strndup("abc", 780), nullptr);
    EXPECT_EQ(watch.requests(), 1);  // no retry
}

} // namespace
