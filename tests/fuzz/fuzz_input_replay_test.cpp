// Every checked-in input of every fuzz target, through the same code the libFuzzer programs
// run: the seed corpus (tests/fuzz/corpus/<target>) and every input that once made a target
// fail (tests/fuzz/regressions/<target>). Under ASan + UBSan this is what keeps mended faults
// mended. Inputs in tests/fuzz/pending still fail and are not replayed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "fuzz_targets.h"

namespace pelmora::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

class FuzzInputReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzInputReplay, CorpusAndRegressionInputsRunCleanly) {
    const fs::path root = PELMORA_FUZZ_INPUTS;
    const std::vector<fs::path> seeds = InputsIn(root / "corpus" / GetParam().name);
    // A target without seeds would be fuzzed from nothing and replay nothing here.
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << GetParam().name;
    std::vector<fs::path> inputs = seeds;
    const std::vector<fs::path> regressions = InputsIn(root / "regressions" / GetParam().name);
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        const std::vector<uint8_t> bytes = fixtures::ReadFileBytes(input.string());
        // An empty file stands for the empty input; a copy of exactly its size lets ASan see
        // a read past its end.
        EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputReplay,
                         testing::ValuesIn(AllFuzzTargets().begin(), AllFuzzTargets().end()),
                         [](const testing::TestParamInfo<FuzzTarget>& target) {
                             return std::string(target.param.name);
                         });

}  // namespace
}  // namespace pelmora::fuzz
