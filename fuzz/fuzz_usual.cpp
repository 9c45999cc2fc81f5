// fuzz_usual: the reader's usual steps against its general path, call by
// call, blocks compared byte for byte (see tarnscan/tests/lockstep.h). The
// first four input bytes choose the block size, the stack reserve, the size
// of the pieces the source hands out and the name limit; the next eight are
// the seed of the calls (the first of them also picks the share of scalars
// left for TSCNext to pass over: 12, 30, 60 or 90%); the rest is the
// document.
#include "lockstep.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    tarn_test::Reading reading;
    reading.block = 600 + uint64_t(data[0]) * 12;
    reading.reserve = 2 + uint32_t(data[1] % 200);
    reading.piece = data[2] == 255 ? SIZE_MAX : size_t(data[2]) + 1;
    reading.name_limit = data[3] >= 200 ? 1024 : uint64_t(data[3] % 48);
    uint64_t seed = 0;
    for (int i = 0; i < 8; ++i)
        seed = seed << 8 | data[4 + i];
    std::string text(reinterpret_cast<const char *>(data + 12), size - 12);
    tarn_test::Lockstep step(text, reading, "fuzz input");
    step.leave_share = uint32_t(data[4] % 4) * 30;
    step.walk(seed, 8 * text.size() + 64);
    if (step.diverged) {
        std::fprintf(stderr, "%s\n", step.failure.c_str());
        std::abort();
    }
    return 0;
}
