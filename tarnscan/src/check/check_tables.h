// The checker's byte classes and transition table.
//
// The checker is a deterministic automaton over bytes: every byte maps to a
// class (kByteClass), and kTransition[state][class] says what that byte does
// in that state. An entry is one of
//   - a state below kRun: the byte is consumed and the automaton moves there;
//   - kRun + state: the same, and then the run scanner for that state may
//     consume a run of bytes that leave the state unchanged (string text,
//     digits, white space) many at a time;
//   - an action (kAction and up) that needs more than a table can say:
//     opening and closing containers, ending values, \u escapes;
//   - kError + code: the byte is the first error.
// All the state lives in TSCCheck between calls, so the bytes may arrive in
// pieces of any size and give the same result.
#ifndef TARN_TARNSCAN_CHECK_TABLES_H
#define TARN_TARNSCAN_CHECK_TABLES_H

#include "tarnscan.h"

#include <array>
#include <cstdint>

namespace tarn::scan::check {

// Byte classes. Letters have their own class where a literal, an escape, a
// hex digit or an exponent tells them apart.
enum Class : uint8_t {
    C_SPACE, C_WS, C_LF, C_LBRACE, C_RBRACE, C_LBRACKET, C_RBRACKET, C_COLON, C_COMMA,
    C_QUOTE, C_BACKSLASH, C_MINUS, C_PLUS, C_ZERO, C_DIGIT, C_DOT,
    C_a, C_b, C_cd, C_e, C_f, C_l, C_n, C_r, C_s, C_t, C_u, C_HEX_UPPER, C_E, C_SLASH,
    C_OTHER,     // any other printable ASCII byte, and 0x7F
    C_CONTROL,   // 0x01-0x1F but tab, line feed and carriage return
    C_NUL,
    C_CONT_80,   // continuation bytes 0x80-0x8F
    C_CONT_90,   // 0x90-0x9F
    C_CONT_A0,   // 0xA0-0xBF
    C_LEAD_C0,   // 0xC0-0xC1: always overlong
    C_LEAD_2,    // 0xC2-0xDF
    C_LEAD_E0, C_LEAD_3, C_LEAD_ED,   // E0; E1-EC and EE-EF; ED
    C_LEAD_F0, C_LEAD_4, C_LEAD_F4,   // F0; F1-F3; F4
    C_LEAD_F5,   // 0xF5-0xF7: beyond U+10FFFF
    C_INVALID,   // 0xF8-0xFF
    kClasses
};

// States. The first ten expect structure (white space allowed); the rest
// are inside a token.
enum State : uint8_t {
    S_TOP,           // a top-level value may begin
    S_TOP_AFTER,     // after the one top-level value
    S_LINES_AFTER,   // after a value of a sequence: white space must follow
    S_ARRAY_FIRST,   // after '['
    S_VALUE,         // after ',' in an array or ':'
    S_OBJECT_FIRST,  // after '{'
    S_NAME,          // after ',' in an object
    S_COLON,         // after a member name
    S_ARRAY_AFTER,   // after an element
    S_OBJECT_AFTER,  // after a member's value
    S_STRING, S_ESCAPE, S_HEX1, S_HEX2, S_HEX3, S_HEX4,
    S_STRING_HIGH,   // after the escape of a high surrogate
    S_ESCAPE_HIGH,   // after the backslash that follows it
    S_UTF_1, S_UTF_2, S_UTF_3,   // need 1, 2 or 3 more continuation bytes
    S_UTF_E0, S_UTF_ED, S_UTF_F0, S_UTF_F4,   // second byte of a restricted lead
    S_MINUS, S_ZERO, S_INT, S_DOT, S_FRACTION, S_EXP_MARK, S_EXP_SIGN, S_EXPONENT,
    S_T1, S_T2, S_T3, S_F1, S_F2, S_F3, S_F4, S_N1, S_N2, S_N3,
    kStates
};

constexpr uint8_t kRun = 64;
constexpr uint8_t kAction = 128;
constexpr uint8_t kError = 192;

enum Action : uint8_t {
    A_OPEN_ARRAY = kAction, A_OPEN_OBJECT, A_CLOSE_ARRAY, A_CLOSE_OBJECT,
    A_OPEN_STRING, A_OPEN_NAME, A_CLOSE_STRING,
    A_NUMBER,        // the first byte of a number
    A_LITERAL,       // the first letter of a literal
    A_VALUE_END,     // the last letter of a literal
    A_NUMBER_END,    // the byte after a number: taken again in the state after the value
    A_LINE_FEED,     // a line feed in white space
    A_HEX,           // a hex digit of a \u escape
    A_LONE_AGAIN,    // a high surrogate left alone; the byte is taken again in S_STRING
    A_LONE_ESCAPE,   // a high surrogate followed by an escape other than \u
};

static_assert(kStates <= kRun, "states fit below kRun");
static_assert(kClasses <= 48, "a row of the table stays small");
static_assert(TSC_CHECK_EBOM < 256 - kError, "error codes fit the table");

constexpr std::array<uint8_t, 256> make_byte_classes()
{
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) {
        uint8_t k = C_OTHER;
        if (b == 0) k = C_NUL;
        else if (b < 0x20) k = C_CONTROL;
        else if (b < 0x80) k = C_OTHER;
        else if (b < 0x90) k = C_CONT_80;
        else if (b < 0xA0) k = C_CONT_90;
        else if (b < 0xC0) k = C_CONT_A0;
        else if (b < 0xC2) k = C_LEAD_C0;
        else if (b < 0xE0) k = C_LEAD_2;
        else if (b == 0xE0) k = C_LEAD_E0;
        else if (b == 0xED) k = C_LEAD_ED;
        else if (b < 0xF0) k = C_LEAD_3;
        else if (b == 0xF0) k = C_LEAD_F0;
        else if (b < 0xF4) k = C_LEAD_4;
        else if (b == 0xF4) k = C_LEAD_F4;
        else if (b < 0xF8) k = C_LEAD_F5;
        else k = C_INVALID;
        c[b] = k;
    }
    c[' '] = C_SPACE;
    c['\t'] = C_WS;
    c['\r'] = C_WS;
    c['\n'] = C_LF;
    c['{'] = C_LBRACE;
    c['}'] = C_RBRACE;
    c['['] = C_LBRACKET;
    c[']'] = C_RBRACKET;
    c[':'] = C_COLON;
    c[','] = C_COMMA;
    c['"'] = C_QUOTE;
    c['\\'] = C_BACKSLASH;
    c['-'] = C_MINUS;
    c['+'] = C_PLUS;
    c['0'] = C_ZERO;
    for (int b = '1'; b <= '9'; ++b)
        c[b] = C_DIGIT;
    c['.'] = C_DOT;
    c['a'] = C_a;
    c['b'] = C_b;
    c['c'] = C_cd;
    c['d'] = C_cd;
    c['e'] = C_e;
    c['f'] = C_f;
    c['l'] = C_l;
    c['n'] = C_n;
    c['r'] = C_r;
    c['s'] = C_s;
    c['t'] = C_t;
    c['u'] = C_u;
    for (int b = 'A'; b <= 'F'; ++b)
        c[b] = C_HEX_UPPER;
    c['E'] = C_E;
    c['/'] = C_SLASH;
    return c;
}

