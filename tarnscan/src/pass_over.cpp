// Passing over whole children of a container the caller is not walking.
//
// TSCNext passes over a container it was not asked about one child at a
// time: push, pass, pop, for every value inside. When the text ahead is
// plain JSON that lies wholly in the window, the end state of that work is
// known in advance: the stack, depth and balance are as before, the cursor
// stands on the "," before the next child (or on the container's closing
// bracket), and `negative` tells about the last value pushed. This pass finds
// that place by scanning the text itself and jumps there. It stops at the
// last such place before anything else: the end of the window's data, a NUL,
// comments, stray separators, text after a value, white space other than
// space, TAB, LF and CR, bytes from 0x80 in a literal, nesting the stack
// could not hold. What lies beyond is left to the child-by-child path, which
// then handles it as always, refills included.
//
// The scan goes token by token; the ends of runs of white space and of
// strings come from masks of the window's 64-byte blocks (Blocks, below),
// so each step waits on a shift of a mask rather than on a load of the
// bytes it has just reached.
#include "pass_over.h"

#include "numbers.h"
#include "scanners.h"
#include "stack.h"
#include "usual_step.h"

#include <algorithm>

namespace tarn::scan {
namespace {

constexpr int kMaxLevels = 64;

constexpr bool ascii_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

#if defined(TARN_SCAN_SSE2)
// The vectors the pass compares with, made once per pass and hidden from
// the compiler, which would otherwise build each anew (three instructions
// apiece) at every number and every block.
struct Constants {
    __m128i zero_char;  // '0'
    __m128i nine;
    __m128i dot;
    __m128i bit5;  // 0x20
    __m128i comma;
    __m128i closing;  // '}'
    __m128i one;
    __m128i controls;  // 0x1F
};

inline Constants constants()
{
    Constants k = {_mm_set1_epi8('0'), _mm_set1_epi8(9),   _mm_set1_epi8('.'), _mm_set1_epi8(0x20),
                   _mm_set1_epi8(','), _mm_set1_epi8('}'), _mm_set1_epi8(1),   _mm_set1_epi8(0x1F)};
    asm("" : "+x"(k.zero_char), "+x"(k.nine), "+x"(k.dot), "+x"(k.bit5));
    asm("" : "+x"(k.comma), "+x"(k.closing), "+x"(k.one), "+x"(k.controls));
    return k;
}

#if defined(TARN_SCAN_AVX2)
// Bit i set when p[i], of the 32 bytes at p, ends a number without being
// part of what a conversion looks at: ',', ']', '}' or a byte from 0x01 to
// the space (white space among them).
[[gnu::target("avx2")]] inline unsigned number_stops32_avx2(const char *p, const Constants &k)
{
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i folded = _mm256_or_si256(v, _mm256_broadcastsi128_si256(k.bit5));  // ']' to '}'
    __m256i below = _mm256_sub_epi8(v, _mm256_broadcastsi128_si256(k.one));    // NUL to 0xFF
    __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(folded, _mm256_broadcastsi128_si256(k.comma)),
                        _mm256_cmpeq_epi8(folded, _mm256_broadcastsi128_si256(k.closing))),
        _mm256_cmpeq_epi8(_mm256_min_epu8(below, _mm256_broadcastsi128_si256(k.controls)), below));
    return unsigned(_mm256_movemask_epi8(hit));
}
#endif

// Whether a and b are one address, compared where the compiler cannot see
// it: told they are equal, it would use whichever it liked after, and b is
// the one that must be used.
inline bool same_address(const char *a, const char *b)
{
    bool same;
    asm("cmp %2, %1" : "=@ccz"(same) : "r"(a), "r"(b));
    return same;
}

// Bit i set when p[i], of the 32 bytes at p, is a digit; `dots` the same
// for '.'.
inline unsigned digit_mask32(const char *p, unsigned *dots, const Constants &k)
{
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i da = _mm_sub_epi8(a, k.zero_char);
    __m128i db = _mm_sub_epi8(b, k.zero_char);
    unsigned lo = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(da, k.nine), k.nine)));
    unsigned hi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(db, k.nine), k.nine)));
    *dots = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, k.dot))) |
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, k.dot))) << 16;
    return lo | hi << 16;
}
#else
struct Constants {
};
inline Constants constants() { return {}; }
#endif

#if defined(TARN_SCAN_AVX2)
[[gnu::target("avx2")]] inline unsigned digit_mask32_avx2(const char *p, unsigned *dots, const Constants &k)
{
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i nine = _mm256_broadcastsi128_si256(k.nine);
    __m256i d = _mm256_sub_epi8(v, _mm256_broadcastsi128_si256(k.zero_char));
    *dots = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_broadcastsi128_si256(k.dot))));
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(d, nine), nine)));
}
#endif

