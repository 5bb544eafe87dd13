// FILM during playback: what each read takes from the table, the sound between frames, the
// placing of reading and sound at a start frame in both interleavings, a movie from ffmpeg's own
// muxer, and damaged tables and chunks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures/film_checks.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/paced_wave_device.h"
#include "fixtures/temp_dir.h"
#include "playback/player.h"
#include "playback/recording_view.h"

namespace pelmora {
namespace {

using fixtures::Film;

using fixtures::AsPlayed;
using fixtures::ExpectedFilm;
using fixtures::FfmpegLikeFilmParams;
using fixtures::FilmEntryOffset;
using fixtures::FilmInterleave;
using fixtures::FilmParams;
using fixtures::FilmWaveDevice;
using fixtures::MovieHarness;
using fixtures::WriteFilmMovie;
using fixtures::WrittenFilm;

using Bytes = std::vector<uint8_t>;

constexpr int32_t kRate = 22050;
// Room for the longest chunk any movie here has, converted at its own rate.
constexpr int32_t kWaveCapacity = 16384;

WrittenFilm Write(const FilmParams& params) {
    WrittenFilm written = WriteFilmMovie(params);
    EXPECT_FALSE(written.bytes.empty()) << "the Cinepak encoder is missing";
    return written;
}

// The first sound frame of a start at time `t`.
int64_t SoundFrameAt(int64_t t, const ExpectedFilm& e) {
    return (t * e.srcRate + e.timeBase - 1) / e.timeBase;
}

Bytes Played(const Movie& m, int k) {
    const uint8_t* data = m.m_wave.m_waveData[k];
    return Bytes(data, data + m.m_wave.m_waveLength[k]);
}

Bytes SlotChunk(const Movie& m, int slot, int64_t bytes) {
    const uint8_t* data = m.ChunkRing()[slot] + 4;
    return Bytes(data, data + bytes);
}

// What a reader must leave in a slot for a stored chunk: the chunk, fixed up.
Bytes FixedUp(const Bytes& file, const fixtures::FilmEntry& entry) {
    Bytes chunk(file.begin() + entry.offset, file.begin() + entry.offset + entry.length);
    FilmReader::FixFilmFrameHeader(chunk.data(), static_cast<int64_t>(chunk.size()));
    return chunk;
}

void ReadNext(Movie& m) {
    m.SetReadFrame((m.ReadFrame() + 1) % m.FrameCount());
    m.SetReadSlot((m.ReadSlot() + 1) % m.RingSize());
}

TEST(ReadFilmChunks, TakesTheSoundUpToThePictureAndWrapsAtTheEndOfTheTable) {
    // P S S P S S: 1200 frames a chunk, 2205 frames a picture.
    const WrittenFilm written = Write({.frameCount = 2,
                                       .timeBase = 10,
                                       .frameDuration = 1,
                                       .interleave = FilmInterleave::PictureFirst,
                                       .soundChunkFrames = 1200});
    const ExpectedFilm& e = written.expected;
    ASSERT_EQ(e.sampleCount, 6);
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    ASSERT_EQ(Film(m).PositionFilmAt(0, true), 0);
    const Bytes sound = AsPlayed(e.sound, 16, 1, 0);

    EXPECT_EQ(Film(m).ReadFilmChunks(), 0);
    EXPECT_EQ(SlotChunk(m, 0, e.entries[0].length), FixedUp(written.bytes, e.entries[0]));
    EXPECT_EQ(Film(m).SampleIndex(), 1);

    ReadNext(m);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 2);
    EXPECT_EQ(Played(m, 0), Bytes(sound.begin(), sound.begin() + 2400));
    EXPECT_EQ(Played(m, 1), Bytes(sound.begin() + 2400, sound.begin() + 4800));
    EXPECT_EQ(SlotChunk(m, 1, e.entries[3].length), FixedUp(written.bytes, e.entries[3]));
    EXPECT_EQ(Film(m).SampleIndex(), 4);

    // The last two entries are sound; then the first picture again.
    ReadNext(m);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 2);
    EXPECT_EQ(Played(m, 3), Bytes(sound.begin() + 7200, sound.end()));
    EXPECT_EQ(SlotChunk(m, 2, e.entries[0].length), FixedUp(written.bytes, e.entries[0]));
    EXPECT_EQ(Film(m).SampleIndex(), 1);
}