using Row = std::array<uint8_t, 48>;
using Table = std::array<Row, kStates>;

constexpr void fill(Row &row, uint8_t entry)
{
    for (auto &e : row)
        e = entry;
}

constexpr uint8_t error(int code)
{
    return static_cast<uint8_t>(kError + code);
}

// White space keeps a structural state.
constexpr void white_space(Row &row, uint8_t self)
{
    row[C_SPACE] = kRun + self;
    row[C_WS] = kRun + self;
    row[C_LF] = A_LINE_FEED;
}

// The bytes that may begin a value.
constexpr void value_start(Row &row)
{
    row[C_LBRACE] = A_OPEN_OBJECT;
    row[C_LBRACKET] = A_OPEN_ARRAY;
    row[C_QUOTE] = A_OPEN_STRING;
    row[C_MINUS] = A_NUMBER;
    row[C_ZERO] = A_NUMBER;
    row[C_DIGIT] = A_NUMBER;
    row[C_t] = A_LITERAL;
    row[C_f] = A_LITERAL;
    row[C_n] = A_LITERAL;
}

constexpr void structure_rows(Table &t)
{
    const struct { uint8_t state; int otherwise; } rows[] = {
        {S_TOP, TSC_CHECK_EVALUE},        {S_TOP_AFTER, TSC_CHECK_ETRAILING},
        {S_LINES_AFTER, TSC_CHECK_ESPACE}, {S_ARRAY_FIRST, TSC_CHECK_EVALUE},
        {S_VALUE, TSC_CHECK_EVALUE},      {S_OBJECT_FIRST, TSC_CHECK_ENAME},
        {S_NAME, TSC_CHECK_ENAME},        {S_COLON, TSC_CHECK_ECOLON},
        {S_ARRAY_AFTER, TSC_CHECK_EARRAY}, {S_OBJECT_AFTER, TSC_CHECK_EOBJECT},
    };
    for (const auto &r : rows) {
        fill(t[r.state], error(r.otherwise));
        white_space(t[r.state], r.state);
        t[r.state][C_NUL] = error(TSC_CHECK_ENUL);
    }
    value_start(t[S_TOP]);
    value_start(t[S_ARRAY_FIRST]);
    value_start(t[S_VALUE]);
    t[S_LINES_AFTER][C_SPACE] = kRun + S_TOP;
    t[S_LINES_AFTER][C_WS] = kRun + S_TOP;
    t[S_ARRAY_FIRST][C_RBRACKET] = A_CLOSE_ARRAY;
    t[S_OBJECT_FIRST][C_QUOTE] = A_OPEN_NAME;
    t[S_OBJECT_FIRST][C_RBRACE] = A_CLOSE_OBJECT;
    t[S_NAME][C_QUOTE] = A_OPEN_NAME;
    t[S_COLON][C_COLON] = S_VALUE;
    t[S_ARRAY_AFTER][C_COMMA] = S_VALUE;
    t[S_ARRAY_AFTER][C_RBRACKET] = A_CLOSE_ARRAY;
    t[S_OBJECT_AFTER][C_COMMA] = S_NAME;
    t[S_OBJECT_AFTER][C_RBRACE] = A_CLOSE_OBJECT;
}

