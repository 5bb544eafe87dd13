#include "audio/sample_convert.h"

#include <algorithm>

namespace pelmora {

namespace {

// One encoding pair: bytes of a source sample, bytes of an output sample, and the rule that
// turns one into the other. The 8-bit outputs keep the high byte and flip its sign bit, which
// is the "+ 0x80 modulo 256" of unsigned PCM.
struct Be16To16 {
    static constexpr int kIn = 2;
    static constexpr int kOut = 2;
    static void Put(const uint8_t* in, uint8_t* out) {
        out[0] = in[1];
        out[1] = in[0];
    }
};

struct Be16To8 {
    static constexpr int kIn = 2;
    static constexpr int kOut = 1;
    static void Put(const uint8_t* in, uint8_t* out) { out[0] = in[0] ^ 0x80; }
};

struct S8To8 {
    static constexpr int kIn = 1;
    static constexpr int kOut = 1;
    static void Put(const uint8_t* in, uint8_t* out) { out[0] = in[0] ^ 0x80; }
};

struct Le16To16 {
    static constexpr int kIn = 2;
    static constexpr int kOut = 2;
    static void Put(const uint8_t* in, uint8_t* out) {
        out[0] = in[0];
        out[1] = in[1];
    }
};

struct Le16To8 {
    static constexpr int kIn = 2;
    static constexpr int kOut = 1;
    static void Put(const uint8_t* in, uint8_t* out) { out[0] = in[1] ^ 0x80; }
};

struct U8To8 {
    static constexpr int kIn = 1;
    static constexpr int kOut = 1;
    static void Put(const uint8_t* in, uint8_t* out) { out[0] = in[0]; }
};

// Rates and channel counts come from movie headers; anything that cannot describe sound
// makes the converters write nothing rather than loop on a meaningless accumulator.
bool IsConvertible(const RateParams& rates) {
    return rates.srcRate > 0 && rates.outRate > 0 && (rates.channels == 1 || rates.channels == 2);
}

// Nearest neighbour on an error accumulator: only additions and comparisons per frame. The
// counted frames are the source frames when up-sampling and the caller's output frames when
// down-sampling; either way the run also ends where the source or the destination does, since
// a damaged chunk may hold fewer frames than the caller asks for.
template <typename WriteFrame>
void ResampleFrames(const RateParams& rates, int64_t srcFrames, int64_t dstFrames,
                    int32_t outFrames, WriteFrame writeFrame) {
    const int64_t toCount = rates.srcRate > rates.outRate ? int64_t{outFrames} : srcFrames;
    int64_t accumulator = 0;
    int64_t written = 0;
    int64_t counted = 0;
    for (int64_t frame = 0; frame < srcFrames && counted < toCount; ++frame) {
        if (accumulator >= rates.outRate) {
            accumulator -= rates.outRate;
            continue;
        }
        accumulator -= rates.outRate;
        do {
            if (written >= dstFrames) return;
            writeFrame(frame, written++);
            accumulator += rates.srcRate;
        } while (accumulator < 0);
        ++counted;
    }
}

template <typename Codec>
void ConvertInterleaved(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                        int64_t dstBytes, int32_t outFrames) {
    if (!IsConvertible(rates) || srcBytes <= 0 || dstBytes <= 0) return;
    if (rates.srcRate == rates.outRate) {
        // Sample by sample over the whole chunk, a stray half frame included.
        const int64_t samples = std::min(srcBytes / Codec::kIn, dstBytes / Codec::kOut);
        for (int64_t i = 0; i < samples; ++i)
            Codec::Put(src + i * Codec::kIn, dst + i * Codec::kOut);
        return;
    }
    const int channels = rates.channels;
    const int64_t srcFrameBytes = int64_t{Codec::kIn} * channels;
    const int64_t dstFrameBytes = int64_t{Codec::kOut} * channels;
    ResampleFrames(rates, srcBytes / srcFrameBytes, dstBytes / dstFrameBytes, outFrames,
                   [&](int64_t from, int64_t to) {
                       const uint8_t* in = src + from * srcFrameBytes;
                       uint8_t* out = dst + to * dstFrameBytes;
                       for (int c = 0; c < channels; ++c) {
                           Codec::Put(in + c * Codec::kIn, out + c * Codec::kOut);
                       }
                   });
}

// Left samples fill the first half of the chunk, right samples the second half.
template <typename Codec>
void ConvertPlanar(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                   int64_t dstBytes, int32_t outFrames) {
    if (rates.channels != 2) {
        ConvertInterleaved<Codec>(rates, src, srcBytes, dst, dstBytes, outFrames);
        return;
    }
    if (!IsConvertible(rates) || srcBytes <= 0 || dstBytes <= 0) return;
    const uint8_t* right = src + srcBytes / 2;
    ResampleFrames(rates, srcBytes / (2 * Codec::kIn), dstBytes / (2 * Codec::kOut), outFrames,
                   [&](int64_t from, int64_t to) {
                       uint8_t* out = dst + to * (2 * Codec::kOut);
                       Codec::Put(src + from * Codec::kIn, out);
                       Codec::Put(right + from * Codec::kIn, out + Codec::kOut);
                   });
}

}  // namespace

void ConvertBe16To16(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                     int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<Be16To16>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertBe16To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                    int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<Be16To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertS8To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                  int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<S8To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertPlanarBe16To16(const RateParams& rates, const uint8_t* src, int64_t srcBytes,
                           uint8_t* dst, int64_t dstBytes, int32_t outFrames) {
    ConvertPlanar<Be16To16>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertPlanarBe16To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes,
                          uint8_t* dst, int64_t dstBytes, int32_t outFrames) {
    ConvertPlanar<Be16To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertPlanarS8To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                        int64_t dstBytes, int32_t outFrames) {
    ConvertPlanar<S8To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertLe16To16(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                     int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<Le16To16>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertLe16To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                    int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<Le16To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

void ConvertU8To8(const RateParams& rates, const uint8_t* src, int64_t srcBytes, uint8_t* dst,
                  int64_t dstBytes, int32_t outFrames) {
    ConvertInterleaved<U8To8>(rates, src, srcBytes, dst, dstBytes, outFrames);
}

}  // namespace pelmora
