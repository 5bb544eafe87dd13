#pragma once
// Sample converters: every layout of movie sound into linear little-endian PCM (16-bit signed or
// 8-bit unsigned), interleaved, at the output rate, by nearest-neighbour rate conversion on an
// error accumulator.
//
// All converters share one shape: (rates, source, source bytes, destination, destination bytes,
// output frames). The output frame count is used only when down-sampling; otherwise the number
// of source frames follows from the byte count. A source rate of 0 writes nothing, and so do
// rates below 0, an output rate of 0 and channel counts other than 1 or 2. They never
// read past `srcBytes` nor write past `dstBytes`: a chunk whose sound is shorter than the
// output count asks for simply ends early.

#include <cstdint>

namespace pelmora {

struct RateParams {
    int32_t srcRate = 0;  // 0: the movie is silent
    int32_t outRate = 0;
    int32_t channels = 1;
};

using SampleConverter = void (*)(const RateParams& rates, const uint8_t* src, int64_t srcBytes,
                                 uint8_t* dst, int64_t dstBytes, int32_t outFrames);

void ConvertBe16To16(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertBe16To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertS8To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertPlanarBe16To16(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertPlanarBe16To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertPlanarS8To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertLe16To16(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertLe16To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);
void ConvertU8To8(const RateParams&, const uint8_t*, int64_t, uint8_t*, int64_t, int32_t);

}  // namespace pelmora
