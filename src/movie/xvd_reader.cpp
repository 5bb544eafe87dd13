// XVD: a fixed 192-byte header with the picture size, timing and sound format, a header picture,
// two tables with the picture and sound size of every chunk, and one chunk per frame: the
// picture (raw, or coded against the previous one), then a sound area of fixed size of which
// the table says how much is sound.

#include "movie/xvd_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/sample_convert.h"
#include "base/byte_order.h"
#include "movie/movie_time.h"

namespace pelmora {

struct XvdHeader {
    int32_t dataStart, tableOffset, frameCount, width, height, widen, coded;
    int32_t timeBase, frameDuration, soundCode, channels, rate, audioChunkBytes;
};

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr int kXvdCommentBytes = 126;
// A shorter frame period halves to a timer period of 0 ms, which never advances the clock.
constexpr double kMinFramePeriodMs = 2;

XvdHeader ParseXvdHeader(const uint8_t* bytes) {
    auto field = [bytes](int offset) {
        return static_cast<int32_t>(GetBigEndian32(bytes + offset));
    };
    return XvdHeader{field(140), field(144), field(148), field(152), field(156),
                     field(160), field(164), field(168), field(172), field(176),
                     field(180), field(184), field(188)};
}

// What the numbers of a header promise has to be there in the file, and the timing has to be
// one a timer can keep: nullptr, or the first check the header does not pass. The chunks are
// counted once the tables are read.
[[nodiscard]] const char* XvdHeaderRefusal(const XvdHeader& h, int64_t fileSize) {
    if (h.widen != 0 && h.widen != 1) return "the widening is neither 0 nor 1";
    if (h.width < 4 || h.height <= 0) return "the picture is too small to show";
    if (h.frameCount < 1) return "the header gives no frames";
    if (h.timeBase <= 0 || h.frameDuration <= 0) return "the frame period is not positive";
    const double framePeriod = double{1000} * h.frameDuration / h.timeBase;
    if (framePeriod < kMinFramePeriodMs) return "the frame period is shorter than 2 ms";
    if (!FitsTheClock(framePeriod)) return kTooLongForTheClock;
    if (h.rate < 0) return "the sound rate is negative";
    if (h.rate > 0 && h.channels != 1 && h.channels != 2)
        return "the sound has neither 1 nor 2 channels";
    if (h.audioChunkBytes < 0) return "the sound area has a negative size";
    if (4 * int64_t{h.audioChunkBytes} > kMaxInt32) return "the sound area is larger than 512 MiB";

    const int64_t pictureBytes = int64_t{h.width} * h.height * 2;
    if (pictureBytes > kMaxInt32 || kXvdHeaderBytes + pictureBytes > fileSize) {
        return "the header picture runs past the end of the file";
    }
    if (h.tableOffset < 0) return "the size tables start before the file";
    if (h.tableOffset + int64_t{h.frameCount} * 8 > fileSize) {
        return "the size tables run past the end of the file";
    }
    if (h.dataStart < 0) return "the chunks start before the file";
    if (h.dataStart > fileSize) return "the chunks start past the end of the file";
    if (h.audioChunkBytes > fileSize - h.dataStart) return "not one whole frame lies in the file";
    return nullptr;
}

}  // namespace

bool XvdReader::ReadHeader(MovieFormat& f) {
    f.geometry.m_widen = 0;
    f.comment[0] = '\0';
    return OpenXvd(f);
}

bool XvdReader::OpenXvd(MovieFormat& f) {
    PictureGeometry& g = f.geometry;
    uint8_t header[kXvdHeaderBytes] = {};
    (void)m_file.Seek(0);
    if (m_file.Read(header, kXvdHeaderBytes) != kXvdHeaderBytes) {
        return Refuse("the header runs past the end of the file");
    }
    const XvdHeader h = ParseXvdHeader(header);
    if (const char* refusal = XvdHeaderRefusal(h, m_file.Size())) return Refuse(refusal);
    ApplyXvdHeader(f, h, header);
    if (!PrepareXvdSound(f.sound, h.soundCode)) return false;

    m_timeBase = h.timeBase;
    m_frameDuration = h.frameDuration;
    f.framePeriodMs = TimeBaseToMs(1, m_frameDuration, m_timeBase);
    g.m_displayWidth = (g.m_width / 4) * (4 + g.m_widen);
    if (!FitGeometry(f)) return Refuse("the picture is too large to show");

    const int64_t pictureBytes = int64_t{g.m_width} * g.m_height * 2;
    if (!ReadXvdHeaderPicture(pictureBytes)) return false;
    (void)m_file.Seek(h.tableOffset);
    if (!ReadXvdSizeTables(f)) return false;
    // Only the frames that are there play, so only they must fit the clock.
    if (!FitsTheClock(double{1000} * f.frameCount * m_frameDuration / m_timeBase)) {
        return Refuse(kTooLongForTheClock);
    }
    DescribeXvdRing(f, pictureBytes);
    return true;
}

