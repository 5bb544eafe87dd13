#pragma once
// The table-driven ADPCM decoder of chunked movie sound, in its two codings. One table lookup
// per input byte gives both of its samples and the next step row.

#include <array>
#include <cstdint>

#include "audio/sample_convert.h"

namespace pelmora {

enum class AudioCoding : int32_t { Pcm = 0, Adpcm69 = 1, Adpcm49 = 2 };

struct AdpcmEntry {
    int16_t firstDelta = 0;
    int16_t secondDelta = 0;
    int32_t nextRow = 0;
};

inline constexpr int kAdpcmRows = 69;

class AdpcmDecoder {
  public:
    void BuildAdpcm69Table();
    void BuildAdpcm49Table();
    // Predictors 0 and both channels on row 0.
    void Reset();

    // Decodes `byteCount` bytes into 2 * byteCount samples of 16 bits (8 bits unsigned) at
    // `dst`, which must have room for them. Stereo takes the bytes in pairs, left then right;
    // an odd last byte is ignored. Other channel counts write nothing.
    void DecodeAdpcm16(int64_t byteCount, const uint8_t* bytes, uint8_t* dst, int32_t channels);
    void DecodeAdpcm8(int64_t byteCount, const uint8_t* bytes, uint8_t* dst, int32_t channels);

    // The readers' entry: straight into `dst` when the rates are equal, else through `scratch`
    // (`scratchBytes` long) and the little-endian converters. Writes at most `dstBytes`: a
    // chunk whose sound does not fit `dst` (or `scratch`) is decoded only as far as it fits,
    // stereo in whole pairs of bytes.
    void DecodeAdpcmChunk(const RateParams& rates, int32_t outBits, int64_t byteCount,
                          const uint8_t* bytes, uint8_t* dst, int64_t dstBytes, uint8_t* scratch,
                          int64_t scratchBytes, int32_t outFrames);

    std::array<std::array<AdpcmEntry, 256>, kAdpcmRows> m_adpcmTable{};
    std::array<uint32_t, 2> m_adpcmValue{};  // 16-bit predictors, left (mono) and right
    std::array<int32_t, 2> m_adpcmState{};   // current rows

  private:
    template <typename Sample>
    void Decode(int64_t byteCount, const uint8_t* bytes, uint8_t* dst, int32_t channels);
};

}  // namespace pelmora
