#pragma once
// The layout of a FILM ring slot, shared by the reader and the playback paths: the picture's
// duration, then the picture chunk as read and fixed up, then room for what the decoder reads
// past the chunk.

#include <algorithm>
#include <cstdint>

#include "base/byte_order.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace pelmora::film {

// Bytes 0 to 3 of a slot: the duration, as a native number.
inline constexpr int64_t kSlotDurationBytes = 4;
// The fixed-up frame starts 2 bytes into the chunk.
inline constexpr int64_t kFrameOffset = 2;
// The fixed-up frame header counts 2 bytes more than the chunk holds from its start, and the
// decoder is given that many; the padding keeps a decoder that reads ahead inside the slot.
inline constexpr int64_t kDecoderSlack = kFrameOffset + AV_INPUT_BUFFER_PADDING_SIZE;
// The first 26 bytes of a stored chunk tell a key frame.
inline constexpr int64_t kKeyFrameTestBytes = 26;

// The slot size for pictures of up to `longestPicture` bytes.
[[nodiscard]] constexpr int64_t SlotBytes(int64_t longestPicture) {
    return (longestPicture + kDecoderSlack + 3) / 4 * 4 + kSlotDurationBytes;
}

// The bytes of a fixed-up frame as its header gives them, within the `room` there is.
[[nodiscard]] inline int64_t FrameBytes(const uint8_t* frame, int64_t room) {
    if (room < 4) return 0;
    return std::min<int64_t>(GetBigEndian32(frame) & 0xFFFFFF, room);
}

}  // namespace pelmora::film
