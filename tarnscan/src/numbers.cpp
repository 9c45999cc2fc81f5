// Interim conversions over the C library; to be replaced by exact fast paths.
#include "numbers.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tarn {

int32_t convert_int32(const char *text, const char **end)
{
    char *e;
    long long v = std::strtoll(text, &e, 0);
    *end = e;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

uint32_t convert_uint32(const char *text, const char **end)
{
    char *e;
    unsigned long long v = std::strtoull(text, &e, 0);
    *end = e;
    return static_cast<uint32_t>(v);
}

int64_t convert_int64(const char *text, const char **end)
{
    char *e;
    long long v = std::strtoll(text, &e, 0);
    *end = e;
    return v;
}

uint64_t convert_uint64(const char *text, const char **end)
{
    char *e;
    unsigned long long v = std::strtoull(text, &e, 0);
    *end = e;
    return v;
}

double convert_double(const char *text, const char **end)
{
    char *e;
    double v = std::strtod(text, &e);
    *end = e;
    return v;
}

const char *double_end(const char *text)
{
    const char *end;
    convert_double(text, &end);
    return end;
}

} // namespace tarn
