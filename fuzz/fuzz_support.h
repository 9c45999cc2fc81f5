// Small helpers shared by the fuzz targets: a reader of the input's
// leading choice bytes, a generator for per-step choices, and a failure
// report that aborts so that libFuzzer (or the replay main) stops there.
#ifndef TARN_FUZZ_SUPPORT_H
#define TARN_FUZZ_SUPPORT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                   \
    do {                                                                        \
        if (!(condition))                                                       \
            ::fuzz::fail("%s:%d: %s", __FILE__, __LINE__, #condition);          \
    } while (0)

// Takes bytes from the front of the input; past its end every byte is 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() { return byte() | byte() << 8 | byte() << 16 | uint32_t(byte()) << 24; }
    uint64_t u64() { return u32() | uint64_t(u32()) << 32; }
    size_t remaining() const { return size_ - pos_; }
    const uint8_t *rest() const { return data_ + pos_; }

    // Up to n bytes, fewer at the end of the input.
    const uint8_t *bytes(size_t n, size_t *taken)
    {
        *taken = n < remaining() ? n : remaining();
        const uint8_t *start = data_ + pos_;
        pos_ += *taken;
        return start;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// splitmix64: a seeded sequence of choices that replays identically.
class Choices {
public:
    explicit Choices(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }

private:
    uint64_t state_;
};

} // namespace fuzz

#endif // TARN_FUZZ_SUPPORT_H
