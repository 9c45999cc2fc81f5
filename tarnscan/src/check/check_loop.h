// The checker's run scanners and main loop, compiled once for each path of
// the SIMD layer (simd/each_path.h includes this file once per path, after
// `using Masks =` the path's masks). Here the masks get the names the loop
// asks them by: each reads kWidth bytes at p (kWidth 0: no block tests);
// a stop is a byte that ends a run. No include guard on purpose.

constexpr ptrdiff_t kWidth = Masks::kWidth;
constexpr bool kUtf8Blocks = Masks::kUtf8Blocks;

// '"', '\\', below 0x20 or above 0x7F: the end of plain string text.
inline uint32_t string_stops(const uint8_t *p) { return Masks::text_stops(p); }
inline uint32_t digit_stops(const uint8_t *p) { return ~Masks::digits(p) & Masks::kAll; }
// Anything but the space character.
inline uint32_t space_stops(const uint8_t *p) { return ~Masks::spaces(p) & Masks::kAll; }

// The same over 32 and 64 bytes, and the '-' among 64 (unused when kWidth
// is 0).
inline uint32_t non_digits_32(const uint8_t *p)
{
    if constexpr (kWidth == 16)
        return digit_stops(p) | digit_stops(p + 16) << 16;
    return digit_stops(p);
}
inline uint64_t non_digits_64(const uint8_t *p) { return ~Masks::digits64(p); }
inline uint64_t minus_64(const uint8_t *p) { return Masks::minuses64(p); }
inline uint64_t string_stops_64(const uint8_t *p) { return Masks::text_stops64(p); }
inline uint64_t space_stops_64(const uint8_t *p) { return ~Masks::spaces64(p); }

// With kUtf8Blocks: how many of the 32 bytes at p (a character's first
// byte) are plain string text and whole, valid characters, 0 when it
// cannot tell.
inline unsigned utf8_block(const uint8_t *p) { return Masks::utf8_block(p); }

// Whole, valid multi-byte characters from p on, as long as they lie before
// end. Anything else (a bad or cut sequence) is left to the automaton, which
// names the error or keeps the state across the next piece.
static inline const uint8_t *utf8_run(const uint8_t *p, const uint8_t *end)
{
    while (p < end && *p >= 0xC2) {
        const unsigned lead = *p;
        const ptrdiff_t left = end - p;
        if (lead < 0xE0) {
            if (left < 2 || (p[1] & 0xC0) != 0x80)
                break;
            p += 2;
        } else if (lead < 0xF0) {
            if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                break;
            if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0))
                break;
            p += 3;
        } else if (lead < 0xF5) {
            if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 ||
                (p[3] & 0xC0) != 0x80)
                break;
            if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90))
                break;
            p += 4;
        } else {
            break;
        }
    }
    return p;
}

// The stops of the 64 bytes from `at` on, kept while the scan stays inside
// them: a run that starts there then costs a shift and a count where a load
// and its tests would stand in the way of the next step. Only used where 64
// bytes of the piece are left; `at` 0 holds no window.
struct Window {
    uintptr_t at;
    uint64_t string_stops;   // as string_stops(), for the 64 bytes
    uint64_t space_stops;    // as space_stops()
};

// Points w at p when p lies outside it and 64 bytes are left; false when
// p lies outside and fewer are left.
[[gnu::always_inline]] inline bool in_window(Window &w, const uint8_t *p, const uint8_t *end)
{
    if (reinterpret_cast<uintptr_t>(p) - w.at < 64)
        return true;
    if (end - p < 64)
        return false;
    w.at = reinterpret_cast<uintptr_t>(p);
    w.string_stops = string_stops_64(p);
    w.space_stops = space_stops_64(p);
    return true;
}

// The stops from p on in the window, which holds p.
[[gnu::always_inline]] inline uint64_t stops_from(const Window &w, uint64_t stops, const uint8_t *p)
{
    return stops >> (reinterpret_cast<uintptr_t>(p) - w.at);
}

[[gnu::always_inline]] inline const uint8_t *window_end(const Window &w)
{
    return reinterpret_cast<const uint8_t *>(w.at + 64);
}

