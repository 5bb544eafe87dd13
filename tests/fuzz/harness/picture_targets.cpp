// The two picture decoders on pictures whose size the input chooses. Every buffer has exactly
// the size the decoder is told, so that AddressSanitizer sees the first byte beyond it.

#include <vector>

#include "fuzz_targets.h"
#include "input_reader.h"
#include "video/picture_decode.h"

namespace pelmora::fuzz {
namespace {

constexpr int64_t kLargestPictureBytes = 2 * 256 * 256;

// Pictures start from a pattern rather than zeros, so that copies from neighbours move
// something the sanitizers' uninitialised-value tracking would not hide. The pattern is made
// once; each picture is a copy of exactly its size.
std::vector<uint8_t> PatternPicture(int64_t bytes, size_t shift) {
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> made(static_cast<size_t>(kLargestPictureBytes) + 256);
        for (size_t i = 0; i < made.size(); ++i) made[i] = static_cast<uint8_t>(i * 7 + i / 251);
        return made;
    }();
    const auto from = pattern.begin() + static_cast<std::ptrdiff_t>(shift % 256);
    return std::vector<uint8_t>(from, from + bytes);
}

}  // namespace

// Input: width - 1, height - 1 (one byte each), the three neighbour offsets the VPK open leaves
// to whatever set them before (16 bits each), then the picture stream.
int FuzzVpkPicture(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int64_t width = in.U8() + 1;
    const int64_t height = in.U8() + 1;
    int32_t offsets[16] = {-512, -258, -256, -254, -4, -2, 0, 2, 4, 254, 256, 258, 512};
    for (int i = 13; i < 16; ++i) offsets[i] = in.I16();
    const int64_t pictureBytes = 2 * width * height;
    std::vector<uint8_t> picture = PatternPicture(pictureBytes, 0x35);
    const std::vector<uint8_t> stream(in.Rest(), in.Rest() + in.RestSize());
    DecodeVpkPicture(stream.data(), static_cast<int64_t>(stream.size()), picture.data(),
                     pictureBytes, offsets);
    return 0;
}

// Input: width - 1, height - 1, a flag byte (bit 0: picture B holds the current frame), the
// size of the first chunk (16 bits), then two chunks decoded one after the other, so that the
// second one copies from a picture the first one built.
int FuzzXvdPicture(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int32_t width = in.U8() + 1;
    const int32_t height = in.U8() + 1;
    const uint8_t flags = in.U8();
    const size_t firstBytes = std::min<size_t>(in.U16(), in.RestSize());
    // As the XVD open sets them for this width.
    const int32_t w = width;
    const int32_t offsets[16] = {0, -w - 1, -w,     1 - w,  -1, 0,     1,  w - 1,
                                 w, w + 1,  -2 * w, -w - 1, -w, 1 - w, -2, -1};
    const int64_t pictureBytes = 2 * int64_t{width} * height;
    std::vector<uint8_t> a = PatternPicture(pictureBytes, 0x11);
    std::vector<uint8_t> b = PatternPicture(pictureBytes, 0x77);
    XvdPicturePair pair{a.data(), b.data(), (flags & 1) ? b.data() : a.data()};

    const std::vector<uint8_t> first(in.Rest(), in.Rest() + firstBytes);
    const std::vector<uint8_t> second(in.Rest() + firstBytes, in.Rest() + in.RestSize());
    for (const std::vector<uint8_t>* chunk : {&first, &second}) {
        uint8_t* const before = pair.m_xvdPictures;
        DecodeXvdPicture(chunk->data(), static_cast<int64_t>(chunk->size()), pair, width, height,
                         offsets);
        if (pair.m_xvdPictures == before) FuzzFailure("the XVD pair did not alternate");
    }
    return 0;
}

}  // namespace pelmora::fuzz
