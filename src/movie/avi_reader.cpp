// AVI: the streams and their formats, the ring, and the reading of pictures and sound.

#include "movie/avi_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/sample_convert.h"
#include "base/byte_order.h"
#include "movie/movie_time.h"

namespace pelmora {
namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
// A shorter frame period halves to a timer period of 0 ms, which never advances the clock.
constexpr double kMinFramePeriodMs = 2;
// A sample is read to the place in its ring slot that has the same position within a 64-byte
// line as its data in the file: the kernel copies from the page cache with string moves, which
// on the processors measured run up to 20 times slower when the destination lies a few bytes
// past the source's position in a page (a 215 KB picture: 11 µs, or 150 to 210 µs). Each slot
// has room for the sample and the largest such shift.
constexpr int64_t kReadLine = kAviReadLine;
constexpr int64_t kReadPlacementSlack = kReadLine - 1;
// Raw pictures are read into the ring ahead of time only while the whole ring stays well
// inside the processor's last cache: a ring of 15 large pictures (41 MB at 1280 x 720) is
// evicted before a picture's turn comes, so each one would be copied out of the page cache
// into memory and read back from memory again. Larger ones are read when they are shown, into
// one buffer that stays in the cache, with the same place in a line as above.
constexpr int64_t kRawRingBytesLimit = int64_t{8} << 20;

// One sound read need not take a whole chunk: a chunk larger than this is read in parts, so a
// file that keeps all its sound in one chunk does not make every wave buffer that large.
constexpr int64_t kMaxSoundReadBytes = int64_t{1} << 20;

BitmapInfoHeader ParseBitmapInfoHeader(const uint8_t* bytes) {
    BitmapInfoHeader h;
    h.biSize = GetLittleEndian32(bytes);
    h.biWidth = static_cast<int32_t>(GetLittleEndian32(bytes + 4));
    h.biHeight = static_cast<int32_t>(GetLittleEndian32(bytes + 8));
    h.biPlanes = GetLittleEndian16(bytes + 12);
    h.biBitCount = GetLittleEndian16(bytes + 14);
    h.biCompression = GetLittleEndian32(bytes + 16);
    h.biSizeImage = GetLittleEndian32(bytes + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(GetLittleEndian32(bytes + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(GetLittleEndian32(bytes + 28));
    h.biClrUsed = GetLittleEndian32(bytes + 32);
    h.biClrImportant = GetLittleEndian32(bytes + 36);
    return h;
}

// Frames must come at a pace a timer can keep, in numbers the clock arithmetic holds.
[[nodiscard]] bool AviTimingFits(const AviStreamInfo& info) {
    if (info.dwScale == 0 || info.dwRate == 0) return false;
    if (info.dwScale > kMaxInt32 || info.dwRate > kMaxInt32) return false;
    const double framePeriod = double{1000} * info.dwScale / info.dwRate;
    return framePeriod >= kMinFramePeriodMs && FitsTheClock(framePeriod);
}

// Whether one raw picture of `width` x `height` pixels of `bits` (rows padded to 4 bytes) takes
// more than `bytes`. Sizes and pixel widths out of range are left to the format's own checks.
[[nodiscard]] bool RawPictureBytesExceed(int64_t width, int64_t height, int64_t bits,
                                         int64_t bytes) {
    if (width <= 0 || height <= 0 || bits <= 0) return false;
    const int64_t stride = (width * bits + 31) / 32 * 4;
    // stride * height > bytes, without the product.
    return stride > bytes / height;
}

[[nodiscard]] bool PictureSizeFits(int64_t width, int64_t height) {
    return width >= 1 && width <= kMaxDibDimension && height >= 1 && height <= kMaxDibDimension;
}

}  // namespace

bool AviReader::ReadHeader(MovieFormat& f) {
    f.comment[0] = '\0';
    return OpenAvi(f);
}

bool AviReader::OpenAvi(MovieFormat& f) {
    f.geometry.m_widen = 0;
    // Other RIFF files (sound, pictures) start the same way.
    char form[4] = {};
    if (!m_file.Seek(8) || m_file.Read(form, sizeof form) != sizeof form ||
        std::memcmp(form, "AVI ", sizeof form) != 0) {
        return Unplayable("not a movie");
    }
    if (!OpenAviStreams(f.sound)) return false;
    AviVideoLayout layout;
    if (!CheckAviVideo(layout)) return false;
    ApplyAviVideo(f, layout);
    if (!PrepareAviPictures(f, layout)) return false;
    DescribeAviRing(f, layout.slotBytes);
    return true;
}

bool AviReader::OpenAviStreams(MovieSoundFormat& sound) {
    m_aviFile = AviFile::Open(m_file.GetFilePath());
    if (!m_aviFile) return Refuse("its headers are not understood");

    AviStatus status = AviStatus::NoData;
    m_videoStream = m_aviFile->GetStream(kAviTypeVideo, 0, &status);
    if (!m_videoStream) {
        return status == AviStatus::Memory ? Unplayable("out of memory")
                                           : Refuse("it has no video stream");
    }
    m_audioStream = m_aviFile->GetStream(kAviTypeAudio, 0, &status);
    if (!m_audioStream && status == AviStatus::Memory) return Unplayable("out of memory");
    sound.rate = 0;
    m_audioPos = 0;
    m_audioEnd = 0;
    if (m_audioStream) ReadAviSoundFormat(sound);
    return true;
}

bool AviReader::CheckAviVideo(AviVideoLayout& layout) {
    const AviStreamInfo& video = m_videoStream->Info();
    const std::vector<uint8_t>& format = m_videoStream->Format();
    if (format.size() < sizeof(BitmapInfoHeader)) {
        return Refuse("the video format is shorter than a bitmap header");
    }
    if (!AviTimingFits(video)) return Refuse("the frame rate is not one a timer can keep");
    layout.header = ParseBitmapInfoHeader(format.data());
    layout.frames = m_videoStream->Length();
    if (layout.frames < 1) return Refuse("not one whole frame lies in the file");
    if (layout.frames > kMaxInt32) return Refuse("it has more than 2^31 frames");
    const double lengthMs =
        double{1000} * static_cast<double>(layout.frames) * video.dwScale / video.dwRate;
    if (!FitsTheClock(lengthMs)) return Refuse(kTooLongForTheClock);
    layout.largestSample = LargestAviSample();
    layout.slotBytes = AviRingSlotBytes(layout.largestSample);
    if (layout.slotBytes < 0) return Unplayable("a picture is too large to hold");

    // Some writers leave the frame rectangle empty; the format still knows the picture's size.
    layout.width = video.rcFrame.right;
    layout.height = video.rcFrame.bottom;
    if (layout.width <= 0 || layout.height <= 0) {
        layout.width = layout.header.biWidth;
        layout.height = std::abs(int64_t{layout.header.biHeight});
    }
    if (!PictureSizeFits(layout.width, layout.height)) {
        return Refuse("the picture size is out of range");
    }
    return true;
}

void AviReader::ApplyAviVideo(MovieFormat& f, const AviVideoLayout& layout) {
    PictureGeometry& g = f.geometry;
    const AviStreamInfo& video = m_videoStream->Info();
    m_maxPictureBytes = static_cast<int32_t>(layout.slotBytes);
    f.frameCount = static_cast<int32_t>(layout.frames);
    g.m_width = static_cast<int32_t>(layout.width);
    g.m_height = static_cast<int32_t>(layout.height);
    g.m_displayWidth = g.m_width;
    g.m_displayHeight = g.m_height;
    m_timeBase = static_cast<int32_t>(video.dwRate);
    m_frameDuration = static_cast<int32_t>(video.dwScale);
    f.framePeriodMs = TimeBaseToMs(1, m_frameDuration, m_timeBase);
}

bool AviReader::PrepareAviPictures(MovieFormat& f, const AviVideoLayout& layout) {
    const PictureGeometry& g = f.geometry;
    const BitmapInfoHeader& header = layout.header;
    const std::vector<uint8_t>& format = m_videoStream->Format();
    if (!AllocateOrReport(m_codecInput, static_cast<int64_t>(format.size()))) return false;
    std::memcpy(m_codecInput.data(), format.data(), format.size());
    m_codecInputHeader = header;

    // Writers disagree on how raw pictures are marked: some name the "DIB " handler, others
    // (ffmpeg) leave the handler 0 and say it in the format alone.
    m_aviUncompressed = m_videoStream->Info().fccHandler == AviFourCC("DIB ") ||
                        header.biCompression == kBiRgb || header.biCompression == kBiBitfields;
    if (!m_screen.m_pBitmapInfo) return Unplayable("the screen format is unknown");
    // A raw picture takes its whole size in every sample, so a frame or format larger than
    // every sample the index holds lies: believing it would size the frame slots from a few
    // bytes of header.
    if (m_aviUncompressed &&
        (RawPictureBytesExceed(g.m_width, g.m_height, header.biBitCount, layout.largestSample) ||
         RawPictureBytesExceed(header.biWidth, std::abs(int64_t{header.biHeight}),
                               header.biBitCount, layout.largestSample))) {
        return Refuse("a picture is larger than every sample in the index");
    }
    if (m_aviUncompressed && !PrepareAviUncompressed(f)) {
        return Unplayable("its picture format cannot be shown");
    }
    if (!m_aviUncompressed && !ChooseAviDecompressor(f)) {
        return Unplayable("no decompressor for its pictures");
    }
    return true;
}

void AviReader::DescribeAviRing(MovieFormat& f, int64_t slotBytes) {
    // Pictures read when shown leave the ring only the frame numbers to read (its slots keep
    // their count, and with them the sound's read-ahead).
    const int64_t pictureBytes = slotBytes + kReadPlacementSlack;
    m_aviReadAtDecode =
        m_aviUncompressed && int64_t{kRingSlots} * pictureBytes > kRawRingBytesLimit;
    // Reads place themselves within their slot: its size is exactly what they need.
    f.ringChunkBytes = m_aviReadAtDecode ? kReadLine : pictureBytes;
    f.roundRingSlotsUp = false;
}

bool AviReader::Prepare() {
    const int64_t pictureBytes = int64_t{m_maxPictureBytes} + kReadPlacementSlack;
    if (m_aviReadAtDecode && !AllocateOrReport(m_aviPicture, pictureBytes)) return false;
    return AllocateOrReport(m_audioScratch, m_movie.SrcChunkBytes());
}

void AviReader::ReadAviSoundFormat(MovieSoundFormat& sound) {
    const AviStreamInfo& info = m_audioStream->Info();
    sound.chunkBytes =
        static_cast<int32_t>(std::min<int64_t>(info.dwSuggestedBufferSize, kMaxSoundReadBytes));

    const std::vector<uint8_t>& format = m_audioStream->Format();
    constexpr size_t kPcmFormatBytes = 16;  // tag, channels, rate, bytes a second, align, bits
    if (format.size() < kPcmFormatBytes || GetLittleEndian16(format.data()) != 1) return;
    const int32_t channels = GetLittleEndian16(format.data() + 2);
    const uint32_t rate = GetLittleEndian32(format.data() + 4);
    const int32_t blockAlign = GetLittleEndian16(format.data() + 12);
    const int32_t bits = GetLittleEndian16(format.data() + 14);
    // Only what the converters take plays; the rest of the movie plays silent.
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return;
    if (rate == 0 || rate > kMaxInt32 || blockAlign != bits / 8 * channels) return;
    if (info.dwScale == 0) return;

    sound.rate = static_cast<int32_t>(rate);
    sound.bits = bits;
    sound.channels = channels;
    m_audioPos = 0;
    // Where reading stops. A stream whose scale is 1 (as ffmpeg writes it) puts this beyond the
    // stream's end; reads there fail, and the sound simply ends.
    const uint64_t bytesPerScale = static_cast<uint64_t>(bits / 8 * channels) / info.dwScale;
    m_audioEnd = static_cast<int64_t>(bytesPerScale * static_cast<uint64_t>(info.dwLength));
}

int64_t AviReader::LargestAviSample() const {
    int64_t largest = 0;
    for (int64_t frame = 0; frame < m_videoStream->Length(); ++frame) {
        int64_t bytes = 0;
        // Without a buffer it only sizes the sample, and succeeds for every frame of the stream.
        (void)m_videoStream->Read(frame, 1, nullptr, 0, &bytes, nullptr);
        largest = std::max(largest, bytes);
    }
    return largest;
}

int64_t AviReader::AviRingSlotBytes(int64_t largest) const {
    // The header's suggestion is honoured while the ring stays within what can be allocated;
    // every sample fits a slot of the largest one.
    const int64_t limit = kMaxBlockBytes / kRingSlots - kReadPlacementSlack;
    const int64_t suggested =
        std::max<int64_t>(largest, m_videoStream->Info().dwSuggestedBufferSize);
    if (suggested <= limit) return suggested;
    return largest <= limit ? largest : -1;
}

int64_t AviReader::ReadSampleTo(int64_t frame, uint8_t* start, int64_t capacity,
                                int64_t& place) const {
    const int64_t at = m_videoStream->SampleFileOffset(frame);
    // Without a buffer (a failed open) nothing is read to: the place stays at its start.
    place = PlaceInReadLine(at, start);
    int64_t bytes = 0;
    const int64_t room = capacity - place;
    const bool read = m_videoStream->Read(frame, 1, start + place, room, &bytes, nullptr);
    return read ? std::clamp<int64_t>(bytes, 0, room) : 0;
}

void AviReader::ReadAviSample(int64_t frame, int slot) {
    if (m_aviReadAtDecode) {
        m_aviSlotFrame[slot] = frame;
        return;
    }
    // A sample that could not be read is not decoded: decoding the slot's old bytes again
    // would apply an earlier frame's changes a second time.
    m_aviSlotBytes[slot] = ReadSampleTo(frame, m_movie.ChunkRing()[slot], m_movie.RingSlotBytes(),
                                        m_aviSlotPlace[slot]);
}

int AviReader::ReadAviVideo() {
    const Movie& m = m_movie;
    if (!CanReadChunk() || !m_videoStream) return 0;
    ReadAviSample(m.ReadFrame(), m.ReadSlot());
    return m_aviReadAtDecode || m_aviSlotBytes[m.ReadSlot()] > 0 ? 1 : 0;
}

int AviReader::ReadAviAudio() {
    const Movie& m = m_movie;
    const int32_t srcRate = m.SrcRate();
    const int32_t srcBits = m.SrcBits();
    uint8_t* wave = m_sound.NextBuffer();
    if (!wave || !m_audioStream || srcRate <= 0) return 0;
    if (static_cast<uint64_t>(m_audioPos) >= static_cast<uint64_t>(m_audioEnd)) return 0;
    const int32_t outRate = m_sound.OutRate();
    const int32_t outBits = m_sound.OutBits();
    const int64_t capacity = std::max(0, m_sound.Capacity());
    int64_t bytes = 0;
    int32_t samples = 0;

    if (srcRate == outRate && srcBits == outBits) {
        const int64_t room = std::min<int64_t>(m.SrcChunkBytes(), capacity);
        if (!m_audioStream->Read(m_audioPos, kAviReadConvenient, wave, room, &bytes, &samples)) {
            return 0;
        }
        m_sound.CommitInPlace(static_cast<int32_t>(std::min(bytes, room)));
    } else {
        const int64_t outFrameBytes = int64_t{m.Channels()} * (outBits / 8);
        if (outRate <= 0 || outFrameBytes <= 0) return 0;
        // No more sound is read than its conversion can leave in the buffer, so none is lost.
        const int64_t outFramesFit = capacity / outFrameBytes;
        const int64_t srcFramesFit = outFramesFit * srcRate / outRate;
        const int64_t srcFrameBytes = int64_t{m.Channels()} * (srcBits / 8);
        const int64_t room = std::min<int64_t>(static_cast<int64_t>(m_audioScratch.size()),
                                               srcFramesFit * srcFrameBytes);
        if (!m_audioStream->Read(m_audioPos, kAviReadConvenient, m_audioScratch.data(), room,
                                 &bytes, &samples)) {
            return 0;
        }
        const int64_t frames =
            std::min<int64_t>(int64_t{samples} * outRate / srcRate, outFramesFit);
        const SampleConverter convert = outBits == 16   ? ConvertLe16To16
                                        : srcBits == 16 ? ConvertLe16To8
                                                        : ConvertU8To8;
        convert(m.Rates(), m_audioScratch.data(), std::min(bytes, room), wave, capacity,
                static_cast<int32_t>(frames));
        m_sound.CommitInPlace(static_cast<int32_t>(outFrameBytes * frames));
    }
    m_audioPos += samples;
    return 1;
}

int64_t AviReader::SoundReadMs() const {
    return m_audioStream ? m_audioStream->SampleToTime(m_audioPos) : 0;
}

int32_t AviReader::PositionAviAt(int32_t frame) {
    if (!m_videoStream) return 0;
    const int64_t ms = m_videoStream->SampleToTime(std::max(frame, 0));
    const auto clockMs = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, kMaxInt32));
    if (m_audioStream) m_audioPos = std::max<int64_t>(m_audioStream->TimeToSample(clockMs), 0);
    return clockMs;
}

int32_t AviReader::DueTime(int32_t frame) const {
    // The frame after the last one is the end of the movie.
    return TimeBaseToMs(frame == 0 ? m_movie.FrameCount() : frame, m_frameDuration, m_timeBase);
}

double AviReader::FramesPerSecond() const {
    return TimeBaseFramesPerSecond(m_frameDuration, m_timeBase);
}

MovieDuration AviReader::Duration() const {
    return TimeBaseDuration(m_frameDuration, m_timeBase, m_movie.FrameCount());
}

}  // namespace pelmora
