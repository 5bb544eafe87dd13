#pragma once
// The fuzz targets, one function each, shared by the libFuzzer programs (one per target, built
// with -DPELMORA_FUZZ=ON and clang) and by the test that replays the checked-in corpus and
// every regression input in the ordinary builds. Each takes one input and returns 0; a broken
// promise that the sanitizers cannot see stops the process through FuzzFailure.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelmora::fuzz {

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

#define PELMORA_FUZZ_TARGET(name, function) int function(const uint8_t* data, size_t size);
#include "fuzz_target_list.h"
#undef PELMORA_FUZZ_TARGET

// What the one-kind movie targets write ahead of their input's movie bytes. The seeds of those
// targets are the fixture movies without these bytes.
inline constexpr std::array<std::string_view, 3> kSivFamilySignatures = {"SiV", "SjV", "VPK"};
inline constexpr std::string_view kXvdSignature = "XVD";
inline constexpr std::string_view kFilmSignature = "FILM";
inline constexpr std::string_view kAviSignature = "RIFF";

struct FuzzTarget {
    const char* name;  // also the folder of its corpus and its regression inputs
    FuzzFunction run;
};

std::span<const FuzzTarget> AllFuzzTargets();
// The target of that name; aborts when there is none.
FuzzFunction FindFuzzTarget(const char* name);

// Prints `what` and aborts, so that libFuzzer keeps the input and a replay fails.
[[noreturn]] void FuzzFailure(const char* what);

}  // namespace pelmora::fuzz
