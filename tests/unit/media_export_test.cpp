// The choices of the export into today's containers that need no encoder run: the container a
// target's name asks for, and which codecs each container is written with and takes.

#include "movie/media_export.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(MediaExportChoices, TheTargetsExtensionPicksTheContainerInAnyCase) {
    const struct {
        const char* target;
        MediaContainer container;
    } cases[] = {
        {"out.mkv", MediaContainer::Matroska},
        {"/videos/OUT.MKV", MediaContainer::Matroska},
        {"a.b.Mp4", MediaContainer::Mp4},
        {"clip.webm", MediaContainer::WebM},
        {"-", MediaContainer::MatroskaStream},
        {"out.avi", MediaContainer::Avi},
        // Every other name keeps the AVI that convert always wrote.
        {"out", MediaContainer::Avi},
        {"out.mov", MediaContainer::Avi},
        {"folder.mkv/out", MediaContainer::Avi},
        {"./-", MediaContainer::Avi},
        {"mkv", MediaContainer::Avi},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainerForTarget(c.target), c.container) << c.target;
}

TEST(MediaExportChoices, EachContainerTakesOnlyTheCodecsItCarries) {
    const auto with = [](MediaContainer container, VideoCodec video, AudioCodec audio,
                         int quality = -1) {
        MediaExportOptions options = DefaultMediaOptions(container);
        options.video = video;
        options.audio = audio;
        options.quality = quality;
        return RefusedMediaOptions(options).empty();
    };
    using enum MediaContainer;
    EXPECT_TRUE(with(Matroska, VideoCodec::Ffv1, AudioCodec::Flac));
    EXPECT_TRUE(with(Matroska, VideoCodec::Vp9, AudioCodec::Aac, 63));
    EXPECT_TRUE(with(MatroskaStream, VideoCodec::Copy, AudioCodec::Opus));
    EXPECT_TRUE(with(Mp4, VideoCodec::H264, AudioCodec::Aac, 51));
    EXPECT_TRUE(with(WebM, VideoCodec::Vp9, AudioCodec::Opus, 0));
    EXPECT_FALSE(with(Mp4, VideoCodec::Ffv1, AudioCodec::Aac));
    EXPECT_FALSE(with(Mp4, VideoCodec::H264, AudioCodec::Flac));
    EXPECT_FALSE(with(WebM, VideoCodec::H264, AudioCodec::Opus));
    EXPECT_FALSE(with(Avi, VideoCodec::Ffv1, AudioCodec::Flac));
    // A quality belongs to the lossy video codecs, within each one's own scale.
    EXPECT_FALSE(with(Matroska, VideoCodec::Ffv1, AudioCodec::Flac, 10));
    EXPECT_FALSE(with(Matroska, VideoCodec::Copy, AudioCodec::Flac, 10));
    EXPECT_FALSE(with(Mp4, VideoCodec::H264, AudioCodec::Aac, 52));
    EXPECT_FALSE(with(WebM, VideoCodec::Vp9, AudioCodec::Opus, 64));
}

}  // namespace
}  // namespace pelmora
