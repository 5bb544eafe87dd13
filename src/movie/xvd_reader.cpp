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

bool XvdReader::Open() {
    m_movie.m_widen = 0;
    m_movie.m_comment[0] = '\0';
    return OpenXvd();
}

bool XvdReader::OpenXvd() {
    Movie& m = m_movie;
    uint8_t header[kXvdHeaderBytes] = {};
    (void)m_file.Seek(0);
    if (m_file.Read(header, kXvdHeaderBytes) != kXvdHeaderBytes) {
        return Refuse("the header runs past the end of the file");
    }
    const XvdHeader h = ParseXvdHeader(header);
    if (const char* refusal = XvdHeaderRefusal(h, m_file.Size())) return Refuse(refusal);
    ApplyXvdHeader(h, header);
    if (!PrepareXvdSound(h.soundCode)) return false;

    m_timeBase = h.timeBase;
    m_frameDuration = h.frameDuration;
    m.m_tickPeriod = TimeBaseToMs(1, m_frameDuration, m_timeBase);
    m.m_displayWidth = (m.m_width / 4) * (4 + m.m_widen);
    if (!m.SetGeometryAndBitmapInfo()) return Refuse("the picture is too large to show");

    const int64_t pictureBytes = int64_t{m.m_width} * m.m_height * 2;
    if (!ReadXvdHeaderPicture(pictureBytes)) return false;
    (void)m_file.Seek(h.tableOffset);
    if (!ReadXvdSizeTables()) return false;
    // Only the frames that are there play, so only they must fit the clock.
    if (!FitsTheClock(double{1000} * m.m_frameCount * m_frameDuration / m_timeBase)) {
        return Refuse(kTooLongForTheClock);
    }
    return AllocateXvdRing(pictureBytes);
}

void XvdReader::ApplyXvdHeader(const XvdHeader& h, const uint8_t* header) {
    Movie& m = m_movie;
    m.m_widen = h.widen;
    m.m_width = h.width;
    m.m_height = h.height;
    m.m_displayHeight = h.height;
    m.m_frameCount = h.frameCount;
    m.m_srcRate = h.rate;
    m.m_channels = h.channels;
    m_dataStart = h.dataStart;
    m_audioChunkBytes = h.audioChunkBytes;
    m_xvdCoded = h.coded;
    std::memcpy(m.m_comment, header + 4, kXvdCommentBytes);
    m.m_comment[kXvdCommentBytes] = '\0';
}

