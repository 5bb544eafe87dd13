// How long a movie may be: the media clock counts milliseconds in 32 bits, so every kind
// refuses a movie whose whole time it cannot count to with room to spare, and the longest one it
// opens plays to its end however the timing correction stretches the clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "movie/movie_time.h"
#include "playback/headless_player.h"

namespace pelmora {
namespace {

using namespace fixtures;

// Three frames each, `longest` at the limit (about 12.4 days), `tooLong` past 2^31 ms.
struct LengthCase {
    const char* name;
    std::vector<uint8_t> longest, tooLong;
};

std::vector<LengthCase> Cases() {
    // SiV family: 3 frames of v sixtieths are 50 v ms; XVD, FILM and AVI: 3 frames of d
    // seconds.
    auto siv = [](MovieKind kind, int32_t vsyncs) {
        return WriteSivFamilyMovie({.kind = kind, .vsyncsPerFrame = vsyncs}).bytes;
    };
    auto xvd = [](int32_t seconds) {
        return WriteXvdMovie({.timeBase = 1, .frameDuration = seconds, .rate = 0}).bytes;
    };
    auto film = [](int32_t seconds) {
        return WriteFilmMovie({.frameCount = 3, .timeBase = 1, .frameDuration = seconds, .rate = 0})
            .bytes;
    };
    auto avi = [](uint32_t seconds) {
        return BuildAviMovie({.frames = 3, .scale = seconds, .rate = 1}).bytes;
    };
    return {
        {"SiV", siv(MovieKind::SiV, 21474836), siv(MovieKind::SiV, 50000000)},
        {"SjV", siv(MovieKind::SjV, 21474836), siv(MovieKind::SjV, 50000000)},
        {"VPK", siv(MovieKind::VPK, 21474836), siv(MovieKind::VPK, 50000000)},
        {"XVD", xvd(357913), xvd(1000000)},
        {"FILM", film(357913), film(1000000)},
        {"AVI", avi(357913), avi(1000000)},
    };
}

TEST(MovieLength, EveryKindRefusesAMovieTheClockCannotCountTo) {
    TempDir dir;
    for (const LengthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.tooLong.empty());
        HeadlessPlayer headless;
        EXPECT_FALSE(headless.Open(dir.Write("long.bin", c.tooLong), DisplayFormatForBits(16)));
        EXPECT_EQ(headless.OpenFailureReason(), std::string("damaged: ") + kTooLongForTheClock);
    }
}

// The clock runs on past the last frame by a tick, and further when the correction slows it:
// the longest movie still ends without the clock or a due time leaving 32 bits (the sanitizer
// runs see any that does).
TEST(MovieLength, TheLongestMovieOfEveryKindPlaysToItsEndAtEveryTimingCorrection) {
    TempDir dir;
    for (const LengthCase& c : Cases()) {
        for (int32_t correction : {-99, 0, 99}) {
            SCOPED_TRACE(std::string(c.name) + " at a correction of " + std::to_string(correction));
            HeadlessPlayer headless;
            ASSERT_TRUE(
                headless.Open(dir.Write("longest.bin", c.longest), DisplayFormatForBits(16)))
                << headless.OpenFailureReason();
            headless.m_player.SetTimingCorrection(correction);
            int32_t shown = 0;
            headless.PlayToEnd([&](int32_t) { ++shown; });
            EXPECT_EQ(shown, 3);
            EXPECT_NE(headless.m_player.State(), PlayState::Playing);
        }
    }
}

}  // namespace
}  // namespace pelmora
