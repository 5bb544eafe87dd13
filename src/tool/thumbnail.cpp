#include "tool/thumbnail.h"

#include <algorithm>
#include <cmath>

#include "playback/headless_player.h"

namespace pelmora {
namespace {

// The native screen's 32-bit xRGB, whatever PELMORA_SCREEN_BITS says: a thumbnail is not a
// test of the conversion paths.
constexpr int kCaptureBits = 32;

// Display window 0's picture: bottom-up rows of 32-bit xRGB, blue first in memory.
bool CopyShownPicture(const Player& player, RgbImage& picture) {
    const Movie& movie = player.m_movie;
    const uint8_t* bits = player.m_window.m_movieWnds[0].m_pBits;
    if (!bits || movie.m_displayWidth <= 0 || movie.m_displayHeight <= 0) return false;
    picture.width = movie.m_displayWidth;
    picture.height = movie.m_displayHeight;
    picture.pixels.resize(static_cast<size_t>(picture.width) * 3 *
                          static_cast<size_t>(picture.height));
    uint8_t* out = picture.pixels.data();
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * movie.m_stride;
        for (int32_t x = 0; x < picture.width; ++x, out += 3) {
            out[0] = row[4 * x + 2];
            out[1] = row[4 * x + 1];
            out[2] = row[4 * x];
        }
    }
    return true;
}

struct Tap {
    int32_t index;
    float weight;
};

// For each of `to` output positions, the source positions it covers and their shares.
std::vector<std::vector<Tap>> AreaTaps(int32_t from, int32_t to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int32_t o = 0; o < to; ++o) {
        const double begin = o * scale;
        const double end = std::min<double>(from, (o + 1) * scale);
        const double span = end - begin;
        for (auto i = static_cast<int32_t>(begin); i < from && i < end; ++i) {
            const double overlap = std::min<double>(end, i + 1) - std::max<double>(begin, i);
            if (overlap > 0) {
                taps[static_cast<size_t>(o)].push_back(Tap{i, static_cast<float>(overlap / span)});
            }
        }
    }
    return taps;
}

}  // namespace

bool CaptureTenthFrame(const std::string& path, RgbImage& picture, std::string* whyNot) {
    HeadlessPlayer headless;
    Player& player = headless.m_player;
    // Only the picture is wanted: the least sound work there is.
    player.m_options.m_pcm.pcmRate = 11025;
    player.m_options.m_pcm.pcmBits = 8;
    if (!headless.Open(path, DisplayFormatForBits(kCaptureBits))) {
        if (whyNot) *whyNot = headless.OpenFailureReason();
        return false;
    }
    const int32_t target = player.m_movie.FrameCount() / 10;

    bool captured = false;
    if (headless.m_view.positionBarEnabled) {
        player.OnHScroll(PositionBarEvent::ThumbTrack, target);
        captured = CopyShownPicture(player, picture);
    } else {
        headless.PlayToEnd([&](int32_t frame) {
            if (captured || frame < target) return;
            captured = CopyShownPicture(player, picture);
            // Pausing ends the run here instead of decoding the rest of the movie.
            player.OnPlay();
        });
    }
    if (!captured && whyNot) *whyNot = "it shows no picture a tenth of the way in";
    return captured;
}

RgbImage ScaleToFit(const RgbImage& source, int32_t size) {
    RgbImage scaled;
    if (source.width <= 0 || source.height <= 0 || size <= 0) return scaled;
    const bool wide = source.width >= source.height;
    const double longer = wide ? source.width : source.height;
    const double shorter = wide ? source.height : source.width;
    const int32_t shortSide =
        std::clamp(static_cast<int32_t>(std::lround(size * shorter / longer)), 1, size);
    scaled.width = wide ? size : shortSide;
    scaled.height = wide ? shortSide : size;
    scaled.pixels.resize(static_cast<size_t>(scaled.width) * 3 *
                         static_cast<size_t>(scaled.height));

    const auto columns = AreaTaps(source.width, scaled.width);
    const auto rows = AreaTaps(source.height, scaled.height);
    std::vector<float> line(static_cast<size_t>(scaled.width) * 3);
    uint8_t* out = scaled.pixels.data();
    for (const auto& rowTaps : rows) {
        std::fill(line.begin(), line.end(), 0.0f);
        for (const Tap& row : rowTaps) {
            const uint8_t* in =
                source.pixels.data() + static_cast<size_t>(row.index) * 3 * source.width;
            for (size_t x = 0; x < columns.size(); ++x) {
                for (const Tap& column : columns[x]) {
                    const float weight = row.weight * column.weight;
                    for (size_t c = 0; c < 3; ++c) {
                        line[3 * x + c] += weight * in[3 * static_cast<size_t>(column.index) + c];
                    }
                }
            }
        }
        for (float value : line) {
            *out++ = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return scaled;
}

}  // namespace pelmora