static inline bool plain_string_byte(uint8_t b)
{
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

// String text that needs no state change: plain ASCII and whole characters.
[[gnu::always_inline]] inline const uint8_t *string_run(Window &w, const uint8_t *p,
                                                        const uint8_t *end)
{
    for (;;) {
        if constexpr (kWidth > 0) {
            while (in_window(w, p, end)) {
                const uint64_t stops = stops_from(w, w.string_stops, p);
                if (stops != 0) {
                    p += __builtin_ctzll(stops);
                    goto stopped;
                }
                p = window_end(w);
            }
            while (end - p >= kWidth) {
                const uint32_t stops = string_stops(p);
                if (stops != 0) {
                    p += __builtin_ctz(stops);
                    goto stopped;
                }
                p += kWidth;
            }
        }
        while (p < end && plain_string_byte(*p))
            ++p;
    stopped:
        if (p == end || *p < 0x80)
            return p;
        if constexpr (kUtf8Blocks) {
            if (end - p >= 32) {
                const unsigned taken = utf8_block(p);
                if (taken != 0) {
                    p += taken;
                    continue;
                }
            }
        }
        const uint8_t *after = utf8_run(p, end);
        if (after == p)
            return p;
        p = after;
    }
}

static inline const uint8_t *digit_run(const uint8_t *p, const uint8_t *end)
{
    if constexpr (kWidth > 0) {
        while (end - p >= kWidth) {
            const uint32_t stops = digit_stops(p);
            if (stops != 0)
                return p + __builtin_ctz(stops);
            p += kWidth;
        }
    }
    while (p < end && static_cast<unsigned>(*p - '0') <= 9)
        ++p;
    return p;
}

static inline bool is_digit(uint8_t b)
{
    return static_cast<unsigned>(b - '0') <= 9;
}

// A whole valid number from p on that ends before `end`: returns the byte
// after it, or p when the number is invalid or may go on in the next piece
// (the automaton then takes it byte by byte).
static inline const uint8_t *number_run_bytes(const uint8_t *p, const uint8_t *end)
{
    const uint8_t *q = p + (*p == '-');
    if (q == end)
        return p;
    if (*q == '0')
        ++q;
    else if (is_digit(*q))
        q = digit_run(q + 1, end);
    else
        return p;
    if (q < end && *q == '.') {
        if (++q == end || !is_digit(*q))
            return p;
        q = digit_run(q + 1, end);
    }
    if (q < end && (*q | 0x20) == 'e') {
        if (++q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q == end || !is_digit(*q))
            return p;
        q = digit_run(q + 1, end);
    }
    return q == end || is_digit(*q) ? p : q;
}

// The same for a number that ends within the 32 bytes at p (which must all
// be there), judged from one mask of the bytes that are no digits: nullptr
// when the number goes on beyond them.
static inline const uint8_t *number_in_32(const uint8_t *p)
{
    const uint64_t others = non_digits_32(p) | ~uint64_t{0xFFFFFFFF};
    unsigned i = *p == '-';
    if (p[i] == '0') {
        ++i;
    } else {
        const unsigned n = static_cast<unsigned>(__builtin_ctzll(others >> i));
        if (n == 0)
            return p;
        i += n;
    }
    if (i >= 32)
        return nullptr;
    if (p[i] == '.') {
        if (++i >= 32)
            return nullptr;
        const unsigned n = static_cast<unsigned>(__builtin_ctzll(others >> i));
        if (n == 0)
            return p;
        if ((i += n) >= 32)
            return nullptr;
    }
    if ((p[i] | 0x20) == 'e') {
        if (++i >= 32)
            return nullptr;
        i += p[i] == '+' || p[i] == '-';
        if (i >= 32)
            return nullptr;
        const unsigned n = static_cast<unsigned>(__builtin_ctzll(others >> i));
        if (n == 0)
            return p;
        if ((i += n) >= 32)
            return nullptr;
    }
    return is_digit(p[i]) ? p : p + i;
}

static inline const uint8_t *number_run(const uint8_t *p, const uint8_t *end)
{
    if constexpr (kWidth > 0) {
        if (end - p >= 32) {
            const uint8_t *next = number_in_32(p);
            if (next != nullptr)
                return next;
        }
    }
    return number_run_bytes(p, end);
}

// White space between tokens, counting lines; `begin` is the byte at
// offset `base` of the text.
[[gnu::always_inline]] inline const uint8_t *space_run(Window &w, const uint8_t *p,
                                                       const uint8_t *end, TSCCheck *c,
                                                       const uint8_t *begin, uint64_t base)
{
    for (;;) {
        if (kWidth > 0 && in_window(w, p, end)) {
            const uint64_t stops = stops_from(w, w.space_stops, p);
            if (stops == 0) {
                p = window_end(w);
                continue;
            }
            p += __builtin_ctzll(stops);
        } else if (kWidth > 0 && end - p >= kWidth) {
            const uint32_t stops = space_stops(p);
            if (stops == 0) {
                p += kWidth;
                continue;
            }
            p += __builtin_ctz(stops);
        } else {
            while (p < end && *p == ' ')
                ++p;
            if (p == end)
                return p;
        }
        const uint8_t b = *p;
        if (b == '\n') {
            ++c->lines;
            c->line_start = base + static_cast<uint64_t>(p - begin) + 1;
        } else if (b != '\t' && b != '\r') {
            return p;
        }
        ++p;
    }
}

// A value has ended just before p: take the closing brackets and the ','
// that follow it at once here rather than one by one through the table.
// Returns the state that follows; `after` follows the depth.
static inline unsigned value_ended(TSCCheck *c, unsigned &after, const uint8_t *&p,
                                   const uint8_t *end)
{
    while (p < end) {
        const uint8_t b = *p;
        if (b == ',' && after >= S_ARRAY_AFTER) {
            ++p;
            return after == S_ARRAY_AFTER ? S_VALUE : S_NAME;
        }
        if (!((b == ']' && after == S_ARRAY_AFTER) || (b == '}' && after == S_OBJECT_AFTER)))
            break;
        --c->depth;
        after = after_value(c);
        ++p;
    }
    return after;
}

static inline bool number_start(uint8_t b)
{
    return b == '-' || is_digit(b);
}

// The run scanner that follows a byte the table marks as starting a run.
[[gnu::always_inline]] inline const uint8_t *run_after(unsigned state, Window &w,
                                                       const uint8_t *p, const uint8_t *end,
                                                       TSCCheck *c, const uint8_t *begin,
                                                       uint64_t base)
{
    if (state == S_STRING)
        return string_run(w, p, end);
    if (state >= S_INT)
        return digit_run(p, end);
    return space_run(w, p, end, c, begin, base);
}

// The hot state of check_bytes, kept in registers across a piece: the
// byte, the automaton's state and `after`, the state that follows a value
// at the current depth.
struct Cursor {
    const uint8_t *p;
    unsigned state;
    unsigned after;
    Window w;
};

// Numbers from p on; those that follow one another in an array are taken
// in one go. A number that is invalid or may go on in the next piece leaves
// the automaton in its first state.
// The common shape of numbers in arrays, -?digits(.digits)? followed by ','
// and another number, or by "],[" and another number where an array of
// arrays holds them, judged inside the 64 bytes at p (which must all be
// there) from two masks: the bytes that are no digits and the '-'. Returns
// the start of the first number it leaves to the caller; each step depends
// on the last through a few bit operations only, not on a load.
// `after` must be S_ARRAY_AFTER.
[[gnu::always_inline]] inline const uint8_t *numbers_in_64(const TSCCheck *c, const uint8_t *p)
{
    // Bit 63 stands for the end of the window, so that every search stops.
    const uint64_t others = non_digits_64(p) | uint64_t{1} << 63;
    const uint64_t minus = minus_64(p);
    // Closing an array and opening the next at the same level keeps the
    // depth and the level's kind; the ',' between them needs an array around.
    const bool nested = c->depth >= 2 && after_level(c, c->depth - 2) == S_ARRAY_AFTER;
    unsigned i = 0;
    for (;;) {
        const unsigned first = i + static_cast<unsigned>(minus >> i & 1);
        const uint64_t rest = others >> first << first;
        const unsigned stop = static_cast<unsigned>(__builtin_ctzll(rest));
        if (stop == first || stop >= 60 || (p[first] == '0' && stop != first + 1))
            break;
        unsigned last = stop;
        if (p[stop] == '.') {
            last = static_cast<unsigned>(__builtin_ctzll(rest & (rest - 1)));
            if (last == stop + 1)
                break;
        }
        if (last >= 60)
            break;
        const uint8_t *q = p + last;
        if (q[0] == ',' && number_start(q[1])) {
            i = last + 1;
        } else if (nested && q[0] == ']' && q[1] == ',' && q[2] == '[' && number_start(q[3])) {
            i = last + 3;
        } else {
            break;
        }
    }
    return p + i;
}

[[gnu::always_inline]] inline void take_numbers(TSCCheck *c, Cursor &k, const uint8_t *end)
{
    for (;;) {
        if constexpr (kWidth > 0) {
            if (k.after == S_ARRAY_AFTER && end - k.p >= 64)
                k.p = numbers_in_64(c, k.p);
        }
        const uint8_t *next = number_run(k.p, end);
        if (next == k.p) {
            k.state = *k.p == '-' ? S_MINUS : *k.p == '0' ? S_ZERO : S_INT;
            ++k.p;
            return;
        }
        k.p = next;
        k.state = value_ended(c, k.after, k.p, end);
        if (k.state != S_VALUE || k.p == end)
            return;
        if (number_start(*k.p))
            continue;
        // Arrays of numbers in an array: "],[" then the next number.
        if (*k.p != '[' || end - k.p < 2 || !number_start(k.p[1]) || c->depth == c->max_depth)
            return;
        k.state = open_container(c, false);
        k.after = S_ARRAY_AFTER;
        ++k.p;
    }
}

static inline uint32_t load_4(const void *p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// A literal at p, taken at once when five bytes lie in the piece (room for
// "false"); otherwise, and when it is broken, its first letter moves the
// automaton on and the rest goes byte by byte, which names the error.
[[gnu::always_inline]] inline void take_literal(TSCCheck *c, Cursor &k, const uint8_t *end)
{
    const uint8_t b = *k.p;
    if (end - k.p >= 5) {
        const uint32_t word = load_4(k.p);
        const bool whole = b == 't'   ? word == load_4("true")
                           : b == 'n' ? word == load_4("null")
                                      : word == load_4("fals") && k.p[4] == 'e';
        if (whole) {
            k.p += b == 'f' ? 5 : 4;
            k.state = value_ended(c, k.after, k.p, end);
            return;
        }
    }
    k.state = b == 't' ? S_T1 : b == 'f' ? S_F1 : S_N1;
    ++k.p;
}

// A string's closing quote at p: a value ends, or a name wants its ':'.
[[gnu::always_inline]] inline void close_string(TSCCheck *c, Cursor &k, const uint8_t *end,
                                                 bool in_name)
{
    ++k.p;
    if (!in_name) {
        k.state = value_ended(c, k.after, k.p, end);
    } else if (k.p < end && *k.p == ':') {
        k.state = S_VALUE;
        k.p += end - k.p > 1 && k.p[1] == ' ' ? 2 : 1;
    } else {
        k.state = S_COLON;
    }
}

// A string's opening quote at p. A string that ends within the piece with
// no escape is closed here too, where whether it is a name is known without
// a load or a test that could go either way.
[[gnu::always_inline]] inline void open_string(TSCCheck *c, Cursor &k, const uint8_t *end,
                                                bool in_name)
{
    c->in_name = in_name;
    k.state = S_STRING;
    k.p = string_run(k.w, k.p + 1, end);
    if (k.p < end && *k.p == '"')
        close_string(c, k, end, in_name);
}

// A hex digit of a \u escape at p; the fourth completes the escape.
[[gnu::always_inline]] inline void take_hex(TSCCheck *c, Cursor &k, const uint8_t *end)
{
    c->escape = (k.state == S_HEX1 ? 0 : c->escape << 4) | kHexValue[*k.p];
    ++k.p;
    if (k.state != S_HEX4) {
        ++k.state;
        return;
    }
    k.state = finish_escape(c);
    if (k.state == S_STRING)
        k.p = string_run(k.w, k.p, end);
}

// What an action entry of the table does with the byte at p. Returns 0, or
// the error it finds.
[[gnu::always_inline]] inline int32_t act(TSCCheck *c, unsigned entry, Cursor &k,
                                          const uint8_t *begin, const uint8_t *end,
                                          uint64_t base)
{
    switch (entry) {
    case A_OPEN_ARRAY:
    case A_OPEN_OBJECT:
        if (c->depth == c->max_depth)
            return TSC_CHECK_EDEPTH;
        k.state = open_container(c, entry == A_OPEN_OBJECT);
        k.after = k.state == S_OBJECT_FIRST ? S_OBJECT_AFTER : S_ARRAY_AFTER;
        ++k.p;
        return 0;
    case A_CLOSE_ARRAY:
    case A_CLOSE_OBJECT:
        --c->depth;
        k.after = after_value(c);
        ++k.p;
        k.state = value_ended(c, k.after, k.p, end);
        return 0;
    case A_OPEN_STRING:
    case A_OPEN_NAME:
        open_string(c, k, end, entry == A_OPEN_NAME);
        return 0;
    case A_CLOSE_STRING:
        close_string(c, k, end, c->in_name);
        return 0;
    case A_NUMBER:
        take_numbers(c, k, end);
        return 0;
    case A_LITERAL:
        take_literal(c, k, end);
        return 0;
    case A_VALUE_END:
        ++k.p;
        k.state = value_ended(c, k.after, k.p, end);
        return 0;
    case A_NUMBER_END:
        k.state = k.after;
        return 0;
    case A_LINE_FEED:
        ++c->lines;
        c->line_start = base + static_cast<uint64_t>(k.p - begin) + 1;
        if (k.state == S_LINES_AFTER)
            k.state = S_TOP;
        k.p = space_run(k.w, k.p + 1, end, c, begin, base);
        if ((k.state == S_NAME || k.state == S_OBJECT_FIRST) && k.p < end && *k.p == '"')
            open_string(c, k, end, true);
        return 0;
    case A_HEX:
        take_hex(c, k, end);
        return 0;
    case A_LONE_AGAIN:
    case A_LONE_ESCAPE:
        ++c->lone_surrogates;
        c->high_pending = 0;
        k.state = S_STRING;
        if (entry == A_LONE_ESCAPE)
            k.p = string_run(k.w, k.p + 1, end);
        return 0;
    default:
        __builtin_unreachable();
    }
}

// Checks the bytes from begin to end, which continue the text at offset
// c->position. Returns 1, or 0 once it has recorded an error.
static int check_bytes(TSCCheck *c, const uint8_t *begin, const uint8_t *end)
{
    const uint64_t base = c->position;
    Cursor k{begin, c->state, after_value(c), Window{0, 0, 0}};
    int32_t code = 0;
    while (k.p < end) {
        const unsigned entry = kTransition[k.state][kByteClass[*k.p]];
        if (entry < kRun) {
            k.state = entry;
            ++k.p;
        } else if (entry < kAction) {
            k.state = entry - kRun;
            k.p = run_after(k.state, k.w, k.p + 1, end, c, begin, base);
        } else if (entry >= kError) {
            code = static_cast<int32_t>(entry - kError);
            break;
        } else if ((code = act(c, entry, k, begin, end, base)) != 0) {
            break;
        }
    }
    c->state = static_cast<uint8_t>(k.state);
    if (code == 0) {
        c->position = base + static_cast<uint64_t>(end - begin);
        return 1;
    }
    record_error(c, code, base + static_cast<uint64_t>(k.p - begin), *k.p);
    return 0;
}
