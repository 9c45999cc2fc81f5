// The checker's run scanners and main loop, compiled once for each set of
// scanning routines: check.cpp includes this file inside a namespace that
// first defines
//   kWidth            bytes one block test covers (0: no block tests),
//   string_stops(p)   bit i set when p[i] ends a run of plain string text
//                     ('"', '\\', below 0x20 or above 0x7F),
//   digit_stops(p)    bit i set when p[i] is no digit,
//   space_stops(p)    bit i set when p[i] is no space (0x20),
// each reading kWidth bytes at p. No include guard on purpose.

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

// White space between tokens, counting lines; `begin` is the byte at
// offset `base` of the text.
static inline const uint8_t *space_run(const uint8_t *p, const uint8_t *end, TSCCheck *c,
                                       const uint8_t *begin, uint64_t base)
{
    for (;;) {
        if constexpr (kWidth > 0) {
            while (end - p >= kWidth) {
                const uint32_t stops = space_stops(p);
                if (stops != 0) {
                    p += __builtin_ctz(stops);
                    break;
                }
                p += kWidth;
            }
        }
        while (p < end && *p == ' ')
            ++p;
        if (p == end)
            return p;
        if (*p == '\n') {
            ++c->lines;
            c->line_start = base + static_cast<uint64_t>(p - begin) + 1;
        } else if (*p != '\t' && *p != '\r') {
            return p;
        }
        ++p;
    }
}

// Checks the bytes from begin to end, which continue the text at offset
// c->position. Returns 1, or 0 once it has recorded an error.
static int check_bytes(TSCCheck *c, const uint8_t *begin, const uint8_t *end)
{
    const uint64_t base = c->position;
    const uint8_t *p = begin;
    unsigned state = c->state;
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
            c->state = static_cast<uint8_t>(state);
            record_error(c, static_cast<int32_t>(entry - kError), base + static_cast<uint64_t>(p - begin), *p);
            return 0;
        }
        switch (entry) {
        case A_OPEN_ARRAY:
        case A_OPEN_OBJECT:
            if (c->depth == c->max_depth) {
                c->state = static_cast<uint8_t>(state);
                record_error(c, TSC_CHECK_EDEPTH, base + static_cast<uint64_t>(p - begin), *p);
                return 0;
            }
            state = open_container(c, entry == A_OPEN_OBJECT);
            ++p;
            break;
        case A_CLOSE_ARRAY:
        case A_CLOSE_OBJECT:
            --c->depth;
            state = after_value(c);
            ++p;
            break;
        case A_OPEN_STRING:
        case A_OPEN_NAME:
            c->in_name = entry == A_OPEN_NAME;
            state = S_STRING;
            p = string_run(p + 1, end);
            break;
        case A_CLOSE_STRING:
            state = c->in_name ? unsigned{S_COLON} : after_value(c);
            ++p;
            break;
        case A_VALUE_END:
            state = after_value(c);
            ++p;
            break;
        case A_NUMBER_END:
            state = after_value(c);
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
    c->state = static_cast<uint8_t>(state);
    c->position = base + static_cast<uint64_t>(end - begin);
    return 1;
}