// Where the common form digits[.digits] at p, a digit, ends, found from
// one look at the 32 bytes there; null for any other form or length, which
// json_number_end then decides. Where it answers and no exponent follows
// (the caller sees an 'e' as a byte the conversion may look at), it gives
// json_number_end's answer: the digit runs are where that finds them.
template <bool Wide>
inline const char *short_number_end(const char *p, const char *end, const Constants &k)
{
#if defined(TARN_SCAN_SSE2)
    if (!use_sse2() || end - p < 32)
        return nullptr;
    unsigned dots;
    unsigned digits;
#if defined(TARN_SCAN_AVX2)
    if constexpr (Wide)
        digits = digit_mask32_avx2(p, &dots, k);
    else
#endif
        digits = digit_mask32(p, &dots, k);
    unsigned run = *p == '0' ? 1u : digits & ~(digits + 1);  // the integer part
    unsigned after = run + 1;                                // its next byte's bit
    if (after == 0)
        return nullptr;
    if (dots & after) {
        unsigned fraction = digits & ~after;
        if (!(fraction & after << 1))
            return nullptr;
        run = (fraction | after | run);
        run = run & ~(run + 1);
        if (run + 1 == 0)
            return nullptr;
    }
    return p + __builtin_ctz(~run);
#else
    (void)p;
    (void)end;
    (void)k;
    return nullptr;
#endif
}

// The scanners, for the text the blocks do not cover (the window's last
// bytes); out of line, so that the pass's loop does not carry their
// constants.
[[gnu::noinline]] const char *space_past_blocks(const char *p, const char *end) { return plain_space_end(p, end); }

[[gnu::noinline]] const char *string_stop_past_blocks(const char *p, const char *end)
{
    return scan_string(const_cast<char *>(p), end);
}

// How many levels below the container on top the child-by-child path could
// push with the stack as it stands, none of its pushes failing or moving text.
int levels_allowed(Record *d)
{
    char *block = block_of(d);
    int64_t child = child_position(d->top) - block;
    int64_t cursor = d->cursor - block;
    int64_t limit = limit_of(d) - block;
    int64_t depth = int64_t(d->depth);
    int64_t reserve = int64_t(d->stack_reserve);
    // Level j has its entry (one byte and a NUL) at child + 2 (j - 1). Each
    // bound below grows with j, so the levels allowed are those up to the
    // least of them: the depth stays below the reserve, the entry ends at
    // or before the cursor and before the limit, and the reserve above the
    // entry ends before the limit.
    int64_t levels = kMaxLevels;
    levels = std::min(levels, reserve - depth - 1);
    levels = std::min(levels, (cursor - child) / 2);
    levels = std::min(levels, (limit - child - 1) / 2);
    levels = std::min(levels, limit - child - reserve + depth);
    return int(std::max<int64_t>(levels, 0));
}

// One open container of the scan: where the child-by-child path would stand
// in it so far (a "," before its next child, or its opening bracket, which
// that path turns into ","), and the sign of the last value it pushed.
struct Level {
    const char *safe;
    int negative;
    bool object;
};

// The window's text 64 bytes at a time, each block classified once: bit i
// of a mask stands for byte base[i]. The blocks follow each other from where
// the scan starts, so the next one's bytes are known before the scan
// reaches them, and finding the end of a run of white space or of a string
// waits on no load, only on shifting a mask. Only whole blocks before the
// data's NUL are classified; the rest goes by the scanners. `Wide`: the
// classes found by AVX2 (the scan is then compiled for AVX2 as a whole).
struct BlockMasks {
    uint64_t blank;  // space, TAB, LF, CR
    uint64_t stops;  // '"', '\\', NUL
};

// Both out of line: inlined, their constants would be set up again, or
// kept in registers the loop needs, after every value of the pass.
#if defined(TARN_SCAN_SSE2)
[[gnu::noinline]] BlockMasks classify_sse2(const char *b)
{
    BlockMasks m = {0, 0};
    for (int k = 0; k < 4; ++k) {
        m.blank |= uint64_t(~not_plain_space_mask(b + 16 * k) & 0xFFFFu) << (16 * k);
        m.stops |= uint64_t(string_stop_mask(b + 16 * k)) << (16 * k);
    }
    return m;
}
#endif

#if defined(TARN_SCAN_AVX2)
[[gnu::target("avx2"), gnu::noinline]] BlockMasks classify_avx2(const char *b)
{
    return {plain_space_mask_avx2(b) | uint64_t(plain_space_mask_avx2(b + 32)) << 32,
            string_stop_mask_avx2(b) | uint64_t(string_stop_mask_avx2(b + 32)) << 32};
}
#endif

