// The texts of the file-information dialog.

#include <gtest/gtest.h>

#include "fixtures/movie_writers.h"
#include "movie/file_info.h"

namespace pelmora {
namespace {

using namespace fixtures;

TEST(FileInfo, DescribesASivMovie) {
    MovieHarness harness;
    ASSERT_TRUE(harness.Open(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 300,
                                                                 .vsyncsPerFrame = 2,
                                                                 .soundFormat = kSiv22050Stereo,
                                                                 .comment = "a comment"})
                                 .bytes));
    const FileInfoTexts info = BuildFileInfo(harness.movie);
    EXPECT_EQ(info.imageSize, "128x120");  // as coded, not as widened
    EXPECT_EQ(info.frames, "300");
    EXPECT_EQ(info.frameRate, "30.000fps");
    EXPECT_EQ(info.time, "0'10.00\"");
    EXPECT_EQ(info.sampleRate, "22050Hz");
    EXPECT_EQ(info.soundType, "16bit");
    EXPECT_EQ(info.channels, "stereo");
    EXPECT_EQ(info.comment, "a comment");
}

TEST(FileInfo, SoundTextsBySoundFormat) {
    const struct {
        std::vector<uint8_t> bytes;
        const char *rate, *type, *channels;
    } cases[] = {
        {WriteSivFamilyMovie(SivFamilyParams{.soundFormat = kSivSilent}).bytes, "-----", "-----",
         "-----"},
        {WriteSivFamilyMovie(SivFamilyParams{.soundFormat = kSiv15600Adpcm}).bytes, "15600Hz",
         "adpcm", "mono"},
        {WriteXvdMovie(XvdParams{.soundCode = 4, .channels = 2, .rate = 11025}).bytes, "11025Hz",
         "8bit", "stereo"},
        {WriteXvdMovie(XvdParams{.soundCode = 3}).bytes, "22050Hz", "adpcm", "mono"},
    };
    for (const auto& c : cases) {
        MovieHarness harness;
        ASSERT_TRUE(harness.Open(c.bytes));
        const FileInfoTexts info = BuildFileInfo(harness.movie);
        EXPECT_EQ(info.sampleRate, c.rate);
        EXPECT_EQ(info.soundType, c.type);
        EXPECT_EQ(info.channels, c.channels);
    }
}

TEST(FileInfo, XvdRateAndTimeComeFromTheTimeBase) {
    MovieHarness harness;
    ASSERT_TRUE(harness.Open(
        WriteXvdMovie(XvdParams{.frameCount = 45, .timeBase = 30, .frameDuration = 2, .rate = 0})
            .bytes));
    const FileInfoTexts info = BuildFileInfo(harness.movie);
    EXPECT_EQ(info.frameRate, "15.000fps");
    EXPECT_EQ(info.time, "0'03.00\"");
}

TEST(FileInfo, TimeHasTwoIntegerDigitsForTheSeconds) {
    EXPECT_EQ(FormatMovieTime(1, 3.5), "1'03.50\"");
    EXPECT_EQ(FormatMovieTime(75, 0.0), "75'00.00\"");
    EXPECT_EQ(FormatMovieTime(1, 23.45), "1'23.45\"");
}

}  // namespace
}  // namespace pelmora
