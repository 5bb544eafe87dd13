#pragma once
// The VPK and XVD picture decoders. Both check every read against the code stream and every
// write and neighbour read against the picture: a damaged stream stops where it runs out or
// would leave the picture, and what it did not reach keeps its old pixels.

#include <cstdint>

namespace pelmora {

// Rebuilds the VPK picture in place from `stream` (the picture part of a chunk, `streamBytes`
// long). `picture` is `pictureBytes` bytes of big-endian pixels; `offsets` are the 16 neighbour
// byte offsets (the VPK open sets entries 0 to 12).
void DecodeVpkPicture(const uint8_t* stream, int64_t streamBytes, uint8_t* picture,
                      int64_t pictureBytes, const int32_t* offsets);

struct XvdPicturePair {
    uint8_t* m_xvdPictureA = nullptr;
    uint8_t* m_xvdPictureB = nullptr;
    uint8_t* m_xvdPictures = nullptr;  // the picture holding the current frame
};

// Builds the next XVD picture from the coded `chunk` (`chunkBytes` long) into the picture of
// `pair` that is not current, then makes it current (also when a damaged chunk stopped early).
// Pictures are width x height pixels; `offsets` are the 16 neighbour pixel offsets.
void DecodeXvdPicture(const uint8_t* chunk, int64_t chunkBytes, XvdPicturePair& pair, int32_t width,
                      int32_t height, const int32_t* offsets);

}  // namespace pelmora
