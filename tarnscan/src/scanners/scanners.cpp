// The scanners' loops for the long runs that outlast the inline steps,
// compiled once per path; scan_path() picks one.
#include "scanners/scanners.h"

#include <cctype>

namespace tarn::scan {

bool locale_space(unsigned char c) { return std::isspace(c) != 0; }

namespace {
#define TARN_SIMD_LOOP "scanners/scanners_loop.h"
#include "simd/each_path.h"
} // namespace

const char *plain_space_end_long(const char *p, const char *end)
{
    return TARN_SIMD_SELECT(scan_path(), plain_space_run)(p, end);
}

char *scan_string_long(char *p, const char *end)
{
    return TARN_SIMD_SELECT(scan_path(), string_run)(p, end);
}

} // namespace tarn::scan
