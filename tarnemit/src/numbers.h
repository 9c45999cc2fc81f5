// Number text of the writer, byte for byte that of the printf formats of a
// platform with a 32-bit long ("%ld", "0%lo", "0x%08lx", "%lld", "0%llo",
// "0x%016llx", "%e"), written without printf and without the locale.
#ifndef TARNEMIT_NUMBERS_H
#define TARNEMIT_NUMBERS_H

#include <cstddef>
#include <cstdint>

namespace tarn::emit {

// Room for the longest text: 64-bit octal is "0" and 22 digits, a "%e"
// double at most "-1.797693e+308" or "-nan", a shortest one 24 bytes
// ("-2.2250738585072014e-308"); the shortest formatter also moves 16-byte
// blocks as far as byte 35.
inline constexpr std::size_t number_text_size = 40;

// Each writes into `out` (number_text_size bytes) and returns the length;
// no NUL is stored.
std::size_t format_decimal(uint64_t magnitude, bool negative, char *out);
std::size_t format_octal(uint64_t value, char *out);        // "0" and the digits
std::size_t format_hex(uint64_t value, int digits, char *out); // "0x", zero-padded
std::size_t format_double(double value, char *out);          // as "%e"
// The shortest text that reads back to the same finite `value`, as a JSON
// number: "0.1", "1e300", "5e-324", "-0", "123456789". Not for infinities
// and NaNs.
std::size_t format_shortest(double value, char *out);

} // namespace tarn::emit

#endif // TARNEMIT_NUMBERS_H
