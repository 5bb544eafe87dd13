// FILM: the header reader, the sample table, the picture fix-up and the key-frame test, and
// the facts the engine and the file information ask for.

#include "movie/film_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/byte_order.h"
#include "movie/film_slot.h"
#include "movie/movie_time.h"

namespace pelmora {
namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kFilmHeaderBytes = 64;
constexpr int64_t kEntryBytes = 16;
constexpr int64_t kCodecInputBytes = 56;
// The smallest picture duration when every picture lasts longer.
constexpr int32_t kLongestFrameDuration = 10000;
// A shorter frame period halves to a timer period of 0 ms, which never advances the clock.
constexpr int64_t kMinFramePeriodMs = 2;

constexpr uint32_t FourCc(const char (&code)[5]) {
    return uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
           uint32_t{static_cast<uint8_t>(code[2])} << 16 |
           uint32_t{static_cast<uint8_t>(code[3])} << 24;
}
constexpr uint32_t kCinepak = FourCc("cvid");

static_assert(sizeof(SampleEntry) == kEntryBytes);

struct FilmHeader {
    int32_t dataStart, height, width, channels, bits, rate, timeBase, sampleCount;
};

FilmHeader ParseFilmHeader(const uint8_t* h) {
    auto field = [h](int offset) { return static_cast<int32_t>(GetBigEndian32(h + offset)); };
    return FilmHeader{field(4),  field(28), field(32), h[37], h[38], GetBigEndian16(h + 40),
                      field(56), field(60)};
}

// What the header promises has to be there in the file: nullptr, or the first check it does
// not pass.
[[nodiscard]] const char* FilmHeaderRefusal(const FilmHeader& h, int64_t fileSize) {
    if (h.width < 1 || h.width > kMaxDibDimension || h.height < 1 || h.height > kMaxDibDimension) {
        return "the picture size is out of range";
    }
    if (h.timeBase <= 0) return "the time base is not positive";
    if (h.sampleCount < 1) return "the sample table is empty";
    if (kFilmHeaderBytes + int64_t{h.sampleCount} * kEntryBytes > fileSize) {
        return "the sample table runs past the end of the file";
    }
    if (h.dataStart < 0) return "the chunks start before the file";
    if (h.dataStart > fileSize) return "the chunks start past the end of the file";
    return nullptr;
}

[[nodiscard]] bool SoundFormatIsPlayable(int32_t channels, int32_t bits) {
    return (channels == 1 || channels == 2) && (bits == 8 || bits == 16);
}

// A picture entry's time stamp: the low 24 bits of info 1.
[[nodiscard]] int64_t TimeStamp(const SampleEntry& entry) {
    return entry.info1 & 0xFFFFFF;
}

}  // namespace

bool FilmReader::ReadHeader(MovieFormat& f) {
    f.comment[0] = '\0';
    return OpenFilm(f);
}

bool FilmReader::OpenFilm(MovieFormat& f) {
    PictureGeometry& g = f.geometry;
    uint8_t header[kFilmHeaderBytes] = {};
    (void)m_file.Seek(0);
    if (m_file.Read(header, kFilmHeaderBytes) != kFilmHeaderBytes) {
        return Refuse("the header runs past the end of the file");
    }
    if (std::memcmp(header + 24, "cvid", 4) != 0) return Refuse("the pictures are not Cinepak");
    const FilmHeader h = ParseFilmHeader(header);
    if (const char* refusal = FilmHeaderRefusal(h, m_file.Size())) return Refuse(refusal);

    g.m_widen = 0;
    m_dataStart = h.dataStart;
    g.m_width = g.m_displayWidth = h.width;
    g.m_height = g.m_displayHeight = h.height;
    m_sampleCount = h.sampleCount;
    m_timeBase = h.timeBase;
    f.sound.rate = h.rate;
    f.sound.channels = h.channels;
    f.sound.bits = h.bits;
    if (!SoundFormatIsPlayable(f.sound.channels, f.sound.bits)) f.sound.rate = 0;
    if (!FitGeometry(f)) return Refuse("the picture is too large to show");

    if (!AllocateOrReport(m_codecInput, kCodecInputBytes)) return false;
    m_codecInputHeader = BitmapInfoHeader{};
    m_codecInputHeader.biWidth = g.m_width;
    m_codecInputHeader.biHeight = g.m_height;
    m_codecInputHeader.biBitCount = 24;
    m_codecInputHeader.biCompression = kCinepak;
    std::memcpy(m_codecInput.data(), &m_codecInputHeader, sizeof m_codecInputHeader);

    if (!AllocateOrReport(m_sampleBlock, int64_t{m_sampleCount} * 2)) return false;
    if (!ReadFilmSampleTable(f)) return false;
    // Pictures are read to where the slot starts: the slots are as long as the largest.
    f.ringChunkBytes = m_maxPictureBytes;
    f.roundRingSlotsUp = false;
    return true;
}