void XvdReader::ApplyXvdHeader(MovieFormat& f, const XvdHeader& h, const uint8_t* header) {
    PictureGeometry& g = f.geometry;
    g.m_widen = h.widen;
    g.m_width = h.width;
    g.m_height = h.height;
    g.m_displayHeight = h.height;
    f.frameCount = h.frameCount;
    f.sound.rate = h.rate;
    f.sound.channels = h.channels;
    m_dataStart = h.dataStart;
    m_audioChunkBytes = h.audioChunkBytes;
    m_xvdCoded = h.coded;
    std::memcpy(f.comment.data(), header + 4, kXvdCommentBytes);
    f.comment[kXvdCommentBytes] = '\0';
}

bool XvdReader::PrepareXvdSound(MovieSoundFormat& sound, int32_t soundCode) {
    sound.bits = 16;
    sound.coding = AudioCoding::Pcm;
    switch (soundCode) {
        case 1:
            sound.coding = AudioCoding::Adpcm49;
            m_adpcm.BuildAdpcm49Table();
            sound.chunkBytes = 4 * m_audioChunkBytes;
            break;
        case 3:
            sound.coding = AudioCoding::Adpcm69;
            m_adpcm.BuildAdpcm69Table();
            sound.chunkBytes = 4 * m_audioChunkBytes;
            break;
        case 4:
            sound.bits = 8;
            sound.chunkBytes = m_audioChunkBytes;
            break;
        default:  // 2, and every code nobody defined, which is read as 2
            sound.chunkBytes = m_audioChunkBytes;
            break;
    }
    return sound.coding == AudioCoding::Pcm || AllocateOrReport(m_adpcmScratch, sound.chunkBytes);
}

bool XvdReader::ReadXvdHeaderPicture(int64_t pictureBytes) {
    if (!AllocateOrReport(m_headerPicture, pictureBytes)) return false;
    m_file.Read(m_headerPicture.data(), pictureBytes);

    if (m_xvdCoded != 0) {
        if (!AllocateOrReport(m_xvdPictureBlock, 2 * pictureBytes)) return false;
        m_xvdPair.m_xvdPictureA = m_xvdPictureBlock.data();
        m_xvdPair.m_xvdPictureB = m_xvdPictureBlock.data() + pictureBytes;
        m_xvdPair.m_xvdPictures = m_xvdPair.m_xvdPictureA;
    }
    return true;
}

void XvdReader::DescribeXvdRing(MovieFormat& f, int64_t pictureBytes) {
    m_chunkBytes = m_audioChunkBytes + m_maxPictureBytes;
    // An uncoded picture is converted straight from its slot, which therefore holds a whole
    // picture even when the table gives a shorter one.
    f.ringChunkBytes = std::max<int64_t>(m_chunkBytes, m_xvdCoded != 0 ? 0 : pictureBytes);
    f.usesScreenPalette = true;
    m_pictureBytes = static_cast<int32_t>(pictureBytes);
    SetXvdNeighbourOffsets(f);
}

// The tables list every chunk; a movie whose end is missing plays the frames up to the first
// chunk the file does not hold whole. Tables that lie after the chunks are gone with the end,
// and the header already refused those.
bool XvdReader::ReadXvdSizeTables(MovieFormat& f) {
    const int32_t listed = f.frameCount;
    if (!AllocateOrReport(m_xvdSizeTables, int64_t{listed} * 2)) return false;
    int32_t* entries = m_xvdSizeTables.data();
    auto* bytes = reinterpret_cast<uint8_t*>(entries);
    m_file.Read(bytes, int64_t{listed} * 8);
    bool negative = false;
    for (size_t i = 0; i < m_xvdSizeTables.size(); ++i) {
        entries[i] = static_cast<int32_t>(GetBigEndian32(bytes + 4 * i));
        negative |= entries[i] < 0;
    }
    if (negative) return Refuse("a size table holds a negative size");
    m_xvdPictureSizes = entries;
    m_xvdAudioSizes = entries + listed;

    const int64_t chunksRoom = m_file.Size() - m_dataStart;
    int64_t chunksTotal = 0;
    int32_t whole = 0;
    m_maxPictureBytes = 0;
    for (; whole < listed; ++whole) {
        chunksTotal += int64_t{m_xvdPictureSizes[whole]} + m_audioChunkBytes;
        if (chunksTotal > chunksRoom) break;
        m_maxPictureBytes = std::max(m_maxPictureBytes, m_xvdPictureSizes[whole]);
    }
    if (whole < 1) return Refuse("not one whole frame lies in the file");
    if (int64_t{m_audioChunkBytes} + m_maxPictureBytes > kMaxInt32) {
        return Refuse("a chunk is larger than 2 GiB");
    }
    f.frameCount = whole;
    return true;
}