TEST(ReadFilmChunks, ConvertsEachSoundChunkIntoOneBuffer) {
    // 2205 frames of 16-bit mono sound before the picture: chunks of 2000 and 205 frames.
    const WrittenFilm written =
        Write({.frameCount = 1, .timeBase = 10, .frameDuration = 1, .soundChunkFrames = 2000});
    ASSERT_EQ(written.expected.entries[0].length, 4000);
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 2);
    EXPECT_EQ(h.wave.m_waveLength[0], 4000);
    const Bytes sound = AsPlayed(written.expected.sound, 16, 1, 0);
    EXPECT_EQ(Played(m, 0), Bytes(sound.begin(), sound.begin() + 4000));
    EXPECT_EQ(h.wave.m_waveIndex, 2);

    // With no wave output the sound is passed over.
    h.wave.m_waveOpen = 0;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));  // reading starts over at the first entry
    EXPECT_EQ(Film(m).ReadFilmChunks(), 0);
    EXPECT_EQ(h.wave.m_waveIndex, 2);
}

TEST(ReadFilmChunks, SoundThatFindsItsBufferHeldWaitsAndGoesFirst) {
    const WrittenFilm written = Write(FfmpegLikeFilmParams());  // P S S S P S S P ...
    const ExpectedFilm& e = written.expected;
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    ASSERT_EQ(Film(m).PositionFilmAt(0, true), 0);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 0);

    device.HoldBuffer(1);  // only buffer 0 is free for frame 1's three chunks
    ReadNext(m);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 1);
    device.Queue(0, 1);
    EXPECT_EQ(Film(m).FeedFilmAudio(), -1);  // buffer 1 is still held
    device.FreeBuffer(1);
    EXPECT_EQ(Film(m).FeedFilmAudio(), 1);
    device.Queue(1, 1);
    ReadNext(m);
    // The third chunk before frame 1, then the two before frame 2.
    EXPECT_EQ(Film(m).ReadFilmChunks(), 3);
    device.Queue(2, 3);
    while (device.PlayOne()) {
    }
    const Bytes sound = AsPlayed(e.sound, 16, 2, 0);
    EXPECT_EQ(device.played(), Bytes(sound.begin(), sound.begin() + 5 * 1024 * 4));
    EXPECT_EQ(device.overwritten(), 0);
}

TEST(FeedFilmAudio, FeedsOneSoundChunkWhenItsBufferIsFree) {
    const WrittenFilm written = Write({.interleave = FilmInterleave::PictureFirst});  // P S P S
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    (void)Film(m).PositionFilmAt(0, true);
    EXPECT_EQ(Film(m).FeedFilmAudio(), -1);  // the entry is a picture
    EXPECT_EQ(Film(m).ReadFilmChunks(), 0);
    device.HoldBuffer(0);
    EXPECT_EQ(Film(m).FeedFilmAudio(), -1);
    EXPECT_EQ(Film(m).SampleIndex(), 1);
    device.FreeBuffer(0);
    EXPECT_EQ(Film(m).FeedFilmAudio(), 0);
    EXPECT_EQ(Film(m).SampleIndex(), 2);
    const Bytes sound = AsPlayed(written.expected.sound, 16, 1, 0);  // 1470 frames a picture
    EXPECT_EQ(Played(m, 0), Bytes(sound.begin(), sound.begin() + 2940));

    // Once the whole movie is read, the sound before the first picture is the next run's.
    const WrittenFilm soundFirst = Write({});  // S P S P
    MovieHarness h2;
    ASSERT_TRUE(h2.Open(soundFirst.bytes, "movie.cpk"));
    FilmWaveDevice device2(h2.wave, kRate, 16, kWaveCapacity);
    EXPECT_EQ(Film(h2.movie).PositionFilmAt(0, true), 1);
    for (int32_t n = 0; n < h2.movie.FrameCount(); ++n) {
        (void)Film(h2.movie).ReadFilmChunks();
        ReadNext(h2.movie);
    }
    EXPECT_EQ(Film(h2.movie).SampleIndex(), 0);
    EXPECT_EQ(Film(h2.movie).FeedFilmAudio(), -1);
}

