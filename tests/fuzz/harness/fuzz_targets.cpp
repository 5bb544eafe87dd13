#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelmora::fuzz {

std::span<const FuzzTarget> AllFuzzTargets() {
    static constexpr FuzzTarget kTargets[] = {
#define PELMORA_FUZZ_TARGET(name, function) {#name, function},
#include "fuzz_target_list.h"
#undef PELMORA_FUZZ_TARGET
    };
    return kTargets;
}

FuzzFunction FindFuzzTarget(const char* name) {
    for (const FuzzTarget& target : AllFuzzTargets()) {
        if (std::strcmp(target.name, name) == 0) return target.run;
    }
    std::fprintf(stderr, "no fuzz target named %s\n", name);
    std::abort();
}

void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

}  // namespace pelmora::fuzz
