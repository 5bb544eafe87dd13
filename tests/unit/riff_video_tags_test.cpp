// The AVI picture codes' table that playback carries answers every code as libavformat's own
// look-up does: the codes of the table in any mix of cases, codes it does not hold, and codes
// with bytes beyond ASCII.

#include "movie/vfw/riff_video_tags.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace pelmora {
namespace {

struct TagEntry {
    uint32_t code;
    int codec;
};

constexpr TagEntry kTable[] = {
#include "riff_video_tags.inc"
};

AVCodecID LibraryAnswer(uint32_t code) {
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, code);
}

// Byte `which` of `code` in upper or lower case.
uint32_t WithCase(uint32_t code, int which, bool upper) {
    const int shift = which * 8;
    const auto byte = static_cast<unsigned char>(code >> shift);
    const auto changed =
        static_cast<unsigned char>(upper ? std::toupper(byte) : std::tolower(byte));
    return (code & ~(0xFFu << shift)) | uint32_t{changed} << shift;
}

TEST(RiffVideoTags, AnswersAsLibavformat) {
    std::vector<uint32_t> codes;
    for (const TagEntry& entry : kTable) {
        codes.push_back(entry.code);
        // Every mix of cases of the four bytes.
        for (int mix = 0; mix < 16; ++mix) {
            uint32_t code = entry.code;
            for (int which = 0; which < 4; ++which)
                code = WithCase(code, which, (mix >> which) & 1);
            codes.push_back(code);
        }
    }
    std::mt19937 random(22);
    for (int i = 0; i < 20000; ++i) codes.push_back(static_cast<uint32_t>(random()));
    for (uint32_t byte : {0x00u, 0x20u, 0x7Fu, 0x80u, 0xC1u, 0xE1u, 0xFFu}) {
        codes.push_back(byte * 0x01010101u);
    }
    ASSERT_GT(std::size(kTable), 100u);
    for (uint32_t code : codes) {
        ASSERT_EQ(RiffVideoCodec(code), LibraryAnswer(code)) << std::hex << code;
    }
}

TEST(RiffVideoTags, FindsThePlayersCodecs) {
    const struct {
        const char* code;
        AVCodecID codec;
    } cases[] = {{"cvid", AV_CODEC_ID_CINEPAK},
                 {"CVID", AV_CODEC_ID_CINEPAK},
                 {"MSVC", AV_CODEC_ID_MSVIDEO1},
                 {"cram", AV_CODEC_ID_MSVIDEO1},
                 {"zzzz", AV_CODEC_ID_NONE}};
    for (const auto& c : cases) {
        const uint32_t code = uint32_t{static_cast<uint8_t>(c.code[0])} |
                              uint32_t{static_cast<uint8_t>(c.code[1])} << 8 |
                              uint32_t{static_cast<uint8_t>(c.code[2])} << 16 |
                              uint32_t{static_cast<uint8_t>(c.code[3])} << 24;
        EXPECT_EQ(RiffVideoCodec(code), c.codec) << c.code;
    }
}

}  // namespace
}  // namespace pelmora
