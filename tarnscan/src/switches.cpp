// The test switches' variables (switches.h), in the testing build alone.
#include "switches.h"

namespace tarn::scan {

#if defined(TARN_SCAN_TESTING)
bool usual_steps = true;
bool straight_path = true;
Simd simd_limit = Simd::avx2;
#endif

} // namespace tarn::scan