// Starts playback at `frame` as the engine does and plays it to the end: the sound placed at
// the start, ten chunks read ahead (stopping when the next buffer is held), then a tick loop
// that feeds sound when no frame is due and reads a chunk when one is, while the device plays
// a buffer every `playEvery` ticks.
void PlayFrom(Movie& m, FilmWaveDevice& device, int32_t frame, int playEvery) {
    WaveRing& ring = m.m_wave;
    ring.m_waveIndex = 0;
    m.SetReadFrame(frame);
    m.SetReadSlot(0);
    device.Queue(0, Film(m).PositionFilmAt(frame, true));
    for (int i = 0; i < m.RingSize() - 5; ++i) {
        if (!ring.IsFree(ring.m_waveIndex)) break;
        const int w = ring.m_waveIndex;
        device.Queue(w, Film(m).ReadFilmChunks());
        ReadNext(m);
        if (m.ReadFrame() == 0) break;
    }
    ASSERT_NE(m.ReadSlot(), 0) << "nothing was read ahead";
    for (int tick = 0; tick < 10000; ++tick) {
        if (tick % playEvery == 0) device.PlayOne();
        if (tick % 2 == 0) {
            const int k = Film(m).FeedFilmAudio();
            if (k >= 0) device.Queue(k, 1);
        } else if (m.ReadFrame() != 0) {
            const int w = ring.m_waveIndex;
            device.Queue(w, Film(m).ReadFilmChunks());
            ReadNext(m);
        } else if (device.queued() == 0) {
            const int k = Film(m).FeedFilmAudio();
            if (k < 0) return;
            device.Queue(k, 1);
        }
    }
    ADD_FAILURE() << "the sound never ended";
}

// Sound chunks of 12 ms, shorter than a tick, played by the engine while a device plays in
// simulated time: in the muxer's layout the sound after the last picture is fed between frames,
// and all of it reaches the device before the end, which never runs dry before its last byte.
TEST(FilmPlayback, ShortSoundChunksAllReachThePacedDeviceWithoutAGap) {
    for (const FilmInterleave interleave :
         {FilmInterleave::SoundFirst, FilmInterleave::PictureFirst}) {
        const WrittenFilm written = WriteFilmMovie(FilmParams{.frameCount = 60,
                                                              .rate = 44100,
                                                              .channels = 2,
                                                              .interleave = interleave,
                                                              .soundChunkFrames = 512});
        ASSERT_FALSE(written.bytes.empty());
        fixtures::TempDir dir;
        RecordingView view;
        fixtures::PacedWaveDevice device;
        ManualMediaTimer timer;
        Player player{view, device, timer};
        ASSERT_TRUE(player.Init(DisplayFormatForBits(32)));
        player.m_window.m_fileQueue.push_back(dir.Write("short-chunks.cpk", written.bytes));
        player.StepPlayback();
        ASSERT_TRUE(player.m_waveOut.IsOpen());
        player.OnPlay();
        for (int tick = 0; tick < 10000 && player.State() == PlayState::Playing; ++tick) {
            device.Advance(player.m_movie.TickPeriod());
            timer.Tick();
            player.StepPlayback();
        }
        const auto total = static_cast<int64_t>(written.expected.sound.size());
        EXPECT_EQ(device.QueuedBytes(), total);
        for (const int64_t dry : device.DryAfterBytes()) EXPECT_EQ(dry, total);
    }
}

TEST(PositionFilmAt, TheSoundStartsAtTheStartFrameAndNothingIsLostOrOverwritten) {
    struct Case {
        const char* name;
        FilmParams params;
    };
    FilmParams stereo8 = {.channels = 2, .bits = 8};
    FilmParams pictureFirst = {.interleave = FilmInterleave::PictureFirst};
    FilmParams smallChunks = {.soundChunkFrames = 300};  // about five chunks a picture
    FilmParams bigChunks = {.soundChunkFrames = 4000};   // the start falls inside a chunk
    const Case cases[] = {
        {"each picture's sound before it", {}},
        {"8-bit planar stereo", stereo8},
        {"each picture's sound after it", pictureFirst},
        {"ffmpeg's order and chunks", FfmpegLikeFilmParams()},
        {"many chunks a picture", smallChunks},
        {"chunks longer than a picture", bigChunks},
    };
    for (const Case& c : cases) {
        const WrittenFilm written = Write(c.params);
        const ExpectedFilm& e = written.expected;
        for (int32_t frame = 0; frame < e.frameCount; ++frame) {
            for (int playEvery : {1, 3}) {
                SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(frame) +
                             ", a buffer played every " + std::to_string(playEvery) + " ticks");
                MovieHarness h;
                ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
                FilmWaveDevice device(h.wave, kRate, e.srcBits, kWaveCapacity);
                PlayFrom(h.movie, device, frame, playEvery);
                const int64_t start = SoundFrameAt(Film(h.movie).VideoSamples()[frame].info1, e);
                EXPECT_TRUE(device.played() == AsPlayed(e.sound, e.srcBits, e.channels, start))
                    << device.played().size() << " bytes played";
                EXPECT_EQ(device.overwritten(), 0);
            }
        }
    }
}

