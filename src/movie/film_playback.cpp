// FILM during playback: the per-tick reader, the sound between frames, the placing of the
// reading (and of the sound) at a start frame, and the decoding of pictures, in playback and for
// a frame shown on its own.
//
// Every chunk is read at the offset its table entry gives, and every length is kept inside the
// buffer it goes to. A wave buffer the device still holds is never written: sound that finds
// none free waits, in table order, and goes out first once buffers come back.

#include <algorithm>
#include <cstring>

#include "audio/sample_convert.h"
#include "movie/film_slot.h"
#include "movie/movie.h"

namespace pelmora {
namespace {

bool FilmTableReady(const Movie& m) {
    return m.m_openStage >= 3 && m.m_sampleTable && m.m_videoSamples && m.m_sampleCount > 0 &&
           m.m_frameCount > 0 && m.m_sampleIndex >= 0 && m.m_sampleIndex < m.m_sampleCount &&
           m.RingSlotBytes() > film::kSlotDurationBytes + film::kDecoderSlack &&
           m.m_chunkRing[0] != nullptr;
}

// The movie has sound in a format the converters take, and the output is open.
bool FilmSoundPlays(const Movie& m) {
    const WaveRing& w = m.m_wave;
    return m.m_srcRate > 0 && (m.m_channels == 1 || m.m_channels == 2) &&
           (m.m_srcBits == 8 || m.m_srcBits == 16) && w.m_waveOpen != 0 && w.m_outRate > 0 &&
           (w.m_outBits == 8 || w.m_outBits == 16) && w.m_waveCapacity > 0;
}

bool NextWaveBufferFree(const Movie& m) {
    const int32_t k = m.m_wave.m_waveIndex;
    return FilmSoundPlays(m) && k >= 0 && k < m.m_ringSize && m.m_wave.IsFree(k);
}

// Frames per channel in `bytes` of the movie's sound.
int64_t SourceFrames(const Movie& m, int64_t bytes) {
    return (bytes / m.m_channels) / (m.m_srcBits / 8);
}

SampleConverter FilmConverter(int32_t outBits, int32_t srcBits) {
    if (outBits == 16) return srcBits == 16 ? ConvertPlanarBe16To16 : nullptr;
    return srcBits == 16 ? ConvertPlanarBe16To8 : ConvertPlanarS8To8;
}

int64_t TimeStamp(const SampleEntry& picture) {
    return picture.info1 & 0xFFFFFF;
}

// The table index of video entry `frame`, or -1 when the table has no such entry.
int32_t VideoEntryIndex(const Movie& m, int32_t frame) {
    int32_t pictures = 0;
    for (int32_t i = 0; i < m.m_sampleCount; ++i) {
        if (!m.m_sampleTable[i].IsSound() && pictures++ == frame) return i;
    }
    return -1;
}

// Reads `length` bytes at `offset` into `to`, which has room for `room`, and clears what the
// decoder may read past them. Returns the bytes placed.
int64_t ReadPicture(Movie& m, const SampleEntry& entry, uint8_t* to, int64_t room) {
    const int64_t bytes = std::clamp<int64_t>(entry.length, 0, room - film::kDecoderSlack);
    (void)m.m_file.Seek(entry.offset);  // table offsets are checked at open: never negative
    m.m_file.Read(to, bytes);
    std::memset(to + bytes, 0, static_cast<size_t>(std::min(film::kDecoderSlack, room - bytes)));
    return bytes;
}

}  // namespace

bool Movie::FillFilmWaveBuffer(int64_t soundBytes, int64_t sourceFrames) {
    uint8_t* wave = WaveBufferToFill();
    const SampleConverter convert = FilmConverter(m_wave.m_outBits, m_srcBits);
    if (!wave || !convert || !FilmSoundPlays(*this)) return false;
    const int64_t outFrameBytes = int64_t{m_wave.m_outBits / 8} * m_channels;
    const int64_t frames = std::min<int64_t>(sourceFrames * m_wave.m_outRate / m_srcRate,
                                             m_wave.m_waveCapacity / outFrameBytes);
    const int64_t bytes =
        std::min<int64_t>(soundBytes, static_cast<int64_t>(m_audioScratch.size()));
    convert(Rates(), m_audioScratch.data(), bytes, wave, m_wave.m_waveCapacity,
            static_cast<int32_t>(frames));
    m_wave.m_waveLength[m_wave.m_waveIndex] = static_cast<int32_t>(outFrameBytes * frames);
    AdvanceWaveIndex();
    return true;
}

bool Movie::ConvertFilmSound(const SampleEntry& entry) {
    if (!NextWaveBufferFree(*this)) return false;
    const int64_t bytes =
        std::clamp<int64_t>(entry.length, 0, static_cast<int64_t>(m_audioScratch.size()));
    (void)m_file.Seek(entry.offset);  // table offsets are checked at open: never negative
    m_file.Read(m_audioScratch.data(), bytes);
    return FillFilmWaveBuffer(bytes, SourceFrames(*this, bytes));
}

void Movie::AdvanceFilmSample() {
    if (++m_sampleIndex >= m_sampleCount) {
        m_sampleIndex = 0;
        (void)m_file.Seek(m_dataStart);  // checked at open: never negative
    }
    // Sound a whole table behind would never be heard in step: it is dropped.
    if (m_sampleIndex == m_filmSoundBacklog) m_filmSoundBacklog = -1;
}

int Movie::FeedFilmBacklog(int mostBuffers) {
    int filled = 0;
    while (m_filmSoundBacklog >= 0 && filled < mostBuffers) {
        const SampleEntry& entry = m_sampleTable[m_filmSoundBacklog];
        if (entry.IsSound()) {
            if (!NextWaveBufferFree(*this)) break;
            if (ConvertFilmSound(entry)) ++filled;
        }
        if (++m_filmSoundBacklog >= m_sampleCount) m_filmSoundBacklog = 0;
        if (m_filmSoundBacklog == m_sampleIndex) m_filmSoundBacklog = -1;
    }
    return filled;
}

int Movie::ReadFilmChunks() {
    if (!FilmTableReady(*this) || !CanReadChunk()) return 0;
    int filled = FeedFilmBacklog(m_ringSize);
    const bool plays = FilmSoundPlays(*this);
    for (int32_t walked = 0; walked < m_sampleCount && m_sampleTable[m_sampleIndex].IsSound();
         ++walked) {
        if (plays && m_filmSoundBacklog < 0) {
            if (NextWaveBufferFree(*this)) {
                if (ConvertFilmSound(m_sampleTable[m_sampleIndex])) ++filled;
            } else {
                m_filmSoundBacklog = m_sampleIndex;
            }
        }
        AdvanceFilmSample();
    }

    uint8_t* slot = m_chunkRing[m_readSlot];
    const SampleEntry& picture = m_sampleTable[m_sampleIndex];
    std::memcpy(slot, &picture.info2, film::kSlotDurationBytes);
    uint8_t* chunk = slot + film::kSlotDurationBytes;
    const int64_t bytes =
        ReadPicture(*this, picture, chunk, m_ringSlotBytes - film::kSlotDurationBytes);

    int32_t& keyFrameField = m_videoSamples[m_readFrame].info2;
    // A key frame learned in another run of the movie says nothing about this one.
    if (m_lastKeyFrame > m_readFrame) m_lastKeyFrame = -1;
    if (IsFilmKeyFrame(chunk, bytes)) {
        m_lastKeyFrame = m_readFrame;
    } else if (m_lastKeyFrame < 0 && keyFrameField >= 0 && keyFrameField <= m_readFrame) {
        m_lastKeyFrame = keyFrameField;
    }
    if (m_lastKeyFrame >= 0) keyFrameField = m_lastKeyFrame;
    FixFilmFrameHeader(chunk, bytes);
    AdvanceFilmSample();
    return filled;
}

int Movie::FeedFilmAudio() {
    if (!FilmTableReady(*this) || !FilmSoundPlays(*this)) return -1;
    const int32_t k = m_wave.m_waveIndex;
    if (m_filmSoundBacklog >= 0) return FeedFilmBacklog(1) == 1 ? k : -1;

    const SampleEntry& entry = m_sampleTable[m_sampleIndex];
    if (!entry.IsSound() || !NextWaveBufferFree(*this)) return -1;
    // Once the whole movie has been read, the sound before its first picture belongs to the
    // next run.
    if (m_readFrame == 0 && m_sampleIndex < m_firstPictureEntry) return -1;
    const bool filled = ConvertFilmSound(entry);
    AdvanceFilmSample();
    return filled ? k : -1;
}

int Movie::PositionFilmAt(int32_t frame, bool primeSound) {
    if (!FilmTableReady(*this) || frame < 0 || frame >= m_frameCount) return 0;
    m_filmSoundBacklog = -1;
    const int32_t videoEntry = VideoEntryIndex(*this, frame);
    if (videoEntry < 0) return 0;
    const int32_t keyFrame = m_videoSamples[frame].info2;
    m_lastKeyFrame = keyFrame >= 0 && keyFrame <= frame ? keyFrame : -1;
    int filled = 0;
    if (primeSound && FilmSoundPlays(*this)) filled = PrimeFilmSound(frame, videoEntry);
    m_sampleIndex = videoEntry;
    (void)m_file.Seek(m_sampleTable[m_sampleIndex].offset);  // checked at open: never negative
    return filled;
}

int Movie::PrimeFilmSound(int32_t frame, int32_t videoEntry) {
    // The chunk whose sound runs past the start time t: the first after which more than t × rate
    // / time base frames have gone by. Kept in whole numbers, so that a start that falls on a
    // frame boundary starts on exactly that frame.
    const int64_t scaledStart = TimeStamp(m_videoSamples[frame]) * m_srcRate;
    const int64_t framesBefore = scaledStart / m_timeBase;
    const int64_t startFrame = (scaledStart + m_timeBase - 1) / m_timeBase;
    int64_t framesSoFar = 0;
    int32_t straddling = -1;
    // Sound stored after the picture is left to the readers, in table order.
    for (int32_t i = 0; i < videoEntry; ++i) {
        const SampleEntry& entry = m_sampleTable[i];
        if (!entry.IsSound()) continue;
        framesSoFar += SourceFrames(*this, entry.length);
        if (framesSoFar > framesBefore) {
            straddling = i;
            break;
        }
    }
    if (straddling < 0) return 0;

    // One buffer always stays free for the first read, which brings the picture.
    const int mostBuffers = m_ringSize - 1;
    int filled = 0;
    const SampleEntry& chunk = m_sampleTable[straddling];
    const int64_t sampleBytes = m_srcBits / 8;
    const int64_t tailFrames = framesSoFar - startFrame;
    if (tailFrames > 0 && NextWaveBufferFree(*this)) {
        const int64_t b = tailFrames * sampleBytes;
        const int64_t skip = (SourceFrames(*this, chunk.length) - tailFrames) * sampleBytes;
        const int64_t half = chunk.length / m_channels;
        for (int32_t c = 0; c < m_channels; ++c) {
            // Inside the chunk: the skipped frames are fewer than the chunk holds.
            (void)m_file.Seek(chunk.offset + c * half + skip);
            m_file.Read(m_audioScratch.data() + c * b, b);
        }
        if (FillFilmWaveBuffer(b * m_channels, tailFrames)) ++filled;
    }
    for (int32_t i = straddling + 1; i < videoEntry; ++i) {
        const SampleEntry& entry = m_sampleTable[i];
        if (!entry.IsSound() || m_filmSoundBacklog >= 0) continue;
        if (filled < mostBuffers && NextWaveBufferFree(*this)) {
            if (ConvertFilmSound(entry)) ++filled;
        } else {
            m_filmSoundBacklog = i;
        }
    }
    return filled;
}

void Movie::DecompressFilmFrame(int slot) {
    BitmapInfo* output = m_screen.m_pBitmapInfo.get();
    constexpr int64_t kFrameStart = film::kSlotDurationBytes + film::kFrameOffset;
    if (!m_codec || !output || slot < 0 || slot >= m_ringSize || !m_chunkRing[slot] ||
        !m_pFrameSlot[0] || m_ringSlotBytes <= kFrameStart) {
        return;
    }
    const uint8_t* frame = m_chunkRing[slot] + kFrameStart;
    const int64_t bytes = film::FrameBytes(frame, m_ringSlotBytes - kFrameStart);
    // A frame the decoder refuses leaves the slot as it was: the last good picture stays.
    (void)ICDecompress(m_codec.get(), 0, &m_codecInputHeader, frame, static_cast<size_t>(bytes),
                       output, m_pFrameSlot[0]);
}

void Movie::ShowFilmFrameAt(int32_t& frame) {
    BitmapInfo* output = m_screen.m_pBitmapInfo.get();
    if (!FilmTableReady(*this) || !m_codec || !output || !m_pFrameSlot[0]) return;
    frame = std::clamp(frame, 0, m_frameCount - 1);
    auto knownKeyFrame = [this](int32_t f) {
        const int32_t key = m_videoSamples[f].info2;
        return key >= 0 && key <= f ? key : -1;
    };

    uint8_t* slot = m_chunkRing[0];
    const int32_t requested = frame;
    int32_t key = knownKeyFrame(requested);
    if (key < 0) {
        key = requested;
        for (;;) {
            const SampleEntry& entry = m_videoSamples[key];
            (void)m_file.Seek(entry.offset);  // checked at open: never negative
            const int64_t got =
                m_file.Read(slot, std::clamp<int64_t>(entry.length, 0, film::kKeyFrameTestBytes));
            if (IsFilmKeyFrame(slot, got)) break;
            // With no key frame before it, the first frame is as near as a picture gets.
            if (key == 0) break;
            --key;
            if (knownKeyFrame(key) >= 0) {
                key = knownKeyFrame(key);
                break;
            }
        }
        for (int32_t f = key; f <= requested; ++f) m_videoSamples[f].info2 = key;
    }
    frame = key;

    const int64_t bytes = ReadPicture(*this, m_videoSamples[key], slot, m_ringSlotBytes);
    FixFilmFrameHeader(slot, bytes);
    const uint8_t* decodable = slot + film::kFrameOffset;
    const int64_t frameBytes = film::FrameBytes(decodable, m_ringSlotBytes - film::kFrameOffset);
    // What the decoder holds belongs to another place in the movie.
    ICDecompressFlush(m_codec.get());
    // A key frame the decoder refuses leaves the picture shown before.
    (void)ICDecompress(m_codec.get(), 0, &m_codecInputHeader, decodable,
                       static_cast<size_t>(frameBytes), output, m_pFrameSlot[0]);
}

}  // namespace pelmora
