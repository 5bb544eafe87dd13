#pragma once
// What a reader learns from a movie's header, handed to the movie in one value: the movie sets
// its fields from it, allocates the chunk ring and the frame slots and works out the priming.
// Readers never write the movie themselves.

#include <array>
#include <cstdint>

#include "audio/adpcm.h"
#include "video/picture_geometry.h"

namespace pelmora {

inline constexpr int kCommentBytes = 256;

struct MovieSoundFormat {
    int32_t rate = 0;  // 0: the movie plays silent
    int32_t bits = 16;
    int32_t channels = 1;
    AudioCoding coding = AudioCoding::Pcm;
    int32_t chunkBytes = 0;  // source sound per wave buffer (the largest, for chunks that vary)
};

struct MovieFormat {
    // Stride included: the reader works it out with the picture check it belongs to.
    PictureGeometry geometry;
    int32_t frameCount = 1;
    // The frame period in ms; the movie ticks at half of it.
    int32_t framePeriodMs = 0;
    MovieSoundFormat sound;
    // Bytes of one chunk-ring slot as the reader needs it; rounded up to a multiple of 4
    // unless the reader places its reads itself.
    int64_t ringChunkBytes = 0;
    bool roundRingSlotsUp = true;
    // The screen's palette goes into the bitmap info on 8-bit screens (kinds whose pictures
    // are converted by us rather than by a decompressor).
    bool usesScreenPalette = false;
    std::array<char, kCommentBytes + 1> comment{};
    // The decoders' neighbour offsets the kind sets: the first `neighbourOffsetCount` entries
    // replace the movie's, the rest keep what an earlier movie left there.
    std::array<int32_t, 16> neighbourOffsets{};
    int neighbourOffsetCount = 0;
};

}  // namespace pelmora