TEST(PositionFilmAt, PlacesTheReadingAtTheStartFrame) {
    const WrittenFilm written = Write({.frameCount = 20, .soundChunkFrames = 100});
    const ExpectedFilm& e = written.expected;
    MovieHarness h;
    ASSERT_TRUE(h.Open(written.bytes, "movie.cpk"));
    Movie& m = h.movie;
    int32_t key = 3;
    Film(m).ShowFilmFrameAt(key);  // learns the key frame of frame 3
    const int32_t entry = [&] {
        for (int32_t i = 0; i < e.sampleCount; ++i) {
            if (e.entries[i].frame == 3) return i;
        }
        return -1;
    }();

    // Without sound: straight to the picture.
    EXPECT_EQ(Film(m).PositionFilmAt(3, false), 0);
    EXPECT_EQ(Film(m).SampleIndex(), entry);
    EXPECT_EQ(m.File().Position(), e.entries[entry].offset);
    EXPECT_EQ(Film(m).LastKeyFrame(), key);

    // With sound: 14.7 chunks belong before frame 3; 14 buffers are filled and one is left
    // for the first read, which takes the rest first.
    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    const int filled = Film(m).PositionFilmAt(3, true);
    EXPECT_EQ(filled, 14);
    EXPECT_EQ(Film(m).SampleIndex(), entry);
    device.Queue(0, filled);
    m.SetReadFrame(3);
    m.SetReadSlot(0);
    EXPECT_EQ(Film(m).ReadFilmChunks(), 1);
    EXPECT_FALSE(h.wave.IsFree(h.wave.m_waveIndex));
}

// ffmpeg's own FILM muxer, as a black box: the movie opens, every picture shows what ffmpeg
// decodes from the file, and the sound plays what ffmpeg reads from it.
TEST(FilmFromFfmpeg, EveryFrameAndAllTheSoundComeOutAsFfmpegReadsThem) {
    if (std::system("ffmpeg -hide_banner -muxers 2>/dev/null | grep -q film_cpk") != 0) {
        GTEST_SKIP() << "no ffmpeg with a FILM muxer";
    }
    fixtures::TempDir dir;
    const std::string movie = (dir.path() / "ffmpeg.cpk").string();
    const std::string pictures = (dir.path() / "pictures.bgr").string();
    const std::string sound = (dir.path() / "sound.s16").string();
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 2 "
        "-f lavfi -i sine=r=22050:f=440 -t 2 -ac 2 -c:v cinepak -c:a pcm_s16be_planar "
        "-f film_cpk '" +
        movie + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string decode = "ffmpeg -hide_banner -loglevel error -y -i '" + movie +
                               "' -map 0:v -f rawvideo -pix_fmt bgr24 -vf vflip '" + pictures +
                               "' -map 0:a -f s16le -c:a pcm_s16le '" + sound + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const Bytes wantPictures = fixtures::ReadFileBytes(pictures);
    const Bytes wantSound = fixtures::ReadFileBytes(sound);

    MovieHarness h(24);
    std::deque<std::string> queue{movie};
    ASSERT_TRUE(h.movie.OpenMovie(queue));
    Movie& m = h.movie;
    EXPECT_EQ(m.FrameCount(), 20);
    EXPECT_EQ(m.SrcRate(), kRate);
    EXPECT_EQ(m.Channels(), 2);
    const int64_t pictureBytes = m.FrameSlotBytes();
    ASSERT_EQ(static_cast<int64_t>(wantPictures.size()), pictureBytes * m.FrameCount());

    FilmWaveDevice device(h.wave, kRate, 16, kWaveCapacity);
    (void)Film(m).PositionFilmAt(0, true);
    m.SetReadFrame(0);
    m.SetReadSlot(0);
    for (int32_t n = 0; n < m.FrameCount(); ++n) {
        SCOPED_TRACE(n);
        const int w = h.wave.m_waveIndex;
        device.Queue(w, Film(m).ReadFilmChunks());
        while (device.PlayOne()) {
        }
        Film(m).DecompressFilmFrame(m.ReadSlot());
        const Bytes shown = fixtures::ShownPicture(m);
        ASSERT_TRUE(
            std::equal(shown.begin(), shown.end(), wantPictures.begin() + n * pictureBytes));
        ReadNext(m);
    }
    for (int k = Film(m).FeedFilmAudio(); k >= 0; k = Film(m).FeedFilmAudio()) {
        device.Queue(k, 1);
        device.PlayOne();
    }
    EXPECT_TRUE(device.played() == wantSound)
        << device.played().size() << " bytes played, " << wantSound.size() << " read by ffmpeg";
}

