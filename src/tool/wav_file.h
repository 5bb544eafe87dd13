#pragma once
// The tool's WAV files, written as their samples arrive: the header goes first with its sizes
// open and is completed at the end, so that no movie's sound has to be held in memory. The file
// is a replacement: until Finish succeeds the old file (or none) stays, and a failure at any
// step leaves no partial file behind.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/file_replacement.h"

namespace pelmora {

inline constexpr size_t kWavHeaderBytes = 44;

// The header of a canonical PCM WAV file holding `dataBytes` bytes of samples.
std::array<uint8_t, kWavHeaderBytes> WavHeader(int32_t channels, int32_t rate, int32_t bits,
                                               uint32_t dataBytes);

class WavFileWriter {
  public:
    // Starts the replacement of `path` with the header of an empty file.
    [[nodiscard]] bool Begin(const std::string& path, int32_t channels, int32_t rate, int32_t bits);
    // False once the file cannot take more: a write failed, or a WAV file's 32-bit sizes would
    // overflow (EFBIG).
    [[nodiscard]] bool Append(std::span<const uint8_t> samples);
    // Pads an odd data size, writes the sizes into the header and puts the file in place.
    [[nodiscard]] bool Finish();

  private:
    FileReplacement m_file;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int32_t m_bits = 0;
    int64_t m_dataBytes = 0;
    bool m_tooLong = false;
};

}  // namespace pelmora
