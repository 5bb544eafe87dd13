// The SiV family: SiV and SjV with raw pictures, VPK with pictures coded against the previous
// one. One common header after the signature (VPK: after a 49-byte prelude), then one chunk per
// frame, picture first, sound after it.

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/sample_convert.h"
#include "base/byte_order.h"
#include "movie/movie.h"

namespace pelmora {
namespace {

constexpr int32_t kSivPictureBytes = 128 * 120 * 2;
constexpr uint32_t kVpkAdpcmFlag = 0x80000000u;
constexpr uint32_t kVpkAudioBytesMask = 0x3FFFFFFFu;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

struct SoundFormat {
    uint8_t channelCode;
    uint8_t rateCode;
    int32_t rate;
    int32_t channels;  // 0: the channel count stays as it was
    bool adpcm49;      // otherwise the coding stays as it was
};

constexpr SoundFormat kSoundFormats[] = {
    {0, 0, 0, 0, false},     {1, 0, 32000, 1, false}, {2, 0, 32000, 2, false},
    {1, 1, 44100, 1, false}, {2, 1, 44100, 2, false}, {0, 2, 7800, 1, true},
    {1, 2, 48000, 1, false}, {2, 2, 48000, 2, false}, {1, 3, 16000, 1, false},
    {2, 3, 16000, 2, false}, {0, 4, 15600, 1, true},  {1, 4, 22050, 1, false},
    {2, 4, 22050, 2, false}, {1, 5, 24000, 1, false}, {2, 5, 24000, 2, false},
};

const SoundFormat* FindSoundFormat(uint32_t field) {
    if ((field >> 16) != 0) return nullptr;
    const uint8_t channelCode = static_cast<uint8_t>(field >> 8);
    const uint8_t rateCode = static_cast<uint8_t>(field);
    for (const SoundFormat& format : kSoundFormats) {
        if (format.channelCode == channelCode && format.rateCode == rateCode) return &format;
    }
    return nullptr;
}

}  // namespace

void Movie::ReadVpkPrelude() {
    // The version (any is accepted) and two fields nobody reads. Skips forward in an open file
    // cannot fail.
    (void)m_file.Skip(3 + 4 + 2);
    m_frameCount = ReadBigEndian16();
    const uint32_t sound = ReadBigEndian32();
    if (sound & kVpkAdpcmFlag) m_audioCoding = AudioCoding::Adpcm69;
    m_audioChunkBytes = static_cast<int32_t>(sound & kVpkAudioBytesMask);
    (void)m_file.Skip(34);
}

void Movie::SetVpkNeighbourOffsets() {
    constexpr int32_t kOffsets[13] = {-512, -258, -256, -254, -4, -2, 0, 2, 4, 254, 256, 258, 512};
    std::copy(std::begin(kOffsets), std::end(kOffsets), m_neighbourOffsets.begin());
}

void Movie::ReadTextLine() {
    char line[kCommentBytes] = {};
    const int64_t start = m_file.Position();
    const int64_t got = m_file.Read(line, kCommentBytes);
    const char* end = std::find(line, line + got, '\n');
    const int64_t length = end - line;
    std::memcpy(m_comment, line, static_cast<size_t>(length));
    m_comment[length] = '\0';
    (void)m_file.Seek(start + length + (length < got ? 1 : 0));  // forward of a place reached
}

bool Movie::OpenSivFamily() {
    ReadTextLine();

    const uint32_t pictureSizeField = ReadBigEndian32();
    if (m_movieKind == MovieKind::SjV) {
        if (int64_t{pictureSizeField} != int64_t{m_width} * m_height * 2) {
            m_height = static_cast<int32_t>(pictureSizeField >> 16);
            m_width = static_cast<int32_t>(pictureSizeField & 0xFFFF);
        }
    } else if (pictureSizeField != kSivPictureBytes) {
        return RefuseOpen();
    }
    const int64_t pictureBytes = int64_t{m_width} * m_height * 2;
    if (m_width <= 0 || m_height <= 0 || pictureBytes > BytesLeft()) return RefuseOpen();

    if (!AllocateOrReport(m_headerPicture, pictureBytes)) return false;
    m_openStage = 1;
    m_file.Read(m_headerPicture.data(), pictureBytes);
    (void)m_file.Skip(4);  // forward in an open file: cannot fail

    m_displayWidth = ((4 + m_widen) * m_width) / 4;
    m_displayHeight = m_height;
    if (!SetGeometryAndBitmapInfo()) return RefuseOpen();

    if (ReadBigEndian32() != 0) return RefuseOpen();
    const int32_t skipLength = static_cast<int32_t>(ReadBigEndian32());
    if (skipLength < 0 || skipLength > BytesLeft()) return RefuseOpen();
    (void)m_file.Skip(skipLength);  // checked above: not negative

    m_vsyncsPerFrame = static_cast<int32_t>(ReadBigEndian32());
    const int64_t framePeriod = int64_t{m_vsyncsPerFrame} * 50 / 3;
    if (m_vsyncsPerFrame <= 0 || framePeriod > kMaxInt32) return RefuseOpen();

    m_srcBits = 16;
    const SoundFormat* format = FindSoundFormat(ReadBigEndian32());
    if (!format) return RefuseOpen();
    m_srcRate = format->rate;
    if (format->channels != 0) m_channels = format->channels;
    if (format->adpcm49) m_audioCoding = AudioCoding::Adpcm49;

    m_frameCount = static_cast<int32_t>(ReadBigEndian32());
    if (m_frameCount < 1) return RefuseOpen();
    m_ringSize = 15;
    m_tickPeriod = static_cast<int32_t>(framePeriod);
    m_primeWholeRing = m_frameCount < m_ringSize ? 1 : 0;

    if (!SetSivFamilySoundSizes(skipLength)) return RefuseOpen();
    if (!CheckSivFamilyChunksFit(pictureBytes)) return RefuseOpen();

    if (m_audioCoding != AudioCoding::Pcm) {
        if (!AllocateOrReport(m_adpcmScratch, m_pcmChunkBytes)) return false;
        m_openStage = 2;
    }

    m_pictureBytes = static_cast<int32_t>(pictureBytes);
    if (m_movieKind == MovieKind::VPK) {
        if (!ReadVpkPictureSizes()) return false;
    } else {
        m_chunkBytes = m_audioChunkBytes + m_pictureBytes;
    }

    if (m_file.Position() > kMaxInt32) return RefuseOpen();
    m_dataStart = static_cast<int32_t>(m_file.Position());
    if (!AllocateRing(m_chunkBytes)) return false;
    ApplyMoviePalette();
    return true;
}

bool Movie::SetSivFamilySoundSizes(int32_t skipLength) {
    int64_t audioBytes = m_audioChunkBytes;
    int64_t pcmBytes = 0;
    switch (m_audioCoding) {
        case AudioCoding::Pcm:
            audioBytes = skipLength != 0
                             ? skipLength
                             : int64_t{(m_channels * m_srcRate * 2) / 60} * m_vsyncsPerFrame;
            pcmBytes = audioBytes;
            break;
        case AudioCoding::Adpcm69:
            m_adpcm.BuildAdpcm69Table();
            pcmBytes = 4 * audioBytes;
            break;
        case AudioCoding::Adpcm49:
            m_adpcm.BuildAdpcm49Table();
            audioBytes =
                skipLength != 0 ? skipLength : int64_t{(m_srcRate / 2) / 60} * m_vsyncsPerFrame;
            pcmBytes = 4 * audioBytes;
            break;
    }
    if (pcmBytes > kMaxInt32) return false;
    m_audioChunkBytes = static_cast<int32_t>(audioBytes);
    m_pcmChunkBytes = static_cast<int32_t>(pcmBytes);
    m_srcChunkBytes = m_pcmChunkBytes;
    return true;
}

// Every chunk carries the whole sound area, and SiV and SjV chunks a whole picture too: a frame
// count the rest of the file cannot hold is refused before anything is sized from it.
bool Movie::CheckSivFamilyChunksFit(int64_t pictureBytes) {
    const bool vpk = m_movieKind == MovieKind::VPK;
    const int64_t perFrame =
        vpk ? 2 + int64_t{m_audioChunkBytes} : pictureBytes + m_audioChunkBytes;
    return pictureBytes + m_audioChunkBytes <= kMaxInt32 && m_frameCount * perFrame <= BytesLeft();
}

bool Movie::ReadVpkPictureSizes() {
    if (!AllocateOrReport(m_vpkPicture, m_pictureBytes)) return false;
    m_openStage = 3;
    if (!AllocateOrReport(m_vpkPictureSizes, m_frameCount)) return false;
    m_openStage = 4;

    auto* bytes = reinterpret_cast<uint8_t*>(m_vpkPictureSizes.data());
    m_file.Read(bytes, int64_t{m_frameCount} * 2);
    int64_t pictureTotal = 0;
    m_maxPictureBytes = 0;
    for (int32_t n = 0; n < m_frameCount; ++n) {
        const uint16_t size = GetBigEndian16(bytes + 2 * n);
        m_vpkPictureSizes[n] = size;
        m_maxPictureBytes = std::max<int32_t>(m_maxPictureBytes, size);
        pictureTotal += size;
    }
    if (pictureTotal + int64_t{m_frameCount} * m_audioChunkBytes > BytesLeft() ||
        int64_t{m_audioChunkBytes} + m_maxPictureBytes > kMaxInt32) {
        return RefuseOpen();
    }
    m_chunkBytes = m_audioChunkBytes + m_maxPictureBytes;
    return true;
}

int Movie::ReadSivChunk() {
    if (!CanReadChunk()) return 0;
    uint8_t* slot = m_chunkRing[m_readSlot];
    m_file.Read(slot, std::min<int64_t>(m_chunkBytes, m_ringSlotBytes));
    ConvertSivFamilySound(slot, m_pictureBytes);
    return 1;
}

int Movie::ReadVpkChunk() {
    if (!CanReadChunk() || m_vpkPictureSizes.size() != static_cast<size_t>(m_frameCount)) return 0;
    const int64_t pictureBytes = m_vpkPictureSizes[m_readFrame];
    uint8_t* slot = m_chunkRing[m_readSlot];
    m_file.Read(slot, std::min<int64_t>(pictureBytes + m_audioChunkBytes, m_ringSlotBytes));
    ConvertSivFamilySound(slot, pictureBytes);
    return 1;
}

void Movie::ConvertSivFamilySound(const uint8_t* slot, int64_t soundOffset) {
    uint8_t* wave = WaveBufferToFill();
    if (!wave) return;
    const int64_t offset = std::min(soundOffset, m_ringSlotBytes);
    const uint8_t* sound = slot + offset;
    const int64_t soundRoom = m_ringSlotBytes - offset;
    if (m_audioCoding != AudioCoding::Pcm) {
        m_adpcm.DecodeAdpcmChunk(
            Rates(), m_wave.m_outBits, std::min<int64_t>(m_audioChunkBytes, soundRoom), sound, wave,
            m_wave.m_waveCapacity, m_adpcmScratch.data(),
            static_cast<int64_t>(m_adpcmScratch.size()), m_wave.m_outFramesPerBuffer);
    } else {
        const SampleConverter convert = m_wave.m_outBits == 16 ? ConvertBe16To16 : ConvertBe16To8;
        convert(Rates(), sound, std::min<int64_t>(m_pcmChunkBytes, soundRoom), wave,
                m_wave.m_waveCapacity, m_wave.m_outFramesPerBuffer);
    }
    AdvanceWaveIndex();
}

}  // namespace pelmora
