#include "movie/vfw/riff_video_tags.h"

#include <span>

namespace pelmora {
namespace {

struct TagEntry {
    uint32_t code;
    int codec;
};

// Written at build time from libavformat's avformat_get_riff_video_tags(), in its order.
constexpr TagEntry kRiffVideoTags[] = {
#include "riff_video_tags.inc"
};

uint32_t UpperCase(uint32_t code) {
    uint32_t upper = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t byte = (code >> shift) & 0xFF;
        if (byte >= 'a' && byte <= 'z') byte -= 'a' - 'A';
        upper |= byte << shift;
    }
    return upper;
}

}  // namespace

AVCodecID RiffVideoCodec(uint32_t code) {
    const std::span<const TagEntry> tags(kRiffVideoTags);
    for (const TagEntry& tag : tags) {
        if (tag.code == code) return static_cast<AVCodecID>(tag.codec);
    }
    const uint32_t upper = UpperCase(code);
    for (const TagEntry& tag : tags) {
        if (UpperCase(tag.code) == upper) return static_cast<AVCodecID>(tag.codec);
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace pelmora
