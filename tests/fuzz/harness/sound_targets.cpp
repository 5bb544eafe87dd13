// ADPCM in both codings and the sample converters, with rates, channel counts and buffer sizes
// from the input. Buffers have exactly the size the code is told.

#include <array>
#include <vector>

#include "audio/adpcm.h"
#include "audio/sample_convert.h"
#include "fuzz_targets.h"
#include "input_reader.h"

namespace pelmora::fuzz {
namespace {

// The tables are built once per process; each input sets the decoder's state itself.
AdpcmDecoder& Decoder(bool adpcm69) {
    static AdpcmDecoder* const decoders = [] {
        static std::array<AdpcmDecoder, 2> built;
        built[0].BuildAdpcm49Table();
        built[1].BuildAdpcm69Table();
        return built.data();
    }();
    return decoders[adpcm69 ? 1 : 0];
}

RateParams ReadRates(InputReader& in) {
    RateParams rates;
    rates.srcRate = in.I32();
    rates.outRate = in.I32();
    rates.channels = static_cast<int8_t>(in.U8());
    return rates;
}

constexpr SampleConverter kConverters[] = {
    ConvertBe16To16,       ConvertBe16To8,       ConvertS8To8,
    ConvertPlanarBe16To16, ConvertPlanarBe16To8, ConvertPlanarS8To8,
    ConvertLe16To16,       ConvertLe16To8,       ConvertU8To8,
};

}  // namespace

// Input: flags (bit 0: the 69-row coding, bit 1: 16-bit output), the rates and the channel
// count, the destination and scratch sizes and the output frame count (16 bits each), the
// decoder's predictors (16 bits each) and rows (one signed byte each), then the ADPCM bytes.
int FuzzAdpcm(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flags = in.U8();
    const RateParams rates = ReadRates(in);
    std::vector<uint8_t> dst(in.U16());
    std::vector<uint8_t> scratch(in.U16());
    const int32_t outFrames = in.I16();
    AdpcmDecoder& decoder = Decoder(flags & 1);
    decoder.m_adpcmValue = {in.U16(), in.U16()};
    decoder.m_adpcmState = {static_cast<int8_t>(in.U8()), static_cast<int8_t>(in.U8())};
    const std::vector<uint8_t> bytes(in.Rest(), in.Rest() + in.RestSize());
    decoder.DecodeAdpcmChunk(rates, (flags & 2) ? 16 : 8, static_cast<int64_t>(bytes.size()),
                             bytes.data(), dst.data(), static_cast<int64_t>(dst.size()),
                             scratch.data(), static_cast<int64_t>(scratch.size()), outFrames);
    for (int channel = 0; channel < 2; ++channel) {
        if (decoder.m_adpcmValue[channel] > 0xFFFF) FuzzFailure("ADPCM predictor out of range");
    }
    return 0;
}

// Input: the converter's number (modulo 9), the rates and the channel count, the destination
// size and the output frame count (16 bits each), then the source bytes.
int FuzzSampleConvert(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const SampleConverter convert = kConverters[in.U8() % std::size(kConverters)];
    const RateParams rates = ReadRates(in);
    std::vector<uint8_t> dst(in.U16());
    const int32_t outFrames = in.I16();
    const std::vector<uint8_t> src(in.Rest(), in.Rest() + in.RestSize());
    convert(rates, src.data(), static_cast<int64_t>(src.size()), dst.data(),
            static_cast<int64_t>(dst.size()), outFrames);
    return 0;
}

}  // namespace pelmora::fuzz
