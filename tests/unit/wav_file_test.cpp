// The tool's WAV files, written as the sound arrives: the header's sizes completed at the end,
// and nothing but a whole file ever in place.

#include "tool/wav_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/byte_order.h"
#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using fixtures::ReadFileBytes;
using fixtures::TempDir;

std::vector<std::string> FolderNames(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(WavFileWriter, WritesTheSamplesAndCompletesTheSizesAtTheEnd) {
    // Pieces as the wave buffers arrive; an odd total gets its pad byte after the samples.
    const struct {
        std::vector<std::vector<uint8_t>> pieces;
        int32_t channels, rate, bits;
    } cases[] = {
        {{}, 1, 44100, 16},
        {{{1, 2, 3, 4}, {5, 6}}, 2, 22050, 16},
        {{{9, 8, 7}, {6, 5}}, 1, 11025, 8},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = (dir.path() / "out.wav").string();
        WavFileWriter wav;
        ASSERT_TRUE(wav.Begin(path, c.channels, c.rate, c.bits));
        std::vector<uint8_t> samples;
        for (const auto& piece : c.pieces) {
            ASSERT_TRUE(wav.Append(piece));
            samples.insert(samples.end(), piece.begin(), piece.end());
        }
        ASSERT_TRUE(wav.Finish());

        const auto bytes = ReadFileBytes(path);
        const auto dataBytes = static_cast<uint32_t>(samples.size());
        const auto header = WavHeader(c.channels, c.rate, c.bits, dataBytes);
        ASSERT_EQ(bytes.size(), kWavHeaderBytes + dataBytes + (dataBytes & 1));
        EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
        EXPECT_EQ(GetLittleEndian32(&bytes[4]), bytes.size() - 8);
        EXPECT_EQ(GetLittleEndian32(&bytes[40]), dataBytes);
        EXPECT_EQ(GetLittleEndian32(&bytes[28]),
                  static_cast<uint32_t>(c.rate * c.channels * c.bits / 8));
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), bytes.begin() + kWavHeaderBytes));
        if (dataBytes & 1) {
            EXPECT_EQ(bytes.back(), 0);
        }
        EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"out.wav"});
    }
}

TEST(WavFileWriter, AnUnfinishedFileLeavesTheOldOneWholeAndNoTraces) {
    TempDir dir;
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    const std::string path = dir.Write("out.wav", old);
    {
        WavFileWriter wav;
        ASSERT_TRUE(wav.Begin(path, 1, 22050, 16));
        ASSERT_TRUE(wav.Append(std::vector<uint8_t>(1000, 7)));
        EXPECT_EQ(ReadFileBytes(path), old);  // the sound so far is not in place yet
    }
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"out.wav"});

    WavFileWriter nowhere;
    EXPECT_FALSE(nowhere.Begin((dir.path() / "missing" / "out.wav").string(), 1, 22050, 16));
    EXPECT_FALSE(nowhere.Append(std::vector<uint8_t>(4, 1)));
    EXPECT_FALSE(nowhere.Finish());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace pelmora