template <bool Wide>
struct Blocks {
    const char *base = nullptr;
    const char *last = nullptr;  // the highest base: 64 bytes before the NUL
    uint64_t solid = 0;          // no space, TAB, LF or CR
    uint64_t stops = 0;          // '"', '\\' or NUL

    [[gnu::always_inline]] void classify(const char *b)
    {
        BlockMasks m = {0, 0};
#if defined(TARN_SCAN_AVX2)
        if constexpr (Wide)
            m = classify_avx2(b);
        else
#endif
#if defined(TARN_SCAN_SSE2)
            m = classify_sse2(b);
#endif
        base = b;
        solid = ~m.blank;
        stops = m.stops;
    }

    // Starts the blocks at p; false leaves the scan to the scanners.
    [[gnu::always_inline]] bool start(const char *p, const char *end)
    {
#if defined(TARN_SCAN_SSE2)
        if (!usual_steps_on() || !use_sse2() || end - p < 64)
            return false;
        last = end - 64;
        classify(p);
        return true;
#else
        (void)p;
        (void)end;
        return false;
#endif
    }

    // Makes the block the one that holds p (never below the block); false
    // when p lies beyond the last.
    [[gnu::always_inline]] bool reach(const char *p)
    {
        if (p - base < 64)
            return true;
        const char *b = base + 64;
        b += (p - b) & ~int64_t(63);
        if (b > last)
            return false;
        classify(b);
        return true;
    }

    // The first byte at or after p whose bit is set in `mask` (`solid` or
    // `stops`): true with p there; false with p where the blocks end, for
    // the scanners to go on from.
    [[gnu::always_inline]] bool find(uint64_t Blocks::*mask, const char *&p)
    {
        while (reach(p)) {
            if (uint64_t m = this->*mask >> (p - base)) {
                p += __builtin_ctzll(m);
                return true;
            }
            p = base + 64;
        }
        return false;
    }
};

template <bool Wide>
struct Scan {
    const char *end;  // the NUL at the end of the window's data
    int64_t long_number;  // numbers this long may be cut for want of room; 32 or more
    bool blocked = false;  // the blocks serve (else the scanners alone)
    Blocks<Wide> blocks;
    Constants k = constants();

    // The first byte at or after p that is no space, TAB, LF or CR; runs of
    // indentation from the blocks' masks.
    [[gnu::always_inline]] const char *space(const char *p)
    {
        if (static_cast<unsigned char>(*p) > ' ')
            return p;
        if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ')
            return p + 1;  // the one space after a ':' or ','
        if (blocked && blocks.find(&Blocks<Wide>::solid, p))
            return p;
        return space_past_blocks(p, end);
    }

    // The first '"', '\\' or NUL at or after p, as scan_string finds it.
    [[gnu::always_inline]] const char *string_stop(const char *p)
    {
        if (blocked && blocks.find(&Blocks<Wide>::stops, p))
            return p;
        return string_stop_past_blocks(p, end);
    }

    // After the opening quote: the byte after the closing quote, or null
    // when the string does not end in the window.
    [[gnu::always_inline]] const char *string(const char *p)
    {
        for (;;) {
            const char *q = string_stop(p);
            if (*q == '"')
                return q + 1;
            // A NUL ends the input even right after a backslash.
            if (*q == 0 || q + 1 >= end || q[1] == 0)
                return nullptr;
            p = q + 2;  // a backslash and the byte it escapes
        }
    }

    // A scalar at p: the byte after it, or null to stop; sets the sign.
    [[gnu::always_inline]] const char *scalar(const char *p, int *negative)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            *negative = 0;
            return string(p + 1);
        }
        if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
            *negative = c == '-';
            const char *from = c == '-' ? p + 1 : p;
            const char *e = short_number_end<Wide>(from, end, k);
#if defined(TARN_SCAN_AVX2)
            // Where the look above answers, the end its own look at the 32
            // bytes gives is the one returned: found in fewer steps, it lets
            // the next token's look start sooner; the first only has to
            // agree with it, and the byte there is never one a conversion
            // looks at, so the test below would take it too. With AVX2 only: SSE2 has too few registers for
            // the second look's constants beside the loop's (citm_catalog's
            // pass ran 2-3% slower with it).
            if constexpr (Wide) {
                if (e && usual_steps_on()) {
                    if (unsigned stops = number_stops32_avx2(p, k)) {
                        const char *stop = p + __builtin_ctz(stops);
                        if (same_address(e, stop))
                            return stop;
                    }
                }
            }
