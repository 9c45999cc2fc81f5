// The checker's run scanners and main loop, compiled once for each set of
// scanning routines: check.cpp includes this file inside a namespace that
// first defines
//   kWidth            bytes one block test covers (0: no block tests),
//   string_stops(p)   bit i set when p[i] ends a run of plain string text
//                     ('"', '\\', below 0x20 or above 0x7F),
//   digit_stops(p)    bit i set when p[i] is no digit,
//   space_stops(p)    bit i set when p[i] is no space (0x20),
// each reading kWidth bytes at p, and non_digits_32(p), digit_stops over
// 32 bytes; with kUtf8Blocks, utf8_block(p): how many of the 32 bytes at p
// (a character's first byte) are plain string text and whole, valid
// characters, 0 when it cannot tell. No include guard on purpose.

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

static inline bool plain_string_byte(uint8_t b)
{
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
}

// String text that needs no state change: plain ASCII and whole characters.
static inline const uint8_t *string_run(const uint8_t *p, const uint8_t *end)
{
    for (;;) {
        if constexpr (kWidth > 0) {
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
static inline const uint8_t *space_run(const uint8_t *p, const uint8_t *end, TSCCheck *c,
                                       const uint8_t *begin, uint64_t base)
{
    for (;;) {
        if (kWidth > 0 && end - p >= kWidth) {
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

// Checks the bytes from begin to end, which continue the text at offset
// c->position. Returns 1, or 0 once it has recorded an error. `after`, the
// state that follows a value at the current depth, is kept in a local.
static int check_bytes(TSCCheck *c, const uint8_t *begin, const uint8_t *end)
{
    const uint64_t base = c->position;
    const uint8_t *p = begin;
    unsigned state = c->state;
    unsigned after = after_value(c);
    int32_t code = 0;
    while (p < end) {
        const unsigned entry = kTransition[state][kByteClass[*p]];
        if (entry < kRun) {
            state = entry;
            ++p;
            continue;
        }
        if (entry < kAction) {
            state = entry - kRun;
            if (state == S_STRING)
                p = string_run(p + 1, end);
            else if (state >= S_INT)
                p = digit_run(p + 1, end);
            else
                p = space_run(p + 1, end, c, begin, base);
            continue;
        }
        if (entry >= kError) {
            code = static_cast<int32_t>(entry - kError);
            break;
        }
        switch (entry) {
        case A_OPEN_ARRAY:
        case A_OPEN_OBJECT:
            if (c->depth == c->max_depth) {
                code = TSC_CHECK_EDEPTH;
                goto failed;
            }
            state = open_container(c, entry == A_OPEN_OBJECT);
            after = state == S_OBJECT_FIRST ? S_OBJECT_AFTER : S_ARRAY_AFTER;
            ++p;
            break;
        case A_CLOSE_ARRAY:
        case A_CLOSE_OBJECT:
            --c->depth;
            after = after_value(c);
            ++p;
            state = value_ended(c, after, p, end);
            break;
        case A_OPEN_STRING:
        case A_OPEN_NAME:
            c->in_name = entry == A_OPEN_NAME;
            state = S_STRING;
            p = string_run(p + 1, end);
            break;
        case A_CLOSE_STRING:
            ++p;
            if (!c->in_name) {
                state = value_ended(c, after, p, end);
            } else if (p < end && *p == ':') {
                state = S_VALUE;
                p += end - p > 1 && p[1] == ' ' ? 2 : 1;
            } else {
                state = S_COLON;
            }
            break;
        case A_NUMBER:
            // Numbers that follow one another in an array are taken in one go.
            for (;;) {
                const uint8_t *next = number_run(p, end);
                if (next == p) {
                    state = *p == '-' ? S_MINUS : *p == '0' ? S_ZERO : S_INT;
                    ++p;
                    break;
                }
                p = next;
                state = value_ended(c, after, p, end);
                if (state != S_VALUE || p == end || !number_start(*p))
                    break;
            }
            break;
        case A_VALUE_END:
            ++p;
            state = value_ended(c, after, p, end);
            break;
        case A_NUMBER_END:
            state = after;
            break;
        case A_LINE_FEED:
            ++c->lines;
            c->line_start = base + static_cast<uint64_t>(p - begin) + 1;
            if (state == S_LINES_AFTER)
                state = S_TOP;
            p = space_run(p + 1, end, c, begin, base);
            break;
        case A_HEX:
            c->escape = (state == S_HEX1 ? 0 : c->escape << 4) | kHexValue[*p];
            ++p;
            if (state != S_HEX4) {
                ++state;
                break;
            }
            state = finish_escape(c);
            if (state == S_STRING)
                p = string_run(p, end);
            break;
        case A_LONE_AGAIN:
            ++c->lone_surrogates;
            c->high_pending = 0;
            state = S_STRING;
            break;
        case A_LONE_ESCAPE:
            ++c->lone_surrogates;
            c->high_pending = 0;
            state = S_STRING;
            p = string_run(p + 1, end);
            break;
        default:
            __builtin_unreachable();
        }
    }
    if (code == 0) {
        c->state = static_cast<uint8_t>(state);
        c->position = base + static_cast<uint64_t>(end - begin);
        return 1;
    }
failed:
    c->state = static_cast<uint8_t>(state);
    record_error(c, code, base + static_cast<uint64_t>(p - begin), *p);
    return 0;
}
