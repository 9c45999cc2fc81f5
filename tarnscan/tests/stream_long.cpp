// A document of more than 4 GiB, generated while it is read: every callback
// gets the true 64-bit offset and the reader finds every element and the
// value at the end.
#include <tarnscan.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// "[" then `elements` times a 64-byte string element, then "1234567]".
struct Generator {
    static constexpr uint64_t kUnit = 64;
    uint64_t elements;
    std::string pattern;  // many units, so one copy serves a large room
    bool offsets_ok = true;
    uint64_t delivered = 0;

    explicit Generator(uint64_t n) : elements(n)
    {
        std::string unit = "\"" + std::string(kUnit - 3, 'a') + "\",";
        for (int i = 0; i < 1 << 14; ++i)
            pattern += unit;
    }
    uint64_t size() const { return 1 + elements * kUnit + 8; }

    char byte_at(uint64_t at) const
    {
        if (at == 0)
            return '[';
        uint64_t body = elements * kUnit;
        if (at - 1 < body)
            return pattern[(at - 1) % kUnit];
        return "1234567]"[at - 1 - body];
    }

    static int64_t read(char *buffer, uint64_t room, int64_t offset, void *self)
    {
        auto *g = static_cast<Generator *>(self);
        if (uint64_t(offset) != g->delivered)
            g->offsets_ok = false;
        uint64_t at = uint64_t(offset);
        uint64_t end = g->size();
        uint64_t n = 0;
        while (n < room && at < end) {
            uint64_t body_end = 1 + g->elements * kUnit;
            if (at >= 1 && at < body_end) {
                uint64_t phase = (at - 1) % kUnit;
                uint64_t run = g->pattern.size() - phase;
                uint64_t take = std::min({run, room - n, body_end - at});
                std::memcpy(buffer + n, g->pattern.data() + phase, take);
                n += take;
                at += take;
            } else {
                buffer[n++] = g->byte_at(at++);
            }
        }
        g->delivered += n;
        return int64_t(n);
    }
};

TEST(LongStream, MoreThanFourGibibytes)
{
    Generator g(uint64_t(70) << 20);  // 70 Mi elements: 4.4 GiB
    ASSERT_GT(g.size(), uint64_t(1) << 32);
    TSCDocument *doc = _TSCOpenDocument(&Generator::read, &g, nullptr, 1 << 20, 8);
    ASSERT_TRUE(doc);
    const char *a = TSCNext(nullptr, 0, doc);
    ASSERT_STREQ(a, "A");
    uint64_t strings = 0;
    int32_t last = 0;
    while (const char *e = TSCNext(a, 0, doc)) {
        if (*e == 'S')
            ++strings;
        else if (*e == 'N')
            last = TSCInt32(doc);
    }
    EXPECT_EQ(strings, g.elements);
    EXPECT_EQ(last, 1234567);
    EXPECT_EQ(TSCNext(nullptr, 0, doc), nullptr);
    EXPECT_EQ(doc->balance, 0);
    EXPECT_EQ(g.delivered, g.size());
    EXPECT_TRUE(g.offsets_ok);
    EXPECT_EQ(TSCCloseDocument(doc), 1);
}

} // namespace
