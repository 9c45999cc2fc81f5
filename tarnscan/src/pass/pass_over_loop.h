// The scan of the pass, compiled once per path of the SIMD layer
// (simd/each_path.h includes this file once per path, after `using Masks =`
// the path's masks); see pass_over.cpp. No include guard on purpose.

namespace pass_over_loop {
using Constants = Masks::Constants;

// Where the common form digits[.digits] at p, a digit, ends, found from
// one look at the 32 bytes there; null for any other form or length, which
// json_number_end then decides. Where it answers and no exponent follows
// (the caller sees an 'e' as a byte the conversion may look at), it gives
// json_number_end's answer: the digit runs are where that finds them.
inline const char *short_number_end(const char *p, const char *end, const Constants &k)
{
    if (Masks::kWidth == 0 || end - p < 32)
        return nullptr;
    unsigned dots;
    unsigned digits = Masks::digits32(p, &dots, k);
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
}

// The scanners, for the text the blocks do not cover (the window's last
// bytes); out of line, so that the pass's loop does not carry their
// constants.
[[gnu::noinline]] const char *space_past_blocks(const char *p, const char *end) { return plain_space_end(p, end); }

[[gnu::noinline]] const char *string_stop_past_blocks(const char *p, const char *end)
{
    return scan_string(const_cast<char *>(p), end);
}

// The window's text 64 bytes at a time, each block classified once: bit i
// of a mask stands for byte base[i]. The blocks follow each other from where
// the scan starts, so the next one's bytes are known before the scan
// reaches them, and finding the end of a run of white space or of a string
// waits on no load, only on shifting a mask. Only whole blocks before the
// data's NUL are classified; the rest goes by the scanners.
struct BlockMasks {
    uint64_t blank;  // space, TAB, LF, CR
    uint64_t stops;  // '"', '\\', NUL
};

// Out of line: inlined, its constants would be set up again, or kept in
// registers the loop needs, after every value of the pass.
[[gnu::noinline]] BlockMasks classify(const char *b)
{
    BlockMasks m = {0, 0};
    if constexpr (Masks::kWidth > 0) {
        for (ptrdiff_t k = 0; k < 64; k += Masks::kWidth) {
            m.blank |= uint64_t(Masks::blanks(b + k)) << k;
            m.stops |= uint64_t(Masks::quote_stops(b + k)) << k;
        }
    }
    return m;
}

struct Blocks {
    const char *base = nullptr;
    const char *last = nullptr;  // the highest base: 64 bytes before the NUL
    uint64_t solid = 0;          // no space, TAB, LF or CR
    uint64_t stops = 0;          // '"', '\\' or NUL

    [[gnu::always_inline]] void classify(const char *b)
    {
        BlockMasks m = pass_over_loop::classify(b);
        base = b;
        solid = ~m.blank;
        stops = m.stops;
    }

    // Starts the blocks at p; false leaves the scan to the scanners.
    [[gnu::always_inline]] bool start(const char *p, const char *end)
    {
        if (Masks::kWidth == 0 || !usual_steps_on() || end - p < 64)
            return false;
        last = end - 64;
        classify(p);
        return true;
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

struct Scan {
    const char *end;  // the NUL at the end of the window's data
    int64_t long_number;  // numbers this long may be cut for want of room; 32 or more
    bool blocked = false;  // the blocks serve (else the scanners alone)
    Blocks blocks;
    Constants k = Masks::constants();

    // The first byte at or after p that is no space, TAB, LF or CR; runs of
    // indentation from the blocks' masks.
    [[gnu::always_inline]] const char *space(const char *p)
    {
        if (static_cast<unsigned char>(*p) > ' ')
            return p;
        if (*p == ' ' && static_cast<unsigned char>(p[1]) > ' ')
            return p + 1;  // the one space after a ':' or ','
        if (blocked && blocks.find(&Blocks::solid, p))
            return p;
        return space_past_blocks(p, end);
    }

    // The first '"', '\\' or NUL at or after p, as scan_string finds it.
    [[gnu::always_inline]] const char *string_stop(const char *p)
    {
        if (blocked && blocks.find(&Blocks::stops, p))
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
            const char *e = short_number_end(from, end, k);
            // Where the look above answers, the end its own look at the 32
            // bytes gives is the one returned: found in fewer steps, it lets
            // the next token's look start sooner; the first only has to
            // agree with it, and the byte there is never one a conversion
            // looks at, so the test below would take it too. Only on the
            // paths that have this second look (Masks::kNumberStops).
            if constexpr (Masks::kNumberStops) {
                if (e && usual_steps_on()) {
                    if (unsigned stops = Masks::number_stops32(p, k)) {
                        const char *stop = p + __builtin_ctz(stops);
                        if (simd::same_address(e, stop))
                            return stop;
                    }
                }
            }
            if (e && !numberish_or_nul(*e))
                return e;  // shorter than 32 bytes, which long_number never is
            e = json_number_end(from, end);
            if (e == from || numberish_or_nul(*e))
                e = tarn::scan::double_end(from);  // any other form: as the conversion takes it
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

void pass_children(Record *d)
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
    Scan scan{d->data_end, (limit_of(d) - block) - low, false, Blocks{}};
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

} // namespace pass_over_loop

using pass_over_loop::pass_children;
