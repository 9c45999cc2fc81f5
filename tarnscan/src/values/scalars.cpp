// Numbers, true, false and null, read where they lie in the window.
//
// Every accessor reads the value whose entry is on top, moves the cursor past
// its text and the white space after it, and pops the entry; the value of an
// entry of another type is passed over and the failure value returned. Before a
// number is converted, input is fetched for as long as the run of bytes a
// conversion could still take reaches the end of the window's data, so a
// number cut by a refill converts exactly as if it had arrived whole, and it
// is converted once. TSCDouble first tries the usual JSON number whole in
// the window, which needs none of that (numbers_decimal.h); anything else
// takes the general steps from the start.
#include "numbers/scalar_ends.h"
#include "pass/pass_value.h"
#include "walk/navigation.h"
#include "numbers/numbers.h"
#include "numbers/numbers_decimal.h"
#include "scanners/scanners.h"
#include "space/space.h"
#include "stack/stack.h"
#include "strings/string_values.h"
#include "walk/usual_pass.h"
#include "walk/usual_step.h"
#include "window/window.h"

#include <cctype>
#include <cmath>
#include <type_traits>

namespace tarn::scan {
namespace {

// An entry of another type than the accessor reads: its value is passed
// over whole, as TSCNext passes over a value left unread, so the walk goes
// on after it. With the root on top no value stands there: the root is
// popped, which finishes the document. Rare, so kept out of the accessors.
[[gnu::noinline]] void pass_unread(Record *d)
{
    char *top = d->top;
    if (!top || top == root_of(d)) {
        pop_entry(d);
        return;
    }
    if (*top != 'A' && *top != 'O') {
        // TSCNext's first step, so that the value is passed from the same
        // place (white space after a minus sign is then no part of it).
        if (*d->cursor == 0 && d->saved_char) {
            *d->cursor = d->saved_char;
            d->saved_char = 0;
        }
        if (!skip_space(d)) {
            d->top = nullptr;
            return;
        }
    }
    switch (*top) {
    case 'N': case 'T': case 'F': case '0': case 'S':
        pass_value(d);
        break;
    case 'A': case 'O':
        pass_container(d);
        break;
    default:
        pop_entry(d);
        break;
    }
}

// The accessors' common start: true when the entry on top is one to read.
[[gnu::always_inline]] inline bool begin_read(Record *d, bool number)
{
    finish_deferred(d);
    char type = d->top ? *d->top : 0;
    bool fits = number ? type == 'N' : (type == 'T' || type == 'F' || type == '0');
    if (!fits)
        pass_unread(d);
    return fits;
}

// The end of the number's whole text, given where a conversion of it
// stopped: an integer conversion stops where strtod goes on (2.5, 1e5,
// 0x1p4), and the rest is consumed with it, so that no part of a number is
// left where the walk expects a separator.
inline const char *text_end(const char *start, const char *end)
{
    if (end != start && !may_be_number(static_cast<unsigned char>(*end)))
        return end;
    const char *e = double_end(start);
    return e > end ? e : end;
}

// `convert` takes the text, the end it stores, and the last byte it may
// read: the data's NUL.
template <typename T, T (*convert)(const char *, const char **, const char *)>
T read_number(TSCDocument *doc)
{
    if (!doc)
        return T(0);
    Record *d = rec(doc);
    if (!begin_read(d, true))
        return T(0);
    constexpr bool integer = !std::is_same_v<T, double>;
    const char *end;
    T value = convert(d->cursor, &end, d->data_end);
    if constexpr (integer)
        end = text_end(d->cursor, end);
    const char *run_end = end;
    if (!conversion_is_final(d, end)) {
        run_end = complete_number(d);
        value = convert(d->cursor, &end, d->data_end);
        if constexpr (integer)
            end = text_end(d->cursor, end);
    }
    bool whole = number_fits(d, run_end);
    end_read(d, end, whole);
    return whole ? value : T(0);  // a number cut for want of room is no value
}

// A number's entry on top with no deferred step before it: TSCDouble may
// try the straight path.
inline bool plain_number_on_top(const Record *d)
{
    return deferred_of(d) == 0 && d->top && *d->top == 'N';
}

// TSCDouble's general path, out of line: few numbers take it.
[[gnu::noinline]] double general_double(Record *d)
{
    return read_number<double, tarn::scan::convert_double>(reinterpret_cast<TSCDocument *>(d));
}

// The end of TSCDouble's straight path where the white space after the
// number needs more than the window shows: out of line, so that the
// straight path keeps no frame.
[[gnu::noinline]] double end_plain(Record *d, const char *end, double value)
{
    d->cursor = const_cast<char *>(end);
    skip_space(d);
    pop_entry(d);
    return value;
}

// A floating reading as an unsigned 64-bit integer, truncated toward zero;
// values beyond the range, infinities and NaN give 2^63.
uint64_t truncate_to_u64(double v)
{
    constexpr uint64_t invalid = uint64_t(1) << 63;
    if (std::isnan(v) || v >= 18446744073709551616.0 || v <= -9223372036854775808.0)
        return invalid;
    if (v < 0)
        return uint64_t(int64_t(v));  // a doubled sign such as "--5": wraps modulo 2^64
    return uint64_t(v);
}

// TSCBoolean's usual case: true, false or null whole in the window, then
// a byte that ends it and white space up to a byte it never is; the value
// (1, or 0 for false and null), or -1 with the document untouched.
inline int usual_boolean(Record *d)
{
    char *top = d->top;
    char *p = d->cursor;
    char *end = d->data_end;
    if (!usual_steps_on() || !top || deferred_of(d) || end - p < 5)
        return -1;
    char type = *top;
    if (type != 'T' && type != 'F' && type != '0')
        return -1;
    char *q = usual::literal_passed(d);  // null for the general path, which steps over what goes on
    if (!q)
        return -1;
    char *below = entry_below_near(top, root_of(d));
    if (!below)
        return -1;
    d->cursor = q;
    usual::pop_to(d, below);
    return type == 'T' ? 1 : 0;
}

// TSCBoolean's general path, a tail call away, so that the usual literal
// keeps no frame.
[[gnu::noinline]] int general_boolean(Record *d)
{
    if (!begin_read(d, false))
        return 0;
    int value = *d->top == 'T' ? 1 : 0;  // false and null read as 0
    skip_literal(d);
    return value;
}

} // namespace

} // namespace tarn::scan

