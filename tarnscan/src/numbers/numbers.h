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

namespace tarn::scan {

// `limit`: the last byte that reads of eight bytes at a time may touch (at
// most the end of the readable data, such as the window's NUL); decimal
// digits are read eight at a time before it and one at a time from there.
// Without it, the text's NUL serves.
// convert_integer is built for int32_t (strtol with a 32-bit long),
// uint32_t, int64_t and uint64_t.
template <typename T>
T convert_integer(const char *text, const char **end, const char *limit);
double convert_double(const char *text, const char **end, const char *limit);

extern template int32_t convert_integer<int32_t>(const char *, const char **, const char *);
extern template uint32_t convert_integer<uint32_t>(const char *, const char **, const char *);
extern template int64_t convert_integer<int64_t>(const char *, const char **, const char *);
extern template uint64_t convert_integer<uint64_t>(const char *, const char **, const char *);

template <typename T>
T convert_integer(const char *text, const char **end)
{
    return convert_integer<T>(text, end, text + std::strlen(text));
}
inline double convert_double(const char *text, const char **end)
{
    return convert_double(text, end, text + std::strlen(text));
}

// Where convert_double would stop, without converting: a scan for passing
// over numbers.
const char *double_end(const char *text);

} // namespace tarn::scan

#endif
