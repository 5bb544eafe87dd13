// The libFuzzer program of one target, named by PELMORA_FUZZ_TARGET at build time.

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const pelmora::fuzz::FuzzFunction run =
        pelmora::fuzz::FindFuzzTarget(PELMORA_FUZZ_TARGET);
    return run(data, size);
}