void XvdReader::SetXvdNeighbourOffsets(MovieFormat& f) {
    const int32_t w = f.geometry.m_width;
    f.neighbourOffsets = {0, -w - 1, -w,     1 - w,  -1, 0,     1,  w - 1,
                          w, w + 1,  -2 * w, -w - 1, -w, 1 - w, -2, -1};
    f.neighbourOffsetCount = static_cast<int>(f.neighbourOffsets.size());
}

int XvdReader::ReadXvdChunk() {
    Movie& m = m_movie;
    if (!CanReadChunk() || m_xvdSizeTables.size() < 2 * static_cast<size_t>(m.FrameCount())) {
        return 0;
    }
    const int64_t ringSlotBytes = m.RingSlotBytes();
    const int64_t pictureBytes = m_xvdPictureSizes[m.ReadFrame()];
    uint8_t* slot = m.ChunkRing()[m.ReadSlot()];
    m_file.Read(slot, std::min<int64_t>(pictureBytes + m_audioChunkBytes, ringSlotBytes));

    uint8_t* wave = m_sound.NextBuffer();
    if (!wave) return 1;
    // Only the sound area is the chunk's sound, whatever the table claims.
    const int64_t soundOffset = std::min(pictureBytes, ringSlotBytes);
    const int64_t soundBytes = std::min<int64_t>(
        {m_xvdAudioSizes[m.ReadFrame()], m_audioChunkBytes, ringSlotBytes - soundOffset});
    const uint8_t* sound = slot + soundOffset;
    const int32_t outBits = m_sound.OutBits();
    const int32_t capacity = m_sound.Capacity();
    const int64_t outFrameBytes = int64_t{outBits / 8} * m.Channels();

    int64_t outFrames = 0;
    if (m.SrcRate() > 0 && m.Channels() > 0 && outFrameBytes > 0) {
        outFrames =
            ((soundBytes / m.Channels()) / (m.SrcBits() / 8)) * m_sound.OutRate() / m.SrcRate();
        if (m.Coding() != AudioCoding::Pcm) outFrames *= 4;
        outFrames = std::min<int64_t>(outFrames, capacity / outFrameBytes);
    }
    const auto frames = static_cast<int32_t>(outFrames);
    if (m.Coding() != AudioCoding::Pcm) {
        m_adpcm.DecodeAdpcmChunk(m.Rates(), outBits, soundBytes, sound, wave, capacity,
                                 m_adpcmScratch.data(), static_cast<int64_t>(m_adpcmScratch.size()),
                                 frames);
    } else if (m.SrcBits() == 16) {
        const SampleConverter convert = outBits == 16 ? ConvertBe16To16 : ConvertBe16To8;
        convert(m.Rates(), sound, soundBytes, wave, capacity, frames);
    } else {
        ConvertS8To8(m.Rates(), sound, soundBytes, wave, capacity, frames);
    }
    m_sound.Commit(static_cast<int32_t>(outFrameBytes * outFrames));
    return 1;
}

void XvdReader::DecodeChunk(int slot) {
    if (!m_xvdCoded) return;
    DecodeXvdPicture(m_movie.ChunkRing()[static_cast<size_t>(slot)], m_movie.RingSlotBytes(),
                     m_xvdPair, m_movie.m_width, m_movie.m_height,
                     m_movie.NeighbourOffsets().data());
}

const uint8_t* XvdReader::DecodedPicture(int slot) const {
    if (m_xvdCoded) return m_xvdPair.m_xvdPictures;
    if (m_movie.RingSlotBytes() < m_pictureBytes) return nullptr;
    return m_movie.ChunkRing()[static_cast<size_t>(slot)];
}

int32_t XvdReader::DueTime(int32_t frame) const {
    // The frame after the last one is the end of the movie.
    return TimeBaseToMs(frame == 0 ? m_movie.FrameCount() : frame, m_frameDuration, m_timeBase);
}

PlacedReading XvdReader::PlaceReadingAt(int32_t frame, bool) {
    m_adpcm.Reset();
    // Coded pictures build on the one before: playback always reads from the first chunk.
    (void)m_file.Seek(m_dataStart);
    return PlacedReading{TimeBaseToMs(frame, m_frameDuration, m_timeBase), 0};
}

void XvdReader::RewindToFirstChunk() {
    (void)m_file.Seek(m_dataStart);
}

ReaderTraits XvdReader::DescribeTraits() const {
    return ReaderTraits{
        .kindName = "XVD",
        .frameSteps = false,
        // Coded pictures build on the one before, so no place but the start can be reached.
        .positionBar = false,
        .conversion = Conversion::PlayedPictures,
        .playedTiming = {static_cast<uint32_t>(m_frameDuration), static_cast<uint32_t>(m_timeBase)},
        .soundFeed = SoundFeed::WithChunks,
    };
}

double XvdReader::FramesPerSecond() const {
    return TimeBaseFramesPerSecond(m_frameDuration, m_timeBase);
}

MovieDuration XvdReader::Duration() const {
    return TimeBaseDuration(m_frameDuration, m_timeBase, m_movie.FrameCount());
}

}  // namespace pelmora