bool FilmReader::Prepare() {
    if (!AllocateOrReport(m_audioScratch, m_movie.SrcChunkBytes())) return false;
    if (!OpenFilmDecompressor()) return FailWith(kCodecMessage);
    m_sampleIndex = 0;
    m_filmSoundBacklog = -1;
    m_lastKeyFrame = 0;
    return true;
}

bool FilmReader::OpenFilmDecompressor() {
    BitmapInfo* output = m_screen.m_pBitmapInfo.get();
    if (!output) return false;
    const bool eightBit = m_screen.m_nScreenBits == 8;
    if (eightBit) {
        m_codec = ICGetDisplayFormat(nullptr, &m_codecInputHeader, output, 8, m_movie.m_width,
                                     m_movie.m_height);
    } else {
        m_codec = ICLocate(kIcTypeVideo, kCinepak, &m_codecInputHeader, output, IcMode::Decompress);
    }
    if (!m_codec) return false;
    // A decompressor that cannot start can decode nothing: the movie is as unplayable as
    // without one.
    if (!ICDecompressBegin(m_codec.get(), &m_codecInputHeader, output)) return false;
    return true;
}

// A movie whose end is missing plays what is whole: the chunks lie in the file in table order,
// so the cut loses the entries from the first one whose chunk does not end inside the file,
// and with them the sound of the last pictures, which play silent. A table that points past
// the end and then back inside it is not cut but wrong.
bool FilmReader::ReadFilmSampleTable(MovieFormat& f) {
    auto* raw = reinterpret_cast<uint8_t*>(m_sampleBlock.data());
    const int64_t tableBytes = int64_t{m_sampleCount} * kEntryBytes;
    if (m_file.Read(raw, tableBytes) != tableBytes) {
        return Refuse("the sample table runs past the end of the file");
    }
    FilmTableScan scan;
    if (!ScanFilmSampleTable(raw, f.frameCount, scan)) return false;
    m_sampleCount = scan.whole;
    const int64_t framePeriod = int64_t{m_frameDuration} * 1000 / m_timeBase;
    if (framePeriod < kMinFramePeriodMs) return Refuse("the frame period is shorter than 2 ms");
    const FilmTableSplit split = SplitFilmSamples(scan.durationTotal);
    if (!CheckFilmTable(f.geometry, scan, split)) return false;

    const int64_t slotBytes = film::SlotBytes(scan.longestPicture);
    if (slotBytes > kMaxInt32) return Refuse("a picture is larger than 2 GiB");
    m_maxPictureBytes = static_cast<int32_t>(slotBytes);
    f.sound.chunkBytes = static_cast<int32_t>((scan.longestSound + 3) / 4 * 4);
    f.framePeriodMs = static_cast<int32_t>(framePeriod);
    return true;
}

bool FilmReader::ScanFilmSampleTable(const uint8_t* raw, int32_t& frameCount, FilmTableScan& scan) {
    const int64_t fileSize = m_file.Size();
    frameCount = 0;
    m_audioSampleCount = 0;
    m_frameDuration = kLongestFrameDuration;
    scan.whole = m_sampleCount;
    bool listsPictures = false;
    for (int32_t i = 0; i < m_sampleCount; ++i) {
        const uint8_t* bytes = raw + i * kEntryBytes;
        const int64_t offset = m_dataStart + int64_t{GetBigEndian32(bytes)};
        const auto length = static_cast<int32_t>(GetBigEndian32(bytes + 4));
        const uint32_t info1 = GetBigEndian32(bytes + 8);
        const auto info2 = static_cast<int32_t>(GetBigEndian32(bytes + 12));
        if (length < 0) return Refuse("a sample has a negative length");
        if (offset > kMaxInt32) return Refuse("a sample lies beyond 2 GiB");
        listsPictures |= info1 != kFilmSoundMarker;
        if (offset + length > fileSize) {
            scan.whole = std::min(scan.whole, i);
            continue;
        }
        if (scan.whole < m_sampleCount) {
            return Refuse("a sample past the end of the file comes before one inside it");
        }

        SampleEntry entry{static_cast<int32_t>(offset), length, info1, info2};
        if (entry.IsSound()) {
            ++m_audioSampleCount;
            scan.longestSound = std::max<int64_t>(scan.longestSound, length);
        } else {
            ++frameCount;
            entry.info1 &= 0xFFFFFF;
            scan.longestPicture = std::max<int64_t>(scan.longestPicture, length);
            m_frameDuration = std::min(m_frameDuration, info2);
            scan.durationTotal += info2;
        }
        m_sampleBlock[static_cast<size_t>(i)] = entry;  // over the raw bytes it was read from
    }
    if (!listsPictures) return Refuse("the sample table lists no picture");
    if (frameCount == 0) return Refuse("not one whole frame lies in the file");
    if (m_frameDuration <= 0) return Refuse("a picture's duration is not positive");
    return true;
}

