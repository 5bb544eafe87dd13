// The SiV family: SiV and SjV with raw pictures, VPK with pictures coded against the previous
// one. One common header after the signature (VPK: after a 49-byte prelude), then one chunk per
// frame, picture first, sound after it.

#include "movie/siv_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/sample_convert.h"
#include "base/byte_order.h"
#include "movie/movie_time.h"
#include "video/picture_convert.h"
#include "video/picture_decode.h"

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

// The SiV family's kinds differ only in the size of their pictures and whether they are shown
// widened.
struct SivFamilyKind {
    MovieKind kind;
    int32_t width, height, widen;
};

constexpr SivFamilyKind kSivFamilyKinds[] = {
    {MovieKind::SiV, 128, 120, 1},
    {MovieKind::SjV, 192, 128, 0},
    {MovieKind::VPK, 128, 120, 1},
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

SivFamilyReader::SivFamilyReader(Movie& movie, MovieKind kind) : MovieReader(movie), m_kind(kind) {}

bool SivFamilyReader::ReadHeader(MovieFormat& f) {
    for (const SivFamilyKind& family : kSivFamilyKinds) {
        if (family.kind != m_kind) continue;
        f.geometry.m_width = family.width;
        f.geometry.m_height = family.height;
        f.geometry.m_widen = family.widen;
    }
    if (IsVpk()) ReadVpkPrelude(f);
    if (!OpenSivFamily(f)) return false;
    if (IsVpk()) SetVpkNeighbourOffsets(f);
    return true;
}

void SivFamilyReader::ReadVpkPrelude(MovieFormat& f) {
    (void)m_file.Skip(3 + 4 + 2);  // version (any is accepted) and two fields nobody reads
    f.frameCount = ReadBigEndian16();
    const uint32_t sound = ReadBigEndian32();
    if (sound & kVpkAdpcmFlag) f.sound.coding = AudioCoding::Adpcm69;
    m_audioChunkBytes = static_cast<int32_t>(sound & kVpkAudioBytesMask);
    (void)m_file.Skip(34);
}

void SivFamilyReader::SetVpkNeighbourOffsets(MovieFormat& f) {
    constexpr int32_t kOffsets[13] = {-512, -258, -256, -254, -4, -2, 0, 2, 4, 254, 256, 258, 512};
    std::copy(std::begin(kOffsets), std::end(kOffsets), f.neighbourOffsets.begin());
    f.neighbourOffsetCount = 13;
}

void SivFamilyReader::ReadTextLine(MovieFormat& f) {
    char line[kCommentBytes] = {};
    const int64_t start = m_file.Position();
    const int64_t got = m_file.Read(line, kCommentBytes);
    const char* end = std::find(line, line + got, '\n');
    const int64_t length = end - line;
    std::memcpy(f.comment.data(), line, static_cast<size_t>(length));
    f.comment[static_cast<size_t>(length)] = '\0';
    (void)m_file.Seek(start + length + (length < got ? 1 : 0));
}

bool SivFamilyReader::OpenSivFamily(MovieFormat& f) {
    PictureGeometry& g = f.geometry;
    ReadTextLine(f);

    const uint32_t pictureSizeField = ReadBigEndian32();
    if (m_kind == MovieKind::SjV) {
        if (int64_t{pictureSizeField} != int64_t{g.m_width} * g.m_height * 2) {
            g.m_height = static_cast<int32_t>(pictureSizeField >> 16);
            g.m_width = static_cast<int32_t>(pictureSizeField & 0xFFFF);
        }
    } else if (pictureSizeField != kSivPictureBytes) {
        return Refuse("the picture size is not 30720 bytes");
    }
    const int64_t pictureBytes = int64_t{g.m_width} * g.m_height * 2;
    if (g.m_width <= 0 || g.m_height <= 0) return Refuse("the picture has no size");
    if (pictureBytes > BytesLeft()) {
        return Refuse("the header picture runs past the end of the file");
    }

    if (!AllocateOrReport(m_headerPicture, pictureBytes)) return false;
    m_file.Read(m_headerPicture.data(), pictureBytes);
    (void)m_file.Skip(4);

    g.m_displayWidth = ((4 + g.m_widen) * g.m_width) / 4;
    g.m_displayHeight = g.m_height;
    if (!FitGeometry(f)) return Refuse("the picture is too large to show");

    if (ReadBigEndian32() != 0) return Refuse("a field that must be zero is not");
    const int32_t skipLength = static_cast<int32_t>(ReadBigEndian32());
    if (skipLength < 0) return Refuse("the skipped block has a negative length");
    if (skipLength > BytesLeft()) {
        return Refuse("the skipped block runs past the end of the file");
    }
    (void)m_file.Skip(skipLength);

    m_vsyncsPerFrame = static_cast<int32_t>(ReadBigEndian32());
    if (m_vsyncsPerFrame <= 0) return Refuse("the frame period is not positive");
    const int64_t framePeriod = SixtiethsToMs(1, m_vsyncsPerFrame);

    f.sound.bits = 16;
    const SoundFormat* format = FindSoundFormat(ReadBigEndian32());
    if (!format) return Refuse("the sound format is unknown");
    f.sound.rate = format->rate;
    if (format->channels != 0) f.sound.channels = format->channels;
    if (format->adpcm49) f.sound.coding = AudioCoding::Adpcm49;

    f.frameCount = static_cast<int32_t>(ReadBigEndian32());
    if (f.frameCount < 1) return Refuse("the header gives no frames");

    if (!SetSivFamilySoundSizes(f, skipLength)) return false;
    m_pictureBytes = static_cast<int32_t>(pictureBytes);
    if (!(IsVpk() ? ReadVpkPictureSizes(f) : CountWholeSivChunks(f))) return false;
    // Only the frames that are there play, so only they must fit the clock.
    if (!FitsTheClock(SixtiethsToMs(f.frameCount, m_vsyncsPerFrame))) {
        return Refuse(kTooLongForTheClock);
    }
    f.framePeriodMs = static_cast<int32_t>(framePeriod);

    if (f.sound.coding != AudioCoding::Pcm) {
        if (!AllocateOrReport(m_adpcmScratch, m_pcmChunkBytes)) return false;
    }

    if (m_file.Position() > kMaxInt32) return Refuse("the chunks start beyond 2 GiB");
    m_dataStart = static_cast<int32_t>(m_file.Position());
    f.ringChunkBytes = m_chunkBytes;
    f.usesScreenPalette = true;
    return true;
}

bool SivFamilyReader::SetSivFamilySoundSizes(MovieFormat& f, int32_t skipLength) {
    const MovieSoundFormat& sound = f.sound;
    int64_t audioBytes = m_audioChunkBytes;
    int64_t pcmBytes = 0;
    switch (sound.coding) {
        case AudioCoding::Pcm:
            audioBytes = skipLength != 0
                             ? skipLength
                             : int64_t{(sound.channels * sound.rate * 2) / 60} * m_vsyncsPerFrame;
            pcmBytes = audioBytes;
            break;
        case AudioCoding::Adpcm69:
            m_adpcm.BuildAdpcm69Table();
            pcmBytes = 4 * audioBytes;
            break;
        case AudioCoding::Adpcm49:
            m_adpcm.BuildAdpcm49Table();
            audioBytes =
                skipLength != 0 ? skipLength : int64_t{(sound.rate / 2) / 60} * m_vsyncsPerFrame;
            pcmBytes = 4 * audioBytes;
            break;
    }
    if (pcmBytes > kMaxInt32) return Refuse("a chunk's sound is larger than 2 GiB");
    m_audioChunkBytes = static_cast<int32_t>(audioBytes);
    m_pcmChunkBytes = static_cast<int32_t>(pcmBytes);
    f.sound.chunkBytes = m_pcmChunkBytes;
    return true;
}

// A movie whose end is missing plays the frames whose chunks are whole: every SiV and SjV
// chunk holds a whole picture and the whole sound area, so they are the rest of the file in
// whole chunks.
bool SivFamilyReader::CountWholeSivChunks(MovieFormat& f) {
    const int64_t chunkBytes = int64_t{m_pictureBytes} + m_audioChunkBytes;
    if (chunkBytes > kMaxInt32) return Refuse("a chunk is larger than 2 GiB");
    const int64_t whole = BytesLeft() / chunkBytes;
    if (whole < 1) return Refuse("not one whole frame lies in the file");
    f.frameCount = static_cast<int32_t>(std::min<int64_t>(f.frameCount, whole));
    m_chunkBytes = static_cast<int32_t>(chunkBytes);
    return true;
}

// VPK pictures vary in size: the table of their sizes (which comes first) must be there, and
// the frames that play are those up to the first chunk the file does not hold whole.
bool SivFamilyReader::ReadVpkPictureSizes(MovieFormat& f) {
    const int32_t listed = f.frameCount;
    if (int64_t{listed} * 2 > BytesLeft()) {
        return Refuse("the picture size table runs past the end of the file");
    }
    if (!AllocateOrReport(m_vpkPicture, m_pictureBytes)) return false;
    if (!AllocateOrReport(m_vpkPictureSizes, listed)) return false;

    auto* bytes = reinterpret_cast<uint8_t*>(m_vpkPictureSizes.data());
    m_file.Read(bytes, int64_t{listed} * 2);
    const int64_t chunksRoom = BytesLeft();
    int64_t chunksTotal = 0;
    int32_t whole = 0;
    m_maxPictureBytes = 0;
    // In place: entry n is read from bytes 2n and 2n + 1, which no earlier entry overwrote.
    for (int32_t n = 0; n < listed; ++n) m_vpkPictureSizes[n] = GetBigEndian16(bytes + 2 * n);
    for (; whole < listed; ++whole) {
        const uint16_t size = m_vpkPictureSizes[whole];
        chunksTotal += int64_t{size} + m_audioChunkBytes;
        if (chunksTotal > chunksRoom) break;
        m_maxPictureBytes = std::max<int32_t>(m_maxPictureBytes, size);
    }
    if (whole < 1) return Refuse("not one whole frame lies in the file");
    if (int64_t{m_audioChunkBytes} + m_maxPictureBytes > kMaxInt32) {
        return Refuse("a chunk is larger than 2 GiB");
    }
    f.frameCount = whole;
    m_chunkBytes = m_audioChunkBytes + m_maxPictureBytes;
    return true;
}

int SivFamilyReader::ReadSivChunk() {
    if (!CanReadChunk()) return 0;
    uint8_t* slot = m_movie.ChunkRing()[m_movie.ReadSlot()];
    m_file.Read(slot, std::min<int64_t>(m_chunkBytes, m_movie.RingSlotBytes()));
    ConvertSivFamilySound(slot, m_pictureBytes);
    return 1;
}

int SivFamilyReader::ReadVpkChunk() {
    const Movie& m = m_movie;
    if (!CanReadChunk() || m_vpkPictureSizes.size() < static_cast<size_t>(m.FrameCount())) {
        return 0;
    }
    const int64_t pictureBytes = m_vpkPictureSizes[m.ReadFrame()];
    uint8_t* slot = m.ChunkRing()[m.ReadSlot()];
    m_file.Read(slot, std::min<int64_t>(pictureBytes + m_audioChunkBytes, m.RingSlotBytes()));
    ConvertSivFamilySound(slot, pictureBytes);
    return 1;
}

void SivFamilyReader::ConvertSivFamilySound(const uint8_t* slot, int64_t soundOffset) {
    uint8_t* wave = m_sound.NextBuffer();
    if (!wave) return;
    const int64_t ringSlotBytes = m_movie.RingSlotBytes();
    const int64_t offset = std::min(soundOffset, ringSlotBytes);
    const uint8_t* sound = slot + offset;
    const int64_t soundRoom = ringSlotBytes - offset;
    if (m_movie.Coding() != AudioCoding::Pcm) {
        m_adpcm.DecodeAdpcmChunk(
            m_movie.Rates(), m_sound.OutBits(), std::min<int64_t>(m_audioChunkBytes, soundRoom),
            sound, wave, m_sound.Capacity(), m_adpcmScratch.data(),
            static_cast<int64_t>(m_adpcmScratch.size()), m_sound.NominalFrames());
    } else {
        const SampleConverter convert = m_sound.OutBits() == 16 ? ConvertBe16To16 : ConvertBe16To8;
        convert(m_movie.Rates(), sound, std::min<int64_t>(m_pcmChunkBytes, soundRoom), wave,
                m_sound.Capacity(), m_sound.NominalFrames());
    }
    // Every buffer keeps the nominal length: the converters fill its frames whatever the chunk.
    m_sound.Commit(m_sound.NominalBytes());
}

int SivFamilyReader::ReadChunk() {
    return IsVpk() ? ReadVpkChunk() : ReadSivChunk();
}

void SivFamilyReader::DecodeChunk(int slot) {
    if (!IsVpk()) return;
    DecodeVpkPicture(m_movie.ChunkRing()[static_cast<size_t>(slot)], m_movie.RingSlotBytes(),
                     m_vpkPicture.data(), static_cast<int64_t>(m_vpkPicture.size()),
                     m_movie.NeighbourOffsets().data());
}

const uint8_t* SivFamilyReader::DecodedPicture(int slot) const {
    if (IsVpk()) return m_vpkPicture.data();
    // A slot too small for a whole picture holds nothing that can be shown.
    if (m_movie.RingSlotBytes() < m_pictureBytes) return nullptr;
    return m_movie.ChunkRing()[static_cast<size_t>(slot)];
}

int32_t SivFamilyReader::DueTime(int32_t frame) const {
    // The frame after the last one is the end of the movie.
    return static_cast<int32_t>(
        SixtiethsToMs(frame == 0 ? m_movie.FrameCount() : frame, m_vsyncsPerFrame));
}

PlacedReading SivFamilyReader::PlaceReadingAt(int32_t frame, bool) {
    m_adpcm.Reset();
    // VPK pictures build on the one before: VPK playback always starts from the first chunk.
    (void)m_file.Seek(IsVpk() ? m_dataStart : m_dataStart + int64_t{m_chunkBytes} * frame);
    return PlacedReading{static_cast<int32_t>(SixtiethsToMs(frame, m_vsyncsPerFrame)), 0};
}

void SivFamilyReader::RewindToFirstChunk() {
    (void)m_file.Seek(m_dataStart);
}

void SivFamilyReader::ShowFrameAt(int32_t& frame) {
    // VPK pictures build on the one before: they are shown only by playing.
    if (IsVpk()) return;
    Movie& m = m_movie;
    uint8_t* slot = m.ChunkRing()[0];
    const int64_t bytes = std::min<int64_t>(m_pictureBytes, m.RingSlotBytes());
    (void)m_file.Seek(m_dataStart + int64_t{m_chunkBytes} * frame);
    m_file.Read(slot, bytes);
    if (bytes == m_pictureBytes) {
        ConvertPicture(m_screen, m, slot, m.FrameSlots()[0], m.FrameSlots()[1]);
    }
}

ReaderTraits SivFamilyReader::DescribeTraits() const {
    // Raw pictures with PCM sound can be shown one by one and reached from anywhere; VPK
    // pictures build on the one before, and ADPCM sound on the sound before.
    const bool steps = !IsVpk() && m_movie.Coding() == AudioCoding::Pcm;
    return ReaderTraits{
        .kindName = IsVpk()                    ? "VPK"
                    : m_kind == MovieKind::SjV ? "SjV"
                                               : "SiV",
        .frameSteps = steps,
        .positionBar = steps,
        .conversion = Conversion::PlayedPictures,
        // The family counts its frames in vertical syncs of a 60 Hz screen.
        .playedTiming = {static_cast<uint32_t>(m_vsyncsPerFrame), 60},
        .soundFeed = SoundFeed::NominalChunks,
    };
}

double SivFamilyReader::FramesPerSecond() const {
    return m_vsyncsPerFrame != 0 ? 60.0 / m_vsyncsPerFrame : 0.0;
}

MovieDuration SivFamilyReader::Duration() const {
    const int v = Product32(m_vsyncsPerFrame, m_movie.FrameCount());
    const int minutes = v / 3600;
    // The single-precision sixtieth the texts always used.
    return MovieDuration{minutes, v * static_cast<double>(0.016666668f) - minutes * 60.0};
}

}  // namespace pelmora