// What a byte does inside a string, where anything but the quote, the
// backslash, control bytes and bytes above 0x7F stands for itself.
constexpr void string_row(Row &row)
{
    fill(row, kRun + S_STRING);
    row[C_QUOTE] = A_CLOSE_STRING;
    row[C_BACKSLASH] = S_ESCAPE;
    row[C_WS] = error(TSC_CHECK_ECONTROL);
    row[C_LF] = error(TSC_CHECK_ECONTROL);
    row[C_CONTROL] = error(TSC_CHECK_ECONTROL);
    row[C_NUL] = error(TSC_CHECK_ENUL);
    row[C_CONT_80] = error(TSC_CHECK_EUTF8);
    row[C_CONT_90] = error(TSC_CHECK_EUTF8);
    row[C_CONT_A0] = error(TSC_CHECK_EUTF8);
    row[C_LEAD_C0] = error(TSC_CHECK_EOVERLONG);
    row[C_LEAD_2] = S_UTF_1;
    row[C_LEAD_E0] = S_UTF_E0;
    row[C_LEAD_3] = S_UTF_2;
    row[C_LEAD_ED] = S_UTF_ED;
    row[C_LEAD_F0] = S_UTF_F0;
    row[C_LEAD_4] = S_UTF_3;
    row[C_LEAD_F4] = S_UTF_F4;
    row[C_LEAD_F5] = error(TSC_CHECK_ERANGE);
    row[C_INVALID] = error(TSC_CHECK_EUTF8);
}