FilmReader::FilmTableSplit FilmReader::SplitFilmSamples(int64_t durationTotal) {
    m_sampleTable = m_sampleBlock.data();
    m_audioSamples = m_sampleTable + m_sampleCount;
    m_videoSamples = m_audioSamples + m_audioSampleCount;
    FilmTableSplit split;
    int32_t sounds = 0;
    int32_t pictures = 0;
    // Playback from a picture starts the clock at its time stamp and counts on by the durations
    // of the pictures that follow: the latest time it must reach is the largest of those ends
    // (the whole time, unless the time stamps disagree with the durations).
    int64_t durationsBefore = 0;
    for (int32_t i = 0; i < m_sampleCount; ++i) {
        const SampleEntry& entry = m_sampleTable[i];
        if (entry.IsSound()) {
            m_audioSamples[sounds++] = entry;
            continue;
        }
        split.latestEnd =
            std::max(split.latestEnd, TimeStamp(entry) + durationTotal - durationsBefore);
        durationsBefore += entry.info2;
        if (pictures == 0) m_firstPictureEntry = i;
        m_videoSamples[pictures] = entry;
        m_videoSamples[pictures++].info2 = -1;
        split.lastPicture = &entry;
    }
    return split;
}

bool FilmReader::CheckFilmTable(const PictureGeometry& g, const FilmTableScan& scan,
                                const FilmTableSplit& split) {
    if (!FitsTheClock(static_cast<double>(split.latestEnd) * 1000 / m_timeBase)) {
        return Refuse(kTooLongForTheClock);
    }
    // In time-base units, which a fine time base makes many more than milliseconds.
    const int64_t totalDuration = TimeStamp(*split.lastPicture) + split.lastPicture->info2;
    if (totalDuration > kMaxInt32) return Refuse("the time is too long for its time base");
    m_totalDuration = static_cast<int32_t>(totalDuration);

    // A key frame spends at least a byte on every 4 x 4 block of the picture. A header whose
    // picture no sample of the table could code is wrong, and sizing frame slots and the
    // decompressor's output for it would take memory the file never backs (a kilobyte can
    // claim 4096 x 4096 pictures).
    const int64_t blocks = (int64_t{g.m_width} + 3) / 4 * ((int64_t{g.m_height} + 3) / 4);
    if (scan.longestPicture < blocks) {
        return Refuse("a picture is larger than every sample could code");
    }
    return true;
}

bool FilmReader::IsFilmKeyFrame(const uint8_t* chunk, int64_t bytes) {
    if (!chunk || bytes < film::kKeyFrameTestBytes) return false;
    // The frame header (10 bytes) and two more come first; the first strip's header starts at
    // byte 12 with its type, and its first chunk's identifier is at byte 24. An intra strip
    // (0x1000) that opens with a whole codebook (0x2000) needs nothing from before; an inter
    // strip (0x1100) may open with one too.
    return chunk[12] == 0x10 && chunk[13] == 0x00 && chunk[24] == 0x20 && chunk[25] == 0x00;
}

void FilmReader::FixFilmFrameHeader(uint8_t* chunk, int64_t bytes) {
    constexpr int64_t kFrameHeaderBytes = 10;
    if (!chunk || bytes < kFrameHeaderBytes + film::kFrameOffset) return;
    const uint32_t v = GetBigEndian32(chunk) + 8;
    chunk[0] = static_cast<uint8_t>(v >> 24);
    chunk[1] = static_cast<uint8_t>(v >> 16);
    chunk[2] = static_cast<uint8_t>(v >> 8);
    chunk[3] = static_cast<uint8_t>(v);
    std::memmove(chunk + film::kFrameOffset, chunk, kFrameHeaderBytes);
}

int32_t FilmReader::DueTime(int32_t) const {
    // Pictures last as long as their entries say: the next one is due when the ones decoded so
    // far have run their durations.
    return static_cast<int32_t>(m_filmNextTime * 1000 / m_timeBase);
}

PlacedReading FilmReader::PlaceReadingAt(int32_t frame, bool primeSound) {
    m_filmNextTime = TimeStamp(m_videoSamples[frame]);
    const auto clockMs = static_cast<int32_t>(m_filmNextTime * 1000 / m_timeBase);
    return PlacedReading{clockMs, PositionFilmAt(frame, primeSound)};
}

void FilmReader::RewindToFirstChunk() {
    (void)m_file.Seek(m_dataStart);
}

double FilmReader::FramesPerSecond() const {
    if (m_totalDuration == 0) return 0.0;
    return static_cast<double>(Product32(m_timeBase, m_movie.FrameCount())) / m_totalDuration;
}

MovieDuration FilmReader::Duration() const {
    if (m_timeBase == 0) return MovieDuration{};
    const int s = m_totalDuration / m_timeBase;
    const int minutes = s / 60;
    return MovieDuration{minutes, static_cast<double>(m_totalDuration) / m_timeBase - minutes * 60};
}

}  // namespace pelmora
