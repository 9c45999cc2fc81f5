// Containers, literals, numbers and raw text.
//
// The writer keeps no stack of container kinds: only the nesting depth and
// the flags first_item (no comma before the next value), document_start (in
// pretty mode the first container opened gets no line break) and
// string_open (a raw value continues in the next piece). Each emitter
// writes its prefix, then the key, then its value text; only the value
// write decides the result.
#include "numbers.h"
#include "output.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace tarn::emit;

namespace {

// Separator, key, bracket; the separator table is in output.h. The
// general paths are kept out of line, so that the common case that fits
// sets up no frame for them.
[[gnu::noinline]] int emit_open_general(const char *key, char bracket, TEMDocument *doc)
{
    Separator separator = take_separator(doc, Place::opener);
    if (char *room = reserve_member(doc, separator, key, 1)) {
        *room++ = bracket;
        commit_until(doc, room);
        return 1;
    }
    emit_layout(doc, separator);
    if (key != nullptr)
        emit_key(key, true, doc);
    return emit_byte(doc, bracket) == 1;
}

template <Layout L> [[gnu::noinline]] int open_value(const char *key, char bracket, TEMDocument *doc)
{
    if (char *room = reserve_value<L>(doc, Place::opener, key, 1)) {
        *room++ = bracket;
        commit_value(doc, room, Place::opener);
        return 1;
    }
    return emit_open_general(key, bracket, doc);
}

inline int emit_open(const char *key, char bracket, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    if (spaced(doc))
        return open_value<Layout::spaces>(key, bracket, doc);
    if (doc->pretty != 0)
        return open_value<Layout::tabs>(key, bracket, doc);
    return open_value<Layout::compact>(key, bracket, doc);
}

[[gnu::noinline]] int emit_close_general(char bracket, TEMDocument *doc)
{
    Separator separator = take_separator(doc, Place::closer);
    if (char *room = reserve_member(doc, separator, nullptr, 1)) {
        *room++ = bracket;
        commit_until(doc, room);
        return 1;
    }
    emit_layout(doc, separator);
    return emit_byte(doc, bracket) == 1;
}

template <Layout L> [[gnu::noinline]] int close_value(char bracket, TEMDocument *doc)
{
    if (char *room = reserve_value<L>(doc, Place::closer, nullptr, 1)) {
        *room++ = bracket;
        commit_value(doc, room, Place::closer);
        return 1;
    }
    return emit_close_general(bracket, doc);
}

inline int emit_close(char bracket, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    if (spaced(doc))
        return close_value<Layout::spaces>(bracket, doc);
    if (doc->pretty != 0)
        return close_value<Layout::tabs>(bracket, doc);
    return close_value<Layout::compact>(bracket, doc);
}

// The common body of the number emitters: prefix, key, then the text that
// `format` writes (at most number_text_size bytes). With that much free room
// in the buffer the text is formatted in place, which is the same as
// writing it from a local buffer: either way it fits and calls nothing.
template <typename Format> int emit_number(const char *key, TEMDocument *doc, Format format)
{
    emit_separator(doc, Place::value);
    if (key != nullptr)
        emit_key(key, true, doc);
    if (char *room = reserve_bytes(doc, number_text_size)) {
        std::size_t length = format(room);
        commit_bytes(doc, length);
        return length != 0;
    }
    char text[number_text_size];
    std::size_t length = format(text);
    if (length == 0)
        return 0;
    return emit_bytes(doc, text, length) == length;
}

// Integers of either width. `bits` is the value taken as unsigned in its
// own width (octal and hexadecimal show exactly those bits); decimal writes
// the sign and the magnitude.
int emit_integer(const char *key, uint64_t bits, bool negative, int hex_digits, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    int32_t radix = doc->strict != 0 ? 10 : doc->radix;
    return emit_number(key, doc, [=](char *out) {
        if (radix == 8)
            return format_octal(bits, out);
        if (radix == 16)
            return format_hex(bits, hex_digits, out);
        uint64_t mask = hex_digits == 8 ? UINT32_MAX : UINT64_MAX;
        return format_decimal(negative ? (0 - bits) & mask : bits, negative, out);
    });
}

[[gnu::noinline]] int null_general(const char *key, TEMDocument *doc)
{
    Separator separator = take_separator(doc, Place::value);
    if (char *room = reserve_member(doc, separator, key, 4)) {
        copy_bytes(room, "null", 4);
        commit_until(doc, room + 4);
        return 1;
    }
    emit_layout(doc, separator);
    if (key == nullptr)
        return emit_bytes(doc, "null", 4) == 4;
    emit_key(key, false, doc);
    std::size_t length = 4 + colon_size(doc);
    return emit_bytes(doc, spaced(doc) ? ": null" : ":null", length) == length;
}

[[gnu::noinline]] int boolean_general(const char *key, int value, TEMDocument *doc)
{
    Separator separator = take_separator(doc, Place::value);
    if (char *room = reserve_member(doc, separator, key, 5)) {
        std::size_t length = value != 0 ? 4 : 5;
        copy_bytes(room, value != 0 ? "true" : "false", length);
        commit_until(doc, room + length);
        return 1;
    }
    emit_layout(doc, separator);
    if (key != nullptr)
        emit_key(key, true, doc);
    if (value != 0)
        emit_bytes(doc, "true", 4);
    else
        emit_bytes(doc, "false", 5);
    return 1;
}

[[gnu::noinline]] int number_text_general(const char *key, int negative, const char *text, std::size_t length,
                                          TEMDocument *doc)
{
    std::size_t sign = negative != 0 ? 1 : 0;
    bool short_text = length < doc->capacity;  // sign + length cannot wrap
    Separator separator = take_separator(doc, Place::value);
    char *room = short_text ? reserve_member(doc, separator, key, sign + length) : nullptr;
    if (room != nullptr) {
        room[0] = '-';  // overwritten by the text when positive
        copy_bytes(room + sign, text, length);
        commit_until(doc, room + sign + length);
        return 1;
    }
    emit_layout(doc, separator);
    if (key != nullptr)
        emit_key(key, true, doc);
    if (short_text && (room = reserve_bytes(doc, sign + length)) != nullptr) {
        room[0] = '-';
        copy_bytes(room + sign, text, length);
        commit_bytes(doc, sign + length);
        return 1;
    }
    if (sign != 0 && emit_byte(doc, '-') != 1)
        return 0;
    return emit_bytes(doc, text, length) == length;
}

template <Layout L> [[gnu::noinline]] int null_value(const char *key, TEMDocument *doc)
{
    if (char *room = reserve_value<L>(doc, Place::value, key, 4)) {
        std::memcpy(room, "null", 4);
        commit_value(doc, room + 4, Place::value);
        return 1;
    }
    return null_general(key, doc);
}

template <Layout L> [[gnu::noinline]] int boolean_value(const char *key, int value, TEMDocument *doc)
{
    if (char *room = reserve_value<L>(doc, Place::value, key, 5)) {
        std::memcpy(room, value != 0 ? "true" : "fals", 4);
        room[4] = 'e';  // the end of "false", or a byte past "true"
        commit_value(doc, room + (value != 0 ? 4 : 5), Place::value);
        return 1;
    }
    return boolean_general(key, value, doc);
}

template <Layout L>
[[gnu::noinline]] int number_text_value(const char *key, int negative, const char *text, std::size_t length,
                                        TEMDocument *doc)
{
    std::size_t sign = negative != 0 ? 1 : 0;
    if (length < doc->capacity) {  // sign + length cannot wrap
        if (char *room = reserve_value<L>(doc, Place::value, key, sign + length)) {
            room[0] = '-';  // overwritten by the text when positive
            copy_bytes(room + sign, text, length);
            commit_value(doc, room + sign + length, Place::value);
            return 1;
        }
    }
    return number_text_general(key, negative, text, length, doc);
}

} // namespace