constexpr void escape_row(Row &row, uint8_t simple, uint8_t hex1)
{
    fill(row, error(TSC_CHECK_EESCAPE));
    row[C_NUL] = error(TSC_CHECK_ENUL);
    for (uint8_t k : {C_QUOTE, C_BACKSLASH, C_SLASH, C_b, C_f, C_n, C_r, C_t})
        row[k] = simple;
    row[C_u] = hex1;
}

constexpr void string_rows(Table &t)
{
    string_row(t[S_STRING]);
    escape_row(t[S_ESCAPE], kRun + S_STRING, S_HEX1);
    escape_row(t[S_ESCAPE_HIGH], A_LONE_ESCAPE, S_HEX1);
    for (uint8_t s : {S_HEX1, S_HEX2, S_HEX3, S_HEX4}) {
        fill(t[s], error(TSC_CHECK_EHEX));
        t[s][C_NUL] = error(TSC_CHECK_ENUL);
        for (uint8_t k : {C_ZERO, C_DIGIT, C_a, C_b, C_cd, C_e, C_f, C_HEX_UPPER, C_E})
            t[s][k] = A_HEX;
    }
    fill(t[S_STRING_HIGH], A_LONE_AGAIN);
    t[S_STRING_HIGH][C_BACKSLASH] = S_ESCAPE_HIGH;
}

// A continuation byte (0x80-0xBF) is wanted; `low`, `mid` and `high` say
// what each of its three ranges does.
constexpr void continuation_row(Row &row, uint8_t low, uint8_t mid, uint8_t high)
{
    fill(row, error(TSC_CHECK_ETRUNCATED));
    row[C_NUL] = error(TSC_CHECK_ENUL);
    row[C_CONT_80] = low;
    row[C_CONT_90] = mid;
    row[C_CONT_A0] = high;
}

constexpr void utf8_rows(Table &t)
{
    constexpr uint8_t back = kRun + S_STRING;
    continuation_row(t[S_UTF_1], back, back, back);
    continuation_row(t[S_UTF_2], S_UTF_1, S_UTF_1, S_UTF_1);
    continuation_row(t[S_UTF_3], S_UTF_2, S_UTF_2, S_UTF_2);
    continuation_row(t[S_UTF_E0], error(TSC_CHECK_EOVERLONG), error(TSC_CHECK_EOVERLONG), S_UTF_1);
    continuation_row(t[S_UTF_ED], S_UTF_1, S_UTF_1, error(TSC_CHECK_ESURROGATE));
    continuation_row(t[S_UTF_F0], error(TSC_CHECK_EOVERLONG), S_UTF_2, S_UTF_2);
    continuation_row(t[S_UTF_F4], S_UTF_2, error(TSC_CHECK_ERANGE), error(TSC_CHECK_ERANGE));
}

// A state where the number may end: the next byte belongs to what follows.
constexpr void number_end_row(Row &row)
{
    fill(row, A_NUMBER_END);
}

