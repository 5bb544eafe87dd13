// A movie through the whole headless path: opened by the player from a file holding
// the input, its file-information texts built, then played with every frame presented into a
// display window and its sound converted into the wave buffers; then the tool's thumbnail of it
// and its conversion into an AVI file, whose bytes are counted and dropped.
//
// One execution must stay cheap: the screen format's tables are built once per depth (one
// long-lived player each, opening movie after movie as the program does), and playback stops
// after the first few dozen frames of whatever frame count the header claims (where the position
// bar is offered, half of them from the start and half at the end).

#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_targets.h"
#include "input_reader.h"
#include "memory_file.h"
#include "movie/file_info.h"
#include "movie/film_export.h"
#include "movie/played_export.h"
#include "playback/headless_player.h"
#include "tool/thumbnail.h"

namespace pelmora::fuzz {
namespace {

constexpr std::array<int, 5> kDepths = {8, 15, 16, 24, 32};
constexpr int kDisplayModes = 8;
constexpr std::array<int32_t, 3> kPcmRates = {11025, 22050, 44100};
constexpr int kMaxPresentedFrames = 40;
// A frame falls due about every second tick; the rest is room for sound-only stretches.
constexpr int kMaxTicks = 2 * kMaxPresentedFrames + 100;
// The recording view and device keep a little of every movie; a fresh player now and then keeps
// that bounded.
constexpr int kMoviesPerPlayer = 1000;
// A conversion planned larger than this is refused as a full disk would refuse it, and one that
// writes more anyway fails there: either way a header that claims hours costs no more than a
// few frames.
constexpr int64_t kConversionBytes = 2 << 20;

struct Engine {
    std::unique_ptr<HeadlessPlayer> headless;
    int movies = 0;
};

HeadlessPlayer& PlayerAtDepth(size_t depth) {
    static std::array<Engine, kDepths.size()> engines;
    Engine& engine = engines[depth];
    if (!engine.headless || engine.movies >= kMoviesPerPlayer) {
        engine.headless.reset();
        engine.headless = std::make_unique<HeadlessPlayer>();
        if (!engine.headless->m_player.Init(DisplayFormatForBits(kDepths[depth]))) {
            FuzzFailure("the screen format could not be set up");
        }
        engine.movies = 0;
    }
    ++engine.movies;
    return *engine.headless;
}

MemoryFile& MovieFileInMemory() {
    static MemoryFile file;
    return file;
}

void ForgetRecords(HeadlessPlayer& headless) {
    RecordingView& view = headless.m_view;
    view.messages.clear();
    view.positions.clear();
    view.recentFiles.clear();
    view.zoomed.clear();
    headless.m_device.ClearRecording();
}

// The texts of the file-information dialog: whatever the header said, each has something to
// show.
void BuildInfoTexts(const Movie& movie) {
    const FileInfoTexts info = BuildFileInfo(movie);
    for (const std::string* text : {&info.channels, &info.frameRate, &info.frames, &info.soundType,
                                    &info.sampleRate, &info.imageSize, &info.time}) {
        if (text->empty()) FuzzFailure("a file-information text is empty");
    }
}

// Plays on until `frames` more frames were presented, the movie ended or the tick budget ran
// out.
void PlayFrames(HeadlessPlayer& headless, int frames) {
    Player& player = headless.m_player;
    int presented = 0;
    for (int tick = 0;
         tick < kMaxTicks && presented < frames && player.State() == PlayState::Playing; ++tick) {
        headless.m_timer.Tick();
        const int32_t before = player.m_window.m_framesShown;
        player.StepPlayback();
        if (player.m_window.m_framesShown != before) ++presented;
    }
}

// Keeps nothing: counts what the writer sends, checks that each write lands inside what was
// written, and fails as a full disk does once the budget is spent.
class DiscardingSink final : public AviSink {
  public:
    bool Write(std::span<const uint8_t> bytes) override {
        if (!Spend(bytes.size())) return false;
        m_position += static_cast<int64_t>(bytes.size());
        return true;
    }
    bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override {
        if (offset < 0 || offset + static_cast<int64_t>(bytes.size()) > m_position) {
            FuzzFailure("the AVI writer patched bytes it had not written");
        }
        return Spend(0);
    }
    int64_t Position() const override { return m_position; }
    int Error() const override { return m_error; }
    bool Reserve(int64_t plannedBytes) override {
        if (plannedBytes < 0) FuzzFailure("the AVI writer planned a negative size");
        return plannedBytes <= kConversionBytes;
    }