extern "C" {

int TEMOpenObject(const char *key, TEMDocument *doc)
{
    return emit_open(key, '{', doc);
}

int TEMOpenArray(const char *key, TEMDocument *doc)
{
    return emit_open(key, '[', doc);
}

int TEMCloseObject(TEMDocument *doc)
{
    return emit_close('}', doc);
}

int TEMCloseArray(TEMDocument *doc)
{
    return emit_close(']', doc);
}

int TEMNull(const char *key, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    if (spaced(doc))
        return null_value<Layout::spaces>(key, doc);
    if (doc->pretty != 0)
        return null_value<Layout::tabs>(key, doc);
    return null_value<Layout::compact>(key, doc);
}

int TEMBoolean(const char *key, int value, TEMDocument *doc)
{
    if (!is_live(doc))
        return 0;
    if (spaced(doc))
        return boolean_value<Layout::spaces>(key, value, doc);
    if (doc->pretty != 0)
        return boolean_value<Layout::tabs>(key, value, doc);
    return boolean_value<Layout::compact>(key, value, doc);
}

int TEMInt32(const char *key, int32_t value, TEMDocument *doc)
{
    return emit_integer(key, static_cast<uint32_t>(value), value < 0, 8, doc);
}

int TEMUInt32(const char *key, uint32_t value, TEMDocument *doc)
{
    return emit_integer(key, value, false, 8, doc);
}

int TEMInt64(const char *key, int64_t value, TEMDocument *doc)
{
    return emit_integer(key, static_cast<uint64_t>(value), value < 0, 16, doc);
}

int TEMUInt64(const char *key, uint64_t value, TEMDocument *doc)
{
    return emit_integer(key, value, false, 16, doc);
}

int TEMDouble(const char *key, double value, TEMDocument *doc)
{
    if (!is_live(doc) || (doc->strict != 0 && !std::isfinite(value)))
        return 0;
    return emit_number(key, doc, [value](char *out) { return format_double(value, out); });
}

int TEMDoubleShortest(const char *key, double value, TEMDocument *doc)
{
    if (!is_live(doc) || !std::isfinite(value))
        return 0;
    return emit_number(key, doc, [value](char *out) { return format_shortest(value, out); });
}

int TEMNumberText(const char *key, int negative, const char *text, size_t length, TEMDocument *doc)
{
    if (!is_live(doc) || text == nullptr || length == 0)
        return 0;
    if (spaced(doc))
        return number_text_value<Layout::spaces>(key, negative, text, length, doc);
    if (doc->pretty != 0)
        return number_text_value<Layout::tabs>(key, negative, text, length, doc);
    return number_text_value<Layout::compact>(key, negative, text, length, doc);
}

int TEMRawValue(const char *key, const char *text, int finish, TEMDocument *doc)
{
    if (!is_live(doc) || text == nullptr)
        return 0;
    if (doc->string_open == 0) {
        emit_separator(doc, Place::raw);
        if (key != nullptr)
            emit_key(key, true, doc);
    } else if (doc->held_count != 0) {
        end_held_character(doc);
    }
    doc->string_open = finish == 0 ? 1 : 0;
    std::size_t length = std::strlen(text);
    if (length == 0)
        return 1;
    return emit_bytes(doc, text, length) == length;
}

int TEMSetStrict(int strict, TEMDocument *doc)
{
    if (doc == nullptr)
        return 0;
    doc->strict = strict != 0 ? 1 : 0;
    return 1;
}

uint64_t TEMReplacedBytes(TEMDocument *doc)
{
    return doc == nullptr ? 0 : doc->replaced;
}

} // extern "C"
