// Mutated AVI files: numbers in headers, lists and indexes overwritten with edge values and
// random ones. Every file must open and read within its promises or be refused (run under ASan
// and UBSan for the reads and writes out of bounds this exists to catch).

#include <gtest/gtest.h>

#include <random>

#include "base/byte_order.h"
#include "fixtures/avi_fixtures.h"
#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using fixtures::TempDir;

struct Seed {
    const char* label;
    std::vector<uint8_t> (*build)(const TempDir& dir);
};

std::vector<uint8_t> WrittenMovie(const TempDir& dir) {
    fixtures::AviFixtureSpec spec;
    spec.video.frames = 5;
    spec.video.frameBytes = 7;
    spec.video.keyInterval = 2;
    spec.video.name = "video";
    spec.hasSound = true;
    spec.sound.blocksPerChunk = 3;
    std::string path = (dir.path() / "seed.avi").string();
    EXPECT_TRUE(fixtures::WriteFixtureAvi(path, spec));
    return fixtures::ReadFileBytes(path);
}

std::vector<uint8_t> OpenDmlMovie(const TempDir&) {
    fixtures::OpenDmlFixture spec;
    spec.withSound = true;
    return fixtures::BuildOpenDmlAvi(spec);
}

std::vector<uint8_t> OpenDmlWithoutIdx1(const TempDir&) {
    fixtures::OpenDmlFixture spec;
    spec.withIdx1 = false;
    spec.framesPerRiff = {2, 1, 3};
    return fixtures::BuildOpenDmlAvi(spec);
}

class AviFuzz : public testing::TestWithParam<Seed> {};

TEST_P(AviFuzz, MutatedFilesOpenAndReadCleanlyOrAreRefused) {
    constexpr int kRounds = 1500;
    TempDir dir;
    const std::vector<uint8_t> seed = GetParam().build(dir);
    ASSERT_GT(fixtures::ReadEveryAviSample(dir.Write("seed.avi", seed)), 0);
    std::mt19937 random(20240601);
    const uint32_t size = static_cast<uint32_t>(seed.size());
    const uint32_t edges[] = {0,          1,    2,          4,          8,
                              16,         24,   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                              0xFFFFFFF8, size, size - 8,   size + 8,   size / 2};
    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> bytes = seed;
        int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            size_t at = random() % (bytes.size() - 4);
            switch (random() % 3) {
                case 0:
                    PutLittleEndian32(bytes.data() + at, edges[random() % std::size(edges)]);
                    break;
                case 1:
                    PutLittleEndian32(bytes.data() + at, static_cast<uint32_t>(random()));
                    break;
                default:
                    bytes[at] = static_cast<uint8_t>(random());
                    break;
            }
        }
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        int64_t samples = fixtures::ReadEveryAviSample(dir.Write("mutant.avi", bytes));
        ASSERT_NE(samples, -2) << "round " << round;
        opened += samples >= 0;
    }
    // Most mutations leave the header list readable; the reads above then ran for real.
    EXPECT_GT(opened, kRounds / 2);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AviFuzz,
                         testing::Values(Seed{"Written", WrittenMovie},
                                         Seed{"OpenDml", OpenDmlMovie},
                                         Seed{"OpenDmlWithoutIdx1", OpenDmlWithoutIdx1}),
                         [](const testing::TestParamInfo<Seed>& paramInfo) {
                             return paramInfo.param.label;
                         });

}  // namespace
}  // namespace pelmora