// Plays an opened movie from its first frames, shows frames on their own, and checks that no
// queued buffer was written.
void ExerciseEveryPath(MovieHarness& h, int32_t outBits) {
    Movie& m = h.movie;
    FilmWaveDevice device(h.wave, kRate, outBits, kWaveCapacity);
    for (int32_t frame = 0; frame < std::min(m.FrameCount(), 4); ++frame) {
        device.Queue(0, Film(m).PositionFilmAt(frame, true));
        m.SetReadFrame(frame);
        m.SetReadSlot(0);
        for (int i = 0; i < Film(m).SampleCount() + 2; ++i) {
            const int w = h.wave.m_waveIndex;
            device.Queue(w, Film(m).ReadFilmChunks());
            Film(m).DecompressFilmFrame(m.ReadSlot());
            const int k = Film(m).FeedFilmAudio();
            if (k >= 0) device.Queue(k, 1);
            while (device.PlayOne()) {
            }
            ReadNext(m);
        }
        int32_t shown = frame + m.FrameCount() / 2;
        Film(m).ShowFilmFrameAt(shown);
    }
    EXPECT_EQ(device.overwritten(), 0);
}

void Put32(Bytes& bytes, int64_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Damage anywhere in the header, the table or the chunks: the movie is refused, or it opens
// and every path that reads it stays inside its buffers (run under AddressSanitizer).
TEST(FilmHostileInput, DamagedMoviesAreRefusedOrReadSafely) {
    const WrittenFilm written = Write(FfmpegLikeFilmParams());
    const ExpectedFilm& e = written.expected;
    std::mt19937 random(20240611);
    int opened = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bytes = written.bytes;
        const int damages = 1 + static_cast<int>(random() % 6);
        for (int d = 0; d < damages; ++d) {
            // Mostly the header and the table, where the numbers are.
            const int64_t area =
                random() % 4 == 0 ? static_cast<int64_t>(bytes.size()) : e.dataStart;
            const int64_t at = static_cast<int64_t>(random() % area);
            bytes[at] = static_cast<uint8_t>(random());
            if (random() % 3 == 0 && at + 4 <= e.dataStart) {
                for (int i = 0; i < 4; ++i) bytes[at + i] = random() % 2 ? 0xFF : 0x00;
            }
        }
        SCOPED_TRACE(trial);
        MovieHarness h(trial % 2 ? 8 : 32);
        if (!h.Open(bytes, "movie.cpk")) continue;
        ++opened;
        ExerciseEveryPath(h, trial % 3 ? 16 : 8);
    }
    EXPECT_GT(opened, 30);
}

// Tables that lie inside the file but not about it.
TEST(FilmHostileInput, TablesThatFitTheFileButNotTheChunksAreReadSafely) {
    const WrittenFilm written = Write(FfmpegLikeFilmParams());
    const ExpectedFilm& e = written.expected;
    struct Case {
        const char* name;
        uint32_t pictureLength, soundLength;  // 0xFFFFFFFF: as written
        bool overlapping;                     // every entry at the same place
        bool fromFileStart;                   // offsets count from byte 0: header and table
    };
    const Case cases[] = {
        {"empty pictures", 0, 0xFFFFFFFF, false, false},
        {"pictures shorter than their headers", 5, 0xFFFFFFFF, false, false},
        {"pictures of 11 bytes", 11, 0xFFFFFFFF, false, false},
        {"sound of odd lengths", 0xFFFFFFFF, 3, false, false},
        {"empty sound", 0xFFFFFFFF, 0, false, false},
        {"every chunk in one place", 0xFFFFFFFF, 0xFFFFFFFF, true, false},
        {"chunks in the header and the table", 600, 601, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = written.bytes;
        if (c.fromFileStart) Put32(bytes, 4, 0);
        bool keyFrameKept = false;
        for (int32_t i = 0; i < e.sampleCount; ++i) {
            const int64_t at = FilmEntryOffset(i);
            uint32_t length = e.entries[i].sound ? c.soundLength : c.pictureLength;
            // The first picture stays whole: a table none of whose samples could code a
            // picture is refused at the open, and these cases are about the chunks after it.
            if (!e.entries[i].sound && !keyFrameKept && !c.fromFileStart) {
                keyFrameKept = true;
                length = 0xFFFFFFFF;
            }
            if (length != 0xFFFFFFFF) Put32(bytes, at + 4, length);
            if (c.overlapping) Put32(bytes, at, 0);
        }
        for (int32_t screenBits : {8, 16}) {
            MovieHarness h(screenBits);
            ASSERT_TRUE(h.Open(bytes, "movie.cpk"));
            ExerciseEveryPath(h, screenBits);
        }
    }
}

}  // namespace
}  // namespace pelmora
