// The libFuzzer program of one target, named by PELMORA_FUZZ_TARGET_NAME at build time.

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const pelmora::fuzz::FuzzFunction run =
        pelmora::fuzz::FindFuzzTarget(PELMORA_FUZZ_TARGET_NAME);
    return run(data, size);
}

// The campaign runs with -rss_limit_mb=256; AddressSanitizer's default quarantine (256 MB of
// freed blocks kept poisoned) alone would pass it.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:detect_leaks=1";
}
