#include "tool/wav_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace pelmora {
namespace {

// The RIFF size counts the rest of the header, the samples and the pad byte: it must fit in 32
// bits too.
constexpr int64_t kMaxDataBytes = int64_t{std::numeric_limits<uint32_t>::max()} - 37;

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::array<uint8_t, kWavHeaderBytes> WavHeader(int32_t channels, int32_t rate, int32_t bits,
                                               uint32_t dataBytes) {
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    std::array<uint8_t, kWavHeaderBytes> header{};
    uint8_t* out = header.data();
    std::memcpy(out, "RIFF", 4);
    Put32(out + 4, 36 + dataBytes + (dataBytes & 1));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    Put32(out + 16, 16);
    Put16(out + 20, 1);
    Put16(out + 22, static_cast<uint16_t>(channels));
    Put32(out + 24, static_cast<uint32_t>(rate));
    Put32(out + 28, static_cast<uint32_t>(rate) * blockAlign);
    Put16(out + 32, blockAlign);
    Put16(out + 34, static_cast<uint16_t>(bits));
    std::memcpy(out + 36, "data", 4);
    Put32(out + 40, dataBytes);
    return header;
}

bool WavFileWriter::Begin(const std::string& path, int32_t channels, int32_t rate, int32_t bits) {
    m_channels = channels;
    m_rate = rate;
    m_bits = bits;
    m_dataBytes = 0;
    m_tooLong = false;
    if (!m_file.Begin(path)) return false;
    return m_file.Write(WavHeader(channels, rate, bits, 0));
}

bool WavFileWriter::Append(std::span<const uint8_t> samples) {
    if (m_tooLong) return false;
    if (m_dataBytes + static_cast<int64_t>(samples.size()) > kMaxDataBytes) {
        m_tooLong = true;
        m_file.Abort();
        return false;
    }
    if (!m_file.Write(samples)) return false;
    m_dataBytes += static_cast<int64_t>(samples.size());
    return true;
}

bool WavFileWriter::Finish() {
    if (m_tooLong) return false;
    const auto dataBytes = static_cast<uint32_t>(m_dataBytes);
    if ((dataBytes & 1) != 0) {
        const uint8_t pad = 0;
        if (!m_file.Write(std::span<const uint8_t>(&pad, 1))) return false;
    }
    return m_file.WriteAt(0, WavHeader(m_channels, m_rate, m_bits, dataBytes)) && m_file.Commit();
}

}  // namespace pelmora
