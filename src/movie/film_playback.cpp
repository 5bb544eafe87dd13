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
#include "movie/film_reader.h"
#include "movie/film_slot.h"

namespace pelmora {
namespace {

SampleConverter FilmConverter(int32_t outBits, int32_t srcBits) {
    if (outBits == 16) return srcBits == 16 ? ConvertPlanarBe16To16 : nullptr;
    return srcBits == 16 ? ConvertPlanarBe16To8 : ConvertPlanarS8To8;
}

[[nodiscard]] int64_t TimeStamp(const SampleEntry& picture) {
    return picture.info1 & 0xFFFFFF;
}

// A FILM ring slot starts with the picture's duration as a native number.
[[nodiscard]] int32_t SlotDuration(const uint8_t* slot) {
    int32_t duration;
    std::memcpy(&duration, slot, sizeof duration);
    return duration;
}

}  // namespace

bool FilmReader::TableReady() const {
    const Movie& m = m_movie;
    return m_sampleTable && m_videoSamples && m_sampleCount > 0 && m.FrameCount() > 0 &&
           m_sampleIndex >= 0 && m_sampleIndex < m_sampleCount &&
           m.RingSlotBytes() > film::kSlotDurationBytes + film::kDecoderSlack &&
           m.ChunkRing()[0] != nullptr;
}

bool FilmReader::SoundPlays() const {
    const Movie& m = m_movie;
    const SoundSink& w = m_sound;
    return m.SrcRate() > 0 && (m.Channels() == 1 || m.Channels() == 2) &&
           (m.SrcBits() == 8 || m.SrcBits() == 16) && w.IsOpen() && w.OutRate() > 0 &&
           (w.OutBits() == 8 || w.OutBits() == 16) && w.Capacity() > 0;
}

bool FilmReader::NextWaveBufferFree() const {
    return SoundPlays() && m_sound.NextIsFree();
}

int64_t FilmReader::SourceFrames(int64_t bytes) const {
    return (bytes / m_movie.Channels()) / (m_movie.SrcBits() / 8);
}

int32_t FilmReader::VideoEntryIndex(int32_t frame) const {
    int32_t pictures = 0;
    for (int32_t i = 0; i < m_sampleCount; ++i) {
        if (!m_sampleTable[i].IsSound() && pictures++ == frame) return i;
    }
    return -1;
}

int64_t FilmReader::ReadPicture(const SampleEntry& entry, uint8_t* to, int64_t room) {
    const int64_t bytes = std::clamp<int64_t>(entry.length, 0, room - film::kDecoderSlack);
    (void)m_file.Seek(entry.offset);
    m_file.Read(to, bytes);
    std::memset(to + bytes, 0, static_cast<size_t>(std::min(film::kDecoderSlack, room - bytes)));
    return bytes;
}

bool FilmReader::FillFilmWaveBuffer(int64_t soundBytes, int64_t sourceFrames) {
    const Movie& m = m_movie;
    uint8_t* wave = m_sound.NextBuffer();
    const SampleConverter convert = FilmConverter(m_sound.OutBits(), m.SrcBits());
    if (!wave || !convert || !SoundPlays()) return false;
    const int64_t outFrameBytes = int64_t{m_sound.OutBits() / 8} * m.Channels();
    const int64_t frames = std::min<int64_t>(sourceFrames * m_sound.OutRate() / m.SrcRate(),
                                             m_sound.Capacity() / outFrameBytes);
    const int64_t bytes =
        std::min<int64_t>(soundBytes, static_cast<int64_t>(m_audioScratch.size()));
    convert(m.Rates(), m_audioScratch.data(), bytes, wave, m_sound.Capacity(),
            static_cast<int32_t>(frames));
    m_sound.Commit(static_cast<int32_t>(outFrameBytes * frames));
    return true;
}

bool FilmReader::ConvertFilmSound(const SampleEntry& entry) {
    if (!NextWaveBufferFree()) return false;
    const int64_t bytes =
        std::clamp<int64_t>(entry.length, 0, static_cast<int64_t>(m_audioScratch.size()));
    (void)m_file.Seek(entry.offset);
    m_file.Read(m_audioScratch.data(), bytes);
    return FillFilmWaveBuffer(bytes, SourceFrames(bytes));
}

void FilmReader::AdvanceFilmSample() {
    if (++m_sampleIndex >= m_sampleCount) {
        m_sampleIndex = 0;
        (void)m_file.Seek(m_dataStart);
    }
    // Sound a whole table behind would never be heard in step: it is dropped.
    if (m_sampleIndex == m_filmSoundBacklog) m_filmSoundBacklog = -1;
}

int FilmReader::FeedFilmBacklog(int mostBuffers) {
    int filled = 0;
    while (m_filmSoundBacklog >= 0 && filled < mostBuffers) {
        const SampleEntry& entry = m_sampleTable[m_filmSoundBacklog];
        if (entry.IsSound()) {
            if (!NextWaveBufferFree()) break;
            if (ConvertFilmSound(entry)) ++filled;
        }
        if (++m_filmSoundBacklog >= m_sampleCount) m_filmSoundBacklog = 0;
        if (m_filmSoundBacklog == m_sampleIndex) m_filmSoundBacklog = -1;
    }
    return filled;
}

int FilmReader::ReadFilmChunks() {
    Movie& m = m_movie;
    if (!TableReady() || !CanReadChunk()) return 0;
    int filled = FeedFilmBacklog(m.RingSize());
    const bool plays = SoundPlays();
    for (int32_t walked = 0; walked < m_sampleCount && m_sampleTable[m_sampleIndex].IsSound();
         ++walked) {
        if (plays && m_filmSoundBacklog < 0) {
            if (NextWaveBufferFree()) {
                if (ConvertFilmSound(m_sampleTable[m_sampleIndex])) ++filled;
            } else {
                m_filmSoundBacklog = m_sampleIndex;
            }
        }
        AdvanceFilmSample();
    }

    const int32_t readFrame = m.ReadFrame();
    uint8_t* slot = m.ChunkRing()[m.ReadSlot()];
    const SampleEntry& picture = m_sampleTable[m_sampleIndex];
    std::memcpy(slot, &picture.info2, film::kSlotDurationBytes);
    uint8_t* chunk = slot + film::kSlotDurationBytes;
    const int64_t bytes = ReadPicture(picture, chunk, m.RingSlotBytes() - film::kSlotDurationBytes);

    int32_t& keyFrameField = m_videoSamples[readFrame].info2;
    // A key frame learned in another run of the movie says nothing about this one.
    if (m_lastKeyFrame > readFrame) m_lastKeyFrame = -1;
    if (IsFilmKeyFrame(chunk, bytes)) {
        m_lastKeyFrame = readFrame;
    } else if (m_lastKeyFrame < 0 && keyFrameField >= 0 && keyFrameField <= readFrame) {
        m_lastKeyFrame = keyFrameField;
    }
    if (m_lastKeyFrame >= 0) keyFrameField = m_lastKeyFrame;
    FixFilmFrameHeader(chunk, bytes);
    AdvanceFilmSample();
    return filled;
}

int FilmReader::FeedFilmAudio() {
    if (!TableReady() || !SoundPlays()) return -1;
    const int32_t k = m_sound.NextIndex();
    if (m_filmSoundBacklog >= 0) return FeedFilmBacklog(1) == 1 ? k : -1;

    const SampleEntry& entry = m_sampleTable[m_sampleIndex];
    if (!entry.IsSound() || !NextWaveBufferFree()) return -1;
    // Once the whole movie has been read, the sound before its first picture belongs to the
    // next run.
    if (m_movie.ReadFrame() == 0 && m_sampleIndex < m_firstPictureEntry) return -1;
    const bool filled = ConvertFilmSound(entry);
    AdvanceFilmSample();
    return filled ? k : -1;
}

int FilmReader::PositionFilmAt(int32_t frame, bool primeSound) {
    if (!TableReady() || frame < 0 || frame >= m_movie.FrameCount()) return 0;
    m_filmSoundBacklog = -1;
    const int32_t videoEntry = VideoEntryIndex(frame);
    if (videoEntry < 0) return 0;
    const int32_t keyFrame = m_videoSamples[frame].info2;
    m_lastKeyFrame = keyFrame >= 0 && keyFrame <= frame ? keyFrame : -1;
    int filled = 0;
    if (primeSound && SoundPlays()) filled = PrimeFilmSound(frame, videoEntry);
    m_sampleIndex = videoEntry;
    (void)m_file.Seek(m_sampleTable[m_sampleIndex].offset);
    return filled;
}

int FilmReader::PrimeFilmSound(int32_t frame, int32_t videoEntry) {
    // The chunk whose sound runs past the start time t: the first after which more than t × rate
    // / time base frames have gone by. Kept in whole numbers, so that a start that falls on a
    // frame boundary starts on exactly that frame.
    const Movie& m = m_movie;
    const int64_t scaledStart = TimeStamp(m_videoSamples[frame]) * m.SrcRate();
    const int64_t framesBefore = scaledStart / m_timeBase;
    const int64_t startFrame = (scaledStart + m_timeBase - 1) / m_timeBase;
    int64_t framesSoFar = 0;
    int32_t straddling = -1;
    // Sound stored after the picture is left to the readers, in table order.
    for (int32_t i = 0; i < videoEntry; ++i) {
        const SampleEntry& entry = m_sampleTable[i];
        if (!entry.IsSound()) continue;
        framesSoFar += SourceFrames(entry.length);
        if (framesSoFar > framesBefore) {
            straddling = i;
            break;
        }
    }
    if (straddling < 0) return 0;

    // One buffer always stays free for the first read, which brings the picture.
    const int mostBuffers = m.RingSize() - 1;
    int filled = 0;
    const SampleEntry& chunk = m_sampleTable[straddling];
    const int64_t sampleBytes = m.SrcBits() / 8;
    const int64_t tailFrames = framesSoFar - startFrame;
    if (tailFrames > 0 && NextWaveBufferFree()) {
        const int64_t b = tailFrames * sampleBytes;
        const int64_t skip = (SourceFrames(chunk.length) - tailFrames) * sampleBytes;
        const int64_t half = chunk.length / m.Channels();
        for (int32_t c = 0; c < m.Channels(); ++c) {
            (void)m_file.Seek(chunk.offset + c * half + skip);
            m_file.Read(m_audioScratch.data() + c * b, b);
        }
        if (FillFilmWaveBuffer(b * m.Channels(), tailFrames)) ++filled;
    }
    for (int32_t i = straddling + 1; i < videoEntry; ++i) {
        const SampleEntry& entry = m_sampleTable[i];
        if (!entry.IsSound() || m_filmSoundBacklog >= 0) continue;
        if (filled < mostBuffers && NextWaveBufferFree()) {
            if (ConvertFilmSound(entry)) ++filled;
        } else {
            m_filmSoundBacklog = i;
        }
    }
    return filled;
}

void FilmReader::DecodeChunk(int slot) {
    m_filmNextTime += SlotDuration(m_movie.ChunkRing()[static_cast<size_t>(slot)]);
    DecompressFilmFrame(slot);
}

void FilmReader::DecompressFilmFrame(int slot) {
    const Movie& m = m_movie;
    BitmapInfo* output = m_screen.m_pBitmapInfo.get();
    constexpr int64_t kFrameStart = film::kSlotDurationBytes + film::kFrameOffset;
    const int64_t ringSlotBytes = m.RingSlotBytes();
    if (!m_codec || !output || slot < 0 || slot >= m.RingSize() || !m.ChunkRing()[slot] ||
        !m.FrameSlots()[0] || ringSlotBytes <= kFrameStart) {
        return;
    }
    const uint8_t* frame = m.ChunkRing()[slot] + kFrameStart;
    const int64_t bytes = film::FrameBytes(frame, ringSlotBytes - kFrameStart);
    (void)ICDecompress(m_codec.get(), 0, &m_codecInputHeader, frame, static_cast<size_t>(bytes),
                       output, m.FrameSlots()[0]);
}

void FilmReader::ShowFilmFrameAt(int32_t& frame) {
    const Movie& m = m_movie;
    BitmapInfo* output = m_screen.m_pBitmapInfo.get();
    if (!TableReady() || !m_codec || !output || !m.FrameSlots()[0]) return;
    frame = std::clamp(frame, 0, m.FrameCount() - 1);
    auto knownKeyFrame = [this](int32_t f) {
        const int32_t key = m_videoSamples[f].info2;
        return key >= 0 && key <= f ? key : -1;
    };

    uint8_t* slot = m.ChunkRing()[0];
    const int64_t ringSlotBytes = m.RingSlotBytes();
    const int32_t requested = frame;
    int32_t key = knownKeyFrame(requested);
    if (key < 0) {
        key = requested;
        for (;;) {
            const SampleEntry& entry = m_videoSamples[key];
            (void)m_file.Seek(entry.offset);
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

    const int64_t bytes = ReadPicture(m_videoSamples[key], slot, ringSlotBytes);
    FixFilmFrameHeader(slot, bytes);
    const uint8_t* decodable = slot + film::kFrameOffset;
    const int64_t frameBytes = film::FrameBytes(decodable, ringSlotBytes - film::kFrameOffset);
    // What the decoder holds belongs to another place in the movie.
    ICDecompressFlush(m_codec.get());
    (void)ICDecompress(m_codec.get(), 0, &m_codecInputHeader, decodable,
                       static_cast<size_t>(frameBytes), output, m.FrameSlots()[0]);
}

}  // namespace pelmora
