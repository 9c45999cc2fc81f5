// Number conversions of the reader: the results and end positions of the C
// library's strtol/strtoul (as with a 32-bit long), strtoll, strtoull (all
// with base 0) and strtod, with "." as the decimal point whatever the locale.
// Leading white space is the current locale's isspace class. `text` is
// NUL-terminated; `*end` receives the first byte not taken (`text` itself
// when nothing was converted). Out-of-range values saturate (integers) or
// become +-HUGE_VAL or a correctly rounded subnormal or zero (doubles); no
// error is reported and errno is left alone. None of them allocates or keeps
// state, so they may run on any thread.
#ifndef TARN_SCAN_NUMBERS_H
#define TARN_SCAN_NUMBERS_H

#include <cstdint>
#include <cstring>

namespace tarn {

int32_t convert_int32(const char *text, const char **end);
uint32_t convert_uint32(const char *text, const char **end);
int64_t convert_int64(const char *text, const char **end);
uint64_t convert_uint64(const char *text, const char **end);
// `limit`: the last byte a read may touch, which lies at or after the
// text's NUL (the end of the window's data); digits are then read eight at
// a time where they lie before it.
double convert_double(const char *text, const char **end, const char *limit);
inline double convert_double(const char *text, const char **end)
{
    return convert_double(text, end, text + std::strlen(text));
}

// Where convert_double would stop, without converting: a scan for passing
// over numbers.
const char *double_end(const char *text);

} // namespace tarn

#endif