  private:
    bool Spend(size_t bytes) {
        if (m_error == 0 && m_position + static_cast<int64_t>(bytes) > kConversionBytes) {
            m_error = ENOSPC;
        }
        return m_error == 0;
    }
    int64_t m_position = 0;
    int m_error = 0;
};

// What `pelmora-tool convert` does with the movie at `path`, into a DiscardingSink.
void ConvertMovie(const std::string& path) {
    HeadlessPlayer headless;
    if (!OpenForConversion(headless, path)) return;
    Movie& movie = headless.m_player.m_movie;
    if (movie.Reader().Traits().conversion == Conversion::AlreadyAvi) return;
    DiscardingSink sink;
    const ExportResult result = movie.Reader().Traits().conversion == Conversion::CopySamples
                                    ? WriteFilmAvi(FilmExportSourceOf(movie), sink)
                                    : WritePlayedAvi(headless, sink);
    if (result.Ok() && sink.Position() == 0) FuzzFailure("a conversion succeeded with no file");
}

// What `pelmora-tool thumbnail` does with the movie at `path`, short of the PNG encoder's work.
// Without the position bar the tenth of the way is played up to: only for short movies.
void ThumbnailOfMovie(const std::string& path, bool seekable, int32_t frameCount) {
    if (!seekable && frameCount / 10 > kMaxPresentedFrames) return;
    RgbImage picture;
    if (!CaptureTenthFrame(path, picture)) return;
    const RgbImage thumbnail = ScaleToFit(picture, 128);
    if (thumbnail.width <= 0 || thumbnail.height <= 0) FuzzFailure("an empty thumbnail");
}

// Input: the look (depth: byte % 5 of 8, 15, 16, 24, 32 bits; display mode: byte / 5 % 8), the
// sound settings (rate: byte % 3 of 11025, 22050, 44100 Hz; 8-bit output when byte / 3 is odd;
// the system's rate conversion when byte / 6 is odd), then the movie file after `signature`,
// which the file starts with ahead of the rest of the input.
void PlayMovieInput(InputReader& in, std::string_view signature) {
    const uint8_t look = in.U8();
    const uint8_t sound = in.U8();
    HeadlessPlayer& headless = PlayerAtDepth(look % kDepths.size());
    Player& player = headless.m_player;
    player.m_options.m_pcm.pcmRate = kPcmRates[sound % kPcmRates.size()];
    player.m_options.m_pcm.pcmBits = (sound / 3) % 2 ? 8 : 16;
    player.m_options.m_pcm.systemRateConversion = (sound / 6) % 2 != 0;
    player.m_window.m_movieWnds[0].m_nMode =
        static_cast<int32_t>(look / kDepths.size() % kDisplayModes);
    player.m_window.m_movieWnds[0].m_nZoom = 1;

    // What HeadlessPlayer::Open does, without settling the screen format again.
    const std::string path = MovieFileInMemory().Hold(signature, in.Rest(), in.RestSize());
    player.m_window.m_fileQueue.push_back(path);
    player.StepPlayback();
    player.m_window.m_fileQueue.clear();
    const bool opened = player.MovieOpen();
    const bool seekable = headless.m_view.positionBarEnabled;
    const int32_t frameCount = opened ? player.m_movie.FrameCount() : 0;
    if (opened) {
        BuildInfoTexts(player.m_movie);
        player.m_window.m_curFrame = 0;
        player.OnPlay();
        PlayFrames(headless, kMaxPresentedFrames / 2);
        // The end of a long movie, reached the way the position bar does while playing: dragged
        // there, then let go.
        const int32_t count = player.m_movie.FrameCount();
        if (headless.m_view.positionBarEnabled && count > kMaxPresentedFrames &&
            player.State() == PlayState::Playing) {
            player.OnHScroll(PositionBarEvent::ThumbTrack, count - kMaxPresentedFrames / 2);
            player.OnHScroll(PositionBarEvent::ThumbPosition, count - kMaxPresentedFrames / 2);
            PlayFrames(headless, kMaxPresentedFrames / 2);
        }
    }
    player.Shutdown();
    ForgetRecords(headless);
    if (!opened) return;
    ThumbnailOfMovie(path, seekable, frameCount);
    ConvertMovie(path);
}

}  // namespace

// Any kind: the input holds the whole file, signature included.
int FuzzMovie(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    PlayMovieInput(in, {});
    return 0;
}

// One kind each: the harness writes the signature, so no mutation is spent on it. The SiV
// family's three kinds share a reader; a leading byte picks one.
int FuzzMovieSiv(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const std::string_view signature = kSivFamilySignatures[in.U8() % kSivFamilySignatures.size()];
    PlayMovieInput(in, signature);
    return 0;
}

int FuzzMovieXvd(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    PlayMovieInput(in, kXvdSignature);
    return 0;
}

int FuzzMovieFilm(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    PlayMovieInput(in, kFilmSignature);
    return 0;
}

int FuzzMovieAvi(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    PlayMovieInput(in, kAviSignature);
    return 0;
}

}  // namespace pelmora::fuzz