#endif
            if (e && !numberish_or_nul(*e))
                return e;  // shorter than 32 bytes, which long_number never is
            e = json_number_end(from, end);
            if (e == from || numberish_or_nul(*e))
                e = tarn::double_end(from);  // any other form: as the conversion takes it
            if (e == from || numberish_or_nul(*e) || e - from >= long_number)
                return nullptr;
            return e;
        }
        if (c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'n' || c == 'N') {
            *negative = 0;
            p += plain_word(p, end);
            while (ascii_alnum(static_cast<unsigned char>(*p)))
                ++p;
            return static_cast<unsigned char>(*p) >= 0x80 ? nullptr : p;
        }
        return nullptr;
    }
};

// Puts the document where the child-by-child path would stand with levels
// 1..open still open: their entries pushed above the container on top, each
// opening bracket turned into ",".
void restore(Record *d, const Level *lv, int open)
{
    if (open > 0) {
        char *entry = child_position(d->top);
        for (int j = 1; j <= open; ++j) {
            if (j > 1)
                entry += 2;
            entry[0] = lv[j].object ? 'O' : 'A';
            entry[1] = 0;
        }
        d->top = entry;
        d->depth += open;
        d->balance += open;
    }
    d->cursor = const_cast<char *>(lv[open].safe);
    d->negative = lv[open].negative;
}

template <bool Wide>
[[gnu::always_inline]] inline void pass_children(Record *d)
{
    int allowed = levels_allowed(d);
    if (allowed == 0)
        return;
    // The room a number's entry at the deepest level allowed is assured
    // (skip_number refuses a longer one); longer numbers go child by child.
    char *block = block_of(d);
    int64_t child = child_position(d->top) - block;
    int64_t low = std::max<int64_t>(child + 2 * allowed,
                                    child + int64_t(d->stack_reserve) - d->depth + allowed - 1);
    Scan<Wide> scan{d->data_end, (limit_of(d) - block) - low, false, Blocks<Wide>{}};
    if (scan.long_number < 32)
        return;  // a window that small is left to the child-by-child path
    scan.blocked = scan.blocks.start(d->cursor, scan.end);
    Level lv[kMaxLevels + 1];
    const char *bracket[kMaxLevels + 1];
    int open = 0;
    // Level `open` lives in locals while the scan is in it; lv[] holds the
    // levels outside.
    Level cur = {d->cursor, d->negative, *d->top == 'O'};
    int negative = d->negative;
    const char *p = d->cursor;
    bool separator = true;  // p is at a "," of level `open`
    bool done = false;
    while (!done) {
        if (separator) {
            cur.safe = p;
            cur.negative = negative;
            p = scan.space(p + 1);
        }
        separator = false;
        if (cur.object) {
            if (*p != '"' || !(p = scan.string(p + 1)))
                break;
            p = scan.space(p);
            if (*p != ':')
                break;
            p = scan.space(p + 1);
        }
        if (*p == '[' || *p == '{') {
            // Its push, and then the push for its first child (or for the
            // nothing in "[]"), must both be possible.
            if (open + 2 > allowed)
                break;
            lv[open] = cur;
            ++open;
            cur = {p, 0, *p == '{'};
            bracket[open] = p;
            negative = 0;
            p = scan.space(p + 1);
            if (*p != ']' && *p != '}')
                continue;  // its first child; the bracket is its safe place
            --open;
            cur = lv[open];
            ++p;
        } else if (!(p = scan.scalar(p, &negative))) {
            break;
        }
        // After a value: the next child, or the ends of containers.
        for (;;) {
            p = scan.space(p);
            if (*p == ',') {
                separator = true;
                break;
            }
            if (*p != ']' && *p != '}') {
                done = true;
                break;
            }
            if (open == 0) {
                cur.safe = p;  // the container's end: the usual path closes it
                cur.negative = negative;
                done = true;
                break;
            }
            --open;
            cur = lv[open];
            ++p;
        }
    }
    lv[open] = cur;
    for (int j = 1; j <= open; ++j)
        *const_cast<char *>(bracket[j]) = ',';
    restore(d, lv, open);
}

#if defined(TARN_SCAN_AVX2)
[[gnu::target("avx2")]] void pass_children_wide(Record *d) { pass_children<true>(d); }
#endif

} // namespace

void pass_children_fast(Record *d)
{
#if defined(TARN_SCAN_AVX2)
    if (use_avx2()) {
        pass_children_wide(d);
        return;
    }
#endif
    pass_children<false>(d);
}

} // namespace tarn::scan
