#pragma once
// The fuzz targets, one function each, shared by the libFuzzer programs (one per target, built
// with -DPELMORA_FUZZ=ON and clang) and by the test that replays the checked-in corpus and
// every regression input in the ordinary builds. Each takes one input and returns 0; a broken
// promise that the sanitizers cannot see stops the process through FuzzFailure.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmora::fuzz {

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

int FuzzVpkPicture(const uint8_t* data, size_t size);
int FuzzXvdPicture(const uint8_t* data, size_t size);
int FuzzAdpcm(const uint8_t* data, size_t size);
int FuzzSampleConvert(const uint8_t* data, size_t size);
int FuzzAviFile(const uint8_t* data, size_t size);
int FuzzSettings(const uint8_t* data, size_t size);
int FuzzMovie(const uint8_t* data, size_t size);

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