bool XvdReader::PrepareXvdSound(int32_t soundCode) {
    Movie& m = m_movie;
    m.m_srcBits = 16;
    m.m_audioCoding = AudioCoding::Pcm;
    switch (soundCode) {
        case 1:
            m.m_audioCoding = AudioCoding::Adpcm49;
            m_adpcm.BuildAdpcm49Table();
            m.m_srcChunkBytes = 4 * m_audioChunkBytes;
            break;
        case 3:
            m.m_audioCoding = AudioCoding::Adpcm69;
            m_adpcm.BuildAdpcm69Table();
            m.m_srcChunkBytes = 4 * m_audioChunkBytes;
            break;
        case 4:
            m.m_srcBits = 8;
            m.m_srcChunkBytes = m_audioChunkBytes;
            break;
        default:  // 2, and every code nobody defined, which is read as 2
            m.m_srcChunkBytes = m_audioChunkBytes;
            break;
    }
    return m.m_audioCoding == AudioCoding::Pcm ||
           AllocateOrReport(m_adpcmScratch, m.m_srcChunkBytes);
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

bool XvdReader::AllocateXvdRing(int64_t pictureBytes) {
    Movie& m = m_movie;
    m_chunkBytes = m_audioChunkBytes + m_maxPictureBytes;
    m.m_ringSize = kRingSlots;
    m.m_primeWholeRing = m.m_frameCount < m.m_ringSize ? 1 : 0;
    // An uncoded picture is converted straight from its slot, which therefore holds a whole
    // picture even when the table gives a shorter one.
    if (!m.AllocateRing(std::max<int64_t>(m_chunkBytes, m_xvdCoded != 0 ? 0 : pictureBytes))) {
        return FailWith(kMemoryMessage);
    }
    m.ApplyMoviePalette();

    m_pictureBytes = static_cast<int32_t>(pictureBytes);
    SetXvdNeighbourOffsets();
    return true;
}

// The tables list every chunk; a movie whose end is missing plays the frames up to the first
// chunk the file does not hold whole. Tables that lie after the chunks are gone with the end,
// and the header already refused those.
bool XvdReader::ReadXvdSizeTables() {
    const int32_t listed = m_movie.m_frameCount;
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
    m_movie.m_frameCount = whole;
    return true;
}

void XvdReader::SetXvdNeighbourOffsets() {
    const int32_t w = m_movie.m_width;
    m_movie.m_neighbourOffsets = {0, -w - 1, -w,     1 - w,  -1, 0,     1,  w - 1,
                                  w, w + 1,  -2 * w, -w - 1, -w, 1 - w, -2, -1};
}

int XvdReader::ReadXvdChunk() {
    Movie& m = m_movie;
    if (!m.CanReadChunk() || m_xvdSizeTables.size() < 2 * static_cast<size_t>(m.m_frameCount)) {
        return 0;
    }
    const int64_t ringSlotBytes = m.RingSlotBytes();
    const int64_t pictureBytes = m_xvdPictureSizes[m.m_readFrame];
    uint8_t* slot = m.m_chunkRing[m.m_readSlot];
    m_file.Read(slot, std::min<int64_t>(pictureBytes + m_audioChunkBytes, ringSlotBytes));

    uint8_t* wave = m_sound.NextBuffer();
    if (!wave) return 1;
    // Only the sound area is the chunk's sound, whatever the table claims.
    const int64_t soundOffset = std::min(pictureBytes, ringSlotBytes);
    const int64_t soundBytes = std::min<int64_t>(
        {m_xvdAudioSizes[m.m_readFrame], m_audioChunkBytes, ringSlotBytes - soundOffset});
    const uint8_t* sound = slot + soundOffset;
    const int32_t outBits = m_sound.OutBits();
    const int32_t capacity = m_sound.Capacity();
    const int64_t outFrameBytes = int64_t{outBits / 8} * m.m_channels;

    int64_t outFrames = 0;
    if (m.m_srcRate > 0 && m.m_channels > 0 && outFrameBytes > 0) {
        outFrames =
            ((soundBytes / m.m_channels) / (m.m_srcBits / 8)) * m_sound.OutRate() / m.m_srcRate;
        if (m.m_audioCoding != AudioCoding::Pcm) outFrames *= 4;
        outFrames = std::min<int64_t>(outFrames, capacity / outFrameBytes);
    }
    const auto frames = static_cast<int32_t>(outFrames);
    if (m.m_audioCoding != AudioCoding::Pcm) {
        m_adpcm.DecodeAdpcmChunk(m.Rates(), outBits, soundBytes, sound, wave, capacity,
                                 m_adpcmScratch.data(), static_cast<int64_t>(m_adpcmScratch.size()),
                                 frames);
    } else if (m.m_srcBits == 16) {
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
    DecodeXvdPicture(m_movie.m_chunkRing[static_cast<size_t>(slot)], m_movie.RingSlotBytes(),
                     m_xvdPair, m_movie.m_width, m_movie.m_height,
                     m_movie.m_neighbourOffsets.data());
}

const uint8_t* XvdReader::DecodedPicture(int slot) const {
    if (m_xvdCoded) return m_xvdPair.m_xvdPictures;
    if (m_movie.RingSlotBytes() < m_pictureBytes) return nullptr;
    return m_movie.m_chunkRing[static_cast<size_t>(slot)];
}

int32_t XvdReader::DueTime(int32_t frame) const {
    // The frame after the last one is the end of the movie.
    return TimeBaseToMs(frame == 0 ? m_movie.m_frameCount : frame, m_frameDuration, m_timeBase);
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
    return TimeBaseDuration(m_frameDuration, m_timeBase, m_movie.m_frameCount);
}

}  // namespace pelmora
