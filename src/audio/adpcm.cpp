#include "audio/adpcm.h"

#include <algorithm>

namespace pelmora {

namespace {

using AdpcmTable = std::array<std::array<AdpcmEntry, 256>, kAdpcmRows>;

constexpr std::array<int32_t, 8> kIndexAdjust{-1, -1, -1, -1, 2, 4, 6, 8};

// Not a formula: these are the steps the encoders used, entry 42 included.
constexpr std::array<int32_t, kAdpcmRows> kStepTable{
    16,   17,   19,   21,   23,   25,   28,   31,   34,   37,   41,   45,   50,   55,
    60,   66,   73,   80,   88,   97,   107,  118,  130,  143,  157,  173,  190,  209,
    230,  253,  279,  307,  337,  371,  408,  449,  494,  544,  598,  658,  724,  796,
    875,  963,  1060, 1166, 1282, 1411, 1552, 1707, 1877, 2065, 2272, 2499, 2749, 3023,
    3325, 3657, 4022, 4424, 4866, 5352, 5887, 6475, 7122, 7834, 8617, 9478, 10425};

constexpr int32_t kLastRow69 = 68;
constexpr int32_t kLastRow49 = 48;

// Arithmetic shifts of the negative product: a negative code is not always the mirror of the
// positive one (step 17, magnitude 0: +2 but -3), and decoders must agree with the encoder.
int32_t Delta69(int32_t step, int magnitude, bool negative) {
    const int32_t scaled = step * (2 * magnitude + 1);
    return negative ? (-scaled) >> 3 : scaled >> 3;
}

int32_t Delta49(int32_t step, int magnitude, bool negative) {
    int32_t sum = step >> 3;
    if (magnitude & 4) sum += step;
    if (magnitude & 2) sum += step >> 1;
    if (magnitude & 1) sum += step >> 2;
    return negative ? -(sum * 8) : sum * 8;
}

// Both codings put the two samples of a byte in its two nibbles (bit 3 of a nibble the sign,
// bits 2 to 0 the magnitude); they differ in which nibble comes first and in the deltas.
// One entry per byte value holds both deltas and the row after both index adjustments, so
// decoding needs a single lookup per byte.
template <typename Delta>
void BuildTable(AdpcmTable& table, int32_t lastRow, int firstShift, int secondShift, Delta delta) {
    for (int32_t row = 0; row <= lastRow; ++row) {
        const int32_t step = kStepTable[row];
        for (int first = 0; first < 8; ++first) {
            const int32_t middleRow = std::clamp(row + kIndexAdjust[first], 0, lastRow);
            const int32_t middleStep = kStepTable[middleRow];
            for (int second = 0; second < 8; ++second) {
                const int32_t nextRow = std::clamp(middleRow + kIndexAdjust[second], 0, lastRow);
                const int base = (first << firstShift) | (second << secondShift);
                for (int sign = 0; sign < 4; ++sign) {
                    const bool firstNegative = (sign & 1) != 0;
                    const bool secondNegative = (sign & 2) != 0;
                    const int byte = base | (firstNegative ? 8 << firstShift : 0) |
                                     (secondNegative ? 8 << secondShift : 0);
                    AdpcmEntry& entry = table[row][byte];
                    entry.firstDelta = static_cast<int16_t>(delta(step, first, firstNegative));
                    entry.secondDelta =
                        static_cast<int16_t>(delta(middleStep, second, secondNegative));
                    entry.nextRow = nextRow;
                }
            }
        }
    }
}

struct Channel {
    uint32_t value;
    int32_t row;
};

struct Sample16 {
    static constexpr int kBytes = 2;
    static void Put(uint8_t* out, uint32_t value) {
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
    }
};

struct Sample8 {
    static constexpr int kBytes = 1;
    static void Put(uint8_t* out, uint32_t value) {
        out[0] = static_cast<uint8_t>((value >> 8) ^ 0x80);
    }
};

// The predictor wraps modulo 65536 instead of saturating, as the encoder's did.
inline void DecodeByte(const AdpcmTable& table, Channel& channel, uint8_t byte, uint32_t& first,
                       uint32_t& second) {
    const AdpcmEntry& entry = table[channel.row][byte];
    channel.value = (channel.value + static_cast<uint32_t>(entry.firstDelta)) & 0xFFFF;
    first = channel.value;
    channel.value = (channel.value + static_cast<uint32_t>(entry.secondDelta)) & 0xFFFF;
    second = channel.value;
    channel.row = entry.nextRow;
}

// The rows live in public fields; a row that is not one of ours starts the channel afresh
// instead of indexing outside the table.
Channel LoadChannel(uint32_t value, int32_t row) {
    return Channel{value & 0xFFFF, row >= 0 && row < kAdpcmRows ? row : 0};
}

// Bytes of a chunk that fit `roomBytes` (each input byte gives `outBytesPerByte`); stereo in
// whole pairs.
int64_t FittingBytes(int64_t byteCount, int64_t roomBytes, int64_t outBytesPerByte,
                     int32_t channels) {
    int64_t count = std::min(byteCount, roomBytes / outBytesPerByte);
    if (channels == 2) count -= count % 2;
    return count;
}

// The tables are the same for every movie: each is worked out once, and an open copies the
// coding's own rows (the rows past them are never reached, and keep what they held).
const AdpcmTable& Built69Table() {
    static const AdpcmTable table = [] {
        AdpcmTable t{};
        BuildTable(t, kLastRow69, 4, 0, Delta69);
        return t;
    }();
    return table;
}

const AdpcmTable& Built49Table() {
    static const AdpcmTable table = [] {
        AdpcmTable t{};
        BuildTable(t, kLastRow49, 0, 4, Delta49);
        return t;
    }();
    return table;
}

}  // namespace

void AdpcmDecoder::BuildAdpcm69Table() {
    std::copy_n(Built69Table().begin(), kLastRow69 + 1, m_adpcmTable.begin());
}

void AdpcmDecoder::BuildAdpcm49Table() {
    std::copy_n(Built49Table().begin(), kLastRow49 + 1, m_adpcmTable.begin());
}

void AdpcmDecoder::Reset() {
    m_adpcmValue = {0, 0};
    m_adpcmState = {0, 0};
}

template <typename Sample>
void AdpcmDecoder::Decode(int64_t byteCount, const uint8_t* bytes, uint8_t* dst, int32_t channels) {
    if (byteCount <= 0 || (channels != 1 && channels != 2)) return;
    constexpr int kStep = Sample::kBytes;
    Channel left = LoadChannel(m_adpcmValue[0], m_adpcmState[0]);
    uint32_t first = 0;
    uint32_t second = 0;
    if (channels == 1) {
        for (int64_t i = 0; i < byteCount; ++i) {
            DecodeByte(m_adpcmTable, left, bytes[i], first, second);
            Sample::Put(dst, first);
            Sample::Put(dst + kStep, second);
            dst += 2 * kStep;
        }
    } else {
        Channel right = LoadChannel(m_adpcmValue[1], m_adpcmState[1]);
        uint32_t rightFirst = 0;
        uint32_t rightSecond = 0;
        for (int64_t pair = 0; pair < byteCount / 2; ++pair) {
            DecodeByte(m_adpcmTable, left, bytes[2 * pair], first, second);
            DecodeByte(m_adpcmTable, right, bytes[2 * pair + 1], rightFirst, rightSecond);
            Sample::Put(dst, first);
            Sample::Put(dst + kStep, rightFirst);
            Sample::Put(dst + 2 * kStep, second);
            Sample::Put(dst + 3 * kStep, rightSecond);
            dst += 4 * kStep;
        }
        m_adpcmValue[1] = right.value;
        m_adpcmState[1] = right.row;
    }
    m_adpcmValue[0] = left.value;
    m_adpcmState[0] = left.row;
}

void AdpcmDecoder::DecodeAdpcm16(int64_t byteCount, const uint8_t* bytes, uint8_t* dst,
                                 int32_t channels) {
    Decode<Sample16>(byteCount, bytes, dst, channels);
}

void AdpcmDecoder::DecodeAdpcm8(int64_t byteCount, const uint8_t* bytes, uint8_t* dst,
                                int32_t channels) {
    Decode<Sample8>(byteCount, bytes, dst, channels);
}

void AdpcmDecoder::DecodeAdpcmChunk(const RateParams& rates, int32_t outBits, int64_t byteCount,
                                    const uint8_t* bytes, uint8_t* dst, int64_t dstBytes,
                                    uint8_t* scratch, int64_t scratchBytes, int32_t outFrames) {
    if (rates.srcRate <= 0 || rates.outRate <= 0) return;
    const bool wide = outBits == 16;
    if (rates.srcRate == rates.outRate) {
        const int64_t count = FittingBytes(byteCount, dstBytes, wide ? 4 : 2, rates.channels);
        if (wide) {
            DecodeAdpcm16(count, bytes, dst, rates.channels);
        } else {
            DecodeAdpcm8(count, bytes, dst, rates.channels);
        }
        return;
    }
    // Resampling reads only what was decoded: a stereo chunk's odd last byte leaves no frame
    // behind in the scratch buffer, so none of the previous chunk's samples can leak through.
    const int64_t count = FittingBytes(byteCount, scratchBytes, 4, rates.channels);
    DecodeAdpcm16(count, bytes, scratch, rates.channels);
    if (count <= 0) return;
    const SampleConverter convert = wide ? ConvertLe16To16 : ConvertLe16To8;
    convert(rates, scratch, 4 * count, dst, dstBytes, outFrames);
}

}  // namespace pelmora