constexpr void number_rows(Table &t)
{
    fill(t[S_MINUS], error(TSC_CHECK_EMINUS));
    t[S_MINUS][C_ZERO] = S_ZERO;
    t[S_MINUS][C_DIGIT] = kRun + S_INT;

    number_end_row(t[S_ZERO]);
    t[S_ZERO][C_ZERO] = error(TSC_CHECK_EZERO);
    t[S_ZERO][C_DIGIT] = error(TSC_CHECK_EZERO);
    t[S_ZERO][C_DOT] = S_DOT;
    t[S_ZERO][C_e] = S_EXP_MARK;
    t[S_ZERO][C_E] = S_EXP_MARK;

    number_end_row(t[S_INT]);
    t[S_INT][C_ZERO] = kRun + S_INT;
    t[S_INT][C_DIGIT] = kRun + S_INT;
    t[S_INT][C_DOT] = S_DOT;
    t[S_INT][C_e] = S_EXP_MARK;
    t[S_INT][C_E] = S_EXP_MARK;

    fill(t[S_DOT], error(TSC_CHECK_EFRACTION));
    t[S_DOT][C_ZERO] = kRun + S_FRACTION;
    t[S_DOT][C_DIGIT] = kRun + S_FRACTION;

    number_end_row(t[S_FRACTION]);
    t[S_FRACTION][C_ZERO] = kRun + S_FRACTION;
    t[S_FRACTION][C_DIGIT] = kRun + S_FRACTION;
    t[S_FRACTION][C_e] = S_EXP_MARK;
    t[S_FRACTION][C_E] = S_EXP_MARK;

    fill(t[S_EXP_MARK], error(TSC_CHECK_EEXPONENT));
    t[S_EXP_MARK][C_PLUS] = S_EXP_SIGN;
    t[S_EXP_MARK][C_MINUS] = S_EXP_SIGN;
    t[S_EXP_MARK][C_ZERO] = kRun + S_EXPONENT;
    t[S_EXP_MARK][C_DIGIT] = kRun + S_EXPONENT;

    fill(t[S_EXP_SIGN], error(TSC_CHECK_EEXPONENT));
    t[S_EXP_SIGN][C_ZERO] = kRun + S_EXPONENT;
    t[S_EXP_SIGN][C_DIGIT] = kRun + S_EXPONENT;

    number_end_row(t[S_EXPONENT]);
    t[S_EXPONENT][C_ZERO] = kRun + S_EXPONENT;
    t[S_EXPONENT][C_DIGIT] = kRun + S_EXPONENT;

    for (uint8_t s : {S_MINUS, S_DOT, S_EXP_MARK, S_EXP_SIGN})
        t[s][C_NUL] = error(TSC_CHECK_ENUL);
}

constexpr void literal_rows(Table &t)
{
    const struct { uint8_t state; uint8_t letter; uint8_t next; } steps[] = {
        {S_T1, C_r, S_T2}, {S_T2, C_u, S_T3}, {S_T3, C_e, A_VALUE_END},
        {S_F1, C_a, S_F2}, {S_F2, C_l, S_F3}, {S_F3, C_s, S_F4}, {S_F4, C_e, A_VALUE_END},
        {S_N1, C_u, S_N2}, {S_N2, C_l, S_N3}, {S_N3, C_l, A_VALUE_END},
    };
    for (const auto &s : steps) {
        fill(t[s.state], error(TSC_CHECK_ELITERAL));
        t[s.state][C_NUL] = error(TSC_CHECK_ENUL);
        t[s.state][s.letter] = s.next;
    }
}

constexpr Table make_transitions()
{
    Table t{};
    structure_rows(t);
    string_rows(t);
    utf8_rows(t);
    number_rows(t);
    literal_rows(t);
    return t;
}

inline constexpr std::array<uint8_t, 256> kByteClass = make_byte_classes();
inline constexpr Table kTransition = make_transitions();

// Hex digit values for \u escapes (only hex digits reach the lookup).
constexpr std::array<uint8_t, 256> make_hex_values()
{
    std::array<uint8_t, 256> v{};
    for (int b = 0; b < 10; ++b)
        v['0' + b] = static_cast<uint8_t>(b);
    for (int b = 0; b < 6; ++b) {
        v['a' + b] = static_cast<uint8_t>(10 + b);
        v['A' + b] = static_cast<uint8_t>(10 + b);
    }
    return v;
}

inline constexpr std::array<uint8_t, 256> kHexValue = make_hex_values();

// The scanning routines TSCCheck::path selects. TSCCheckInit picks the best
// the build and the processor offer; the tests set each in turn.
enum Path : uint8_t { PATH_PORTABLE, PATH_SSE2, PATH_AVX2 };

// The paths this build and processor offer run from PATH_PORTABLE up to the
// one TSCCheckInit picks, which it leaves in TSCCheck::path.
inline uint8_t best_offered_path()
{
    TSCCheck probe;
    TSCCheckInit(nullptr, nullptr, 0, 0, &probe);
    return probe.path;
}

}  // namespace tarn::scan::check

#endif  // TARN_TARNSCAN_CHECK_TABLES_H