using namespace tarn::scan;

extern "C" {

int32_t TSCInt32(TSCDocument *doc) { return read_number<int32_t, tarn::scan::convert_integer<int32_t>>(doc); }
uint32_t TSCUInt32(TSCDocument *doc) { return read_number<uint32_t, tarn::scan::convert_integer<uint32_t>>(doc); }
int64_t TSCInt64(TSCDocument *doc) { return read_number<int64_t, tarn::scan::convert_integer<int64_t>>(doc); }
uint64_t TSCUInt64(TSCDocument *doc) { return read_number<uint64_t, tarn::scan::convert_integer<uint64_t>>(doc); }
double TSCDouble(TSCDocument *doc)
{
    if (!doc)
        return 0.0;
    Record *d = rec(doc);
    if (plain_number_on_top(d)) {
        double value;
        const char *end = tarn::scan::decimal::plain_decimal(d->cursor, d->data_end, &value);
        // Final (a byte no conversion takes, the text not empty) and within
        // the room: read_number would take the same steps.
        if (end && !numberish_or_nul(*end) && number_fits(d, end)) {
            // The white space after it and the pop, inline where the
            // window holds what they need.
            char *q = usual::space_end(const_cast<char *>(end), d->data_end);
            char *below = q ? entry_below_near(d->top, root_of(d)) : nullptr;
            if (below) {
                d->cursor = q;
                usual::pop_to(d, below);
                return value;
            }
            return end_plain(d, end, value);
        }
    }
    return general_double(d);
}

int TSCIntOrDouble(TSCDocument *doc, uint64_t *int_value, double *double_value)
{
    uint64_t n = 0;
    double v = 0.0;
    int floating = 0;
    if (doc && begin_read(rec(doc), true)) {
        Record *d = rec(doc);
        const char *end = tarn::scan::double_end(d->cursor);
        const char *run_end = conversion_is_final(d, end) ? end : complete_number(d);
        bool whole = number_fits(d, run_end);
        uint32_t u = tarn::scan::convert_integer<uint32_t>(d->cursor, &end, d->data_end);
        if (*end == '.') {
            v = tarn::scan::convert_double(d->cursor, &end, d->data_end);
            n = truncate_to_u64(v);
            floating = 1;
        } else {
            n = u;
            v = double(u);
            end = text_end(d->cursor, end);  // 1e5: the integer 1, e5 consumed with it
        }
        end_read(d, end, whole);
        if (!whole) {
            n = 0;
            v = 0.0;
            floating = 0;
        }
    }
    if (int_value)
        *int_value = n;
    if (double_value)
        *double_value = v;
    return floating;
}

int TSCBoolean(TSCDocument *doc)
{
    if (!doc)
        return 0;
    Record *d = rec(doc);
    if (int value = usual_boolean(d); value >= 0)
        return value;
    return general_boolean(d);
}

int TSCNegative(TSCDocument *doc) { return doc ? (rec(doc)->negative & kSign) : 0; }

const char *TSCNumberText(uint64_t *length, TSCDocument *doc)
{
    if (length)
        *length = 0;
    if (!doc)
        return nullptr;
    Record *d = rec(doc);
    if (!begin_read(d, true))
        return nullptr;
    // A number in JSON's own form that a byte no conversion looks at
    // follows ends where the conversion would end; any other is measured
    // by the conversion's own rules.
    const char *first_end = json_number_end(d->cursor, d->data_end);
    bool final = first_end != d->cursor && conversion_is_final(d, first_end);
    if (!final) {
        first_end = tarn::scan::double_end(d->cursor);
        final = conversion_is_final(d, first_end);
    }
    const char *run_end = final ? first_end : complete_number(d);
    bool whole = number_fits(d, run_end);
    char *start = d->cursor;
    char *end = const_cast<char *>(final ? first_end : tarn::scan::double_end(start));
    d->cursor = end;
    if (!whole) {
        d->top = nullptr;
        return nullptr;  // a number cut for want of room is no value
    } else {
        // The white space after the number is passed now; a refill it needs
        // would overwrite the text, so it waits for the next call.
        skip_space_in_window(d);
        if (d->cursor >= d->data_end || *d->cursor == 0)
            set_deferred(d, kDeferSpace);
        pop_entry(d);
    }
    if (end == start)
        return nullptr;
    if (length)
        *length = uint64_t(end - start);
    return start;
}

} // extern "C"
