// Writes the demo movie that ./run.sh plays when it is given no file: six seconds of a FILM
// movie (Cinepak pictures, stereo PCM sound), a ball bouncing over a sky with the program's
// name in it, with a tone.
//
//   pelmora-demo-maker OUT.cpk

#include <cmath>
#include <cstdio>
#include <fstream>

#include "fixtures/film_writer.h"

namespace {

using pelmora::fixtures::Picture;

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 120;
constexpr int32_t kFrames = 90;  // 15 frames a second

// A BGR24 pixel, the encoder's input.
void Put(Picture& picture, int x, int y, int red, int green, int blue) {
    const size_t offset = (static_cast<size_t>(y) * kWidth + x) * 3;
    picture[offset] = static_cast<uint8_t>(blue);
    picture[offset + 1] = static_cast<uint8_t>(green);
    picture[offset + 2] = static_cast<uint8_t>(red);
}

// "PELMORA" in a 5 x 7 font, one bit per pixel, each row read from bit 4 down.
constexpr uint8_t kLetters[7][7] = {
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},  // P
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},  // E
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},  // L
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},  // M
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // O
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},  // R
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},  // A
};

bool InTitle(int x, int y) {
    constexpr int kScale = 2, kLeft = 12, kTop = 10;
    const int column = (x - kLeft) / kScale, row = (y - kTop) / kScale;
    if (x < kLeft || y < kTop || row >= 7) return false;
    const int letter = column / 6, bit = column % 6;
    if (letter >= 7 || bit == 5) return false;
    return (kLetters[letter][row] >> (4 - bit)) & 1;
}

Picture DemoPicture(int frame) {
    Picture picture(static_cast<size_t>(kWidth) * kHeight * 3);
    const double t = frame / 15.0;
    const double ballX = 64 + 44 * std::sin(t * 1.7);
    const double ballY = 96 - 58 * std::fabs(std::sin(t * 2.9));
    constexpr double kRadius = 11;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int red = 60 + y, green = 110 + y, blue = 230;
            if (y >= 108) red = 70, green = 150 - (y - 108) * 4, blue = 60;  // grass
            if (InTitle(x, y)) red = green = blue = 255;
            const double shadow = std::hypot((x - ballX) / 2.0, (y - 110) * 1.5);
            if (y >= 108 && shadow < kRadius / 2) red /= 2, green /= 2, blue /= 2;
            const double dx = x - ballX, dy = y - ballY;
            if (dx * dx + dy * dy < kRadius * kRadius) {
                const double light = 1.0 - std::hypot(dx + 4, dy + 4) / (2 * kRadius);
                red = static_cast<int>(140 + 115 * light);
                green = static_cast<int>(40 + 80 * light);
                blue = static_cast<int>(30 + 40 * light);
            }
            Put(picture, x, y, std::min(red, 255), std::min(green, 255), std::min(blue, 255));
        }
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.cpk\n", argv[0]);
        return 2;
    }
    pelmora::fixtures::FilmParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.frameCount = kFrames;
    params.timeBase = 600;
    params.frameDuration = 40;
    params.keyFrameInterval = 15;
    params.rate = 22050;
    params.channels = 2;
    params.bits = 16;
    for (int frame = 0; frame < kFrames; ++frame) params.pictures.push_back(DemoPicture(frame));

    const std::vector<uint8_t> bytes = pelmora::fixtures::WriteFilmMovie(params).bytes;
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: the Cinepak encoder is not available\n", argv[0]);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
