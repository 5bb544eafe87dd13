// A short movie played in real time through the SDL device (its disk driver, which writes what
// it plays to a file) and the thread timer: the sound that reached the device is the movie's.
// ctest labels: playback realtime

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "fixtures/engine_harness.h"

namespace pelmora {
namespace {

using namespace fixtures;

TEST(RealTimePlayback, TheSoundThatReachesTheDeviceIsTheMoviesInOrder) {
    TempDir dir;
    const std::string output = (dir.path() / "device.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

    const WrittenMovie written = WriteSivFamilyMovie(
        SivFamilyParams{.frameCount = 24, .vsyncsPerFrame = 2, .soundFormat = kSiv22050Stereo});
    std::vector<uint8_t> expected;
    for (const auto& sound : written.expected.sounds) {
        for (size_t i = 0; i + 1 < sound.size(); i += 2) {
            expected.push_back(sound[i + 1]);
            expected.push_back(sound[i]);
        }
    }

    {
        RecordingView view;
        SdlWaveDevice device;
        ThreadMediaTimer timer;
        Player player(view, device, timer);
        ASSERT_TRUE(player.Init(DisplayFormatForBits(32)));
        player.m_options.m_pcm.pcmRate = 22050;
        player.m_window.m_fileQueue.push_back(dir.Write("movie.vdt", written.bytes));
        player.StepPlayback();
        ASSERT_TRUE(player.MovieOpen());
        ASSERT_TRUE(player.m_waveOut.IsOpen()) << "the SDL disk driver did not open";
        player.OnPlay();
        ASSERT_EQ(player.State(), PlayState::Playing);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (player.State() == PlayState::Playing &&
               std::chrono::steady_clock::now() < deadline) {
            player.StepPlayback();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(player.State(), PlayState::Idle);
        EXPECT_EQ(player.m_tick.m_framesDecoded.load(), 23);
        EXPECT_GT(view.wakeUps.load(), 0);
        player.Shutdown();
    }

    // The device fills any moment it is starved (a loaded machine) with silence, and is reset
    // when the movie ends, so compare the sound with its zero bytes left out: what played must
    // be the movie's sound, in order, all but its last moments.
    const auto audible = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> kept;
        std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(kept),
                     [](uint8_t b) { return b != 0; });
        return kept;
    };
    const auto played = audible(ReadFileBytes(output));
    const auto movie = audible(expected);
    ASSERT_GE(played.size(), movie.size() * 8 / 10) << "too little of the sound reached the device";
    const size_t compared = std::min(played.size(), movie.size());
    EXPECT_TRUE(
        std::equal(movie.begin(), movie.begin() + static_cast<long>(compared), played.begin()))
        << "the bytes played differ from the movie's sound";
}

}  // namespace
}  // namespace pelmora
