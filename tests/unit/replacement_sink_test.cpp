#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_replacement.h"
#include "fixtures/temp_dir.h"
#include "movie/avi_export.h"

namespace pelmora {
namespace {

using fixtures::ReadFileBytes;
using fixtures::TempDir;

constexpr int64_t kBlock = static_cast<int64_t>(ReplacementSink::kBlockBytes);

// Bytes that differ from their neighbours and from every other run, so that a run landing at
// the wrong offset or twice shows.
std::vector<uint8_t> Pattern(int64_t bytes, uint8_t seed) {
    std::vector<uint8_t> run(static_cast<size_t>(bytes));
    for (size_t i = 0; i < run.size(); ++i)
        run[i] = static_cast<uint8_t>(seed * 31 + i * 7 + i / 251);
    return run;
}

struct Step {
    int64_t patchAt;  // < 0: append `bytes`; otherwise write `bytes` over what is there
    int64_t bytes;
};

// Appends and patches into the block that is still held, into what has already reached the
// file, across the line between the two, around the block size and past it (a chunk that goes
// straight through, held bytes before it), as the AVI writer does with chunks, list sizes and
// headers. The file must hold what the same calls would have written one at a time.
TEST(ReplacementSink, GathersAppendsIntoBlocksAndPatchesWhereverTheBytesAre) {
    const std::vector<std::vector<Step>> cases = {
        {{-1, 12}, {-1, 100}, {4, 8}, {0, 112}},
        {{-1, kBlock - 10}, {-1, 30}, {kBlock - 15, 10}, {kBlock + 5, 10}, {0, 4}},
        {{-1, 40}, {-1, 3 * kBlock + 1}, {-1, 7}, {30, 20}, {3 * kBlock + 38, 10}},
        {{-1, kBlock}, {-1, kBlock}, {kBlock - 3, 6}, {-1, 1}, {2 * kBlock - 1, 2}},
        {{-1, 0}, {-1, 5}, {0, 5}, {-1, 0}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        TempDir dir;
        const std::string target = dir.Write("out.avi", std::vector<uint8_t>{'o', 'l', 'd'});
        FileReplacement replacement;
        ASSERT_TRUE(replacement.Begin(target));
        ReplacementSink sink(replacement);
        std::vector<uint8_t> expected;
        uint8_t seed = 1;
        for (const Step& step : cases[c]) {
            const std::vector<uint8_t> bytes = Pattern(step.bytes, seed++);
            if (step.patchAt < 0) {
                ASSERT_TRUE(sink.Write(bytes));
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            } else {
                ASSERT_TRUE(sink.WriteAt(step.patchAt, bytes));
                std::copy(bytes.begin(), bytes.end(), expected.begin() + step.patchAt);
            }
            ASSERT_EQ(sink.Position(), static_cast<int64_t>(expected.size()));
        }
        ASSERT_TRUE(sink.Flush());
        ASSERT_TRUE(replacement.Commit());
        EXPECT_EQ(ReadFileBytes(target), expected);
    }
}

// A refused write that shows only when the block is written still fails the export, with the
// system's reason, and leaves the old file.
TEST(ReplacementSink, AWriteRefusedWhenTheBlockGoesOutFailsTheExport) {
    TempDir dir;
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    const std::string target = dir.Write("out.avi", old);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool heldWithoutFailing = false;
    const ExportResult result = ExportIntoFile("", target, [&](AviSink& sink) {
        heldWithoutFailing = sink.Write(Pattern(5000, 1)) && sink.Error() == 0;
        return ExportResult{};
    });
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(heldWithoutFailing);
    EXPECT_EQ(result.failure, ExportFailure::Write);
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_EQ(ReadFileBytes(target), old);
}

}  // namespace
}  // namespace pelmora
