#include "playback/file_info.h"

#include "base/text_encoding.h"
#include "movie/movie.h"
#include "playback/format_text.h"

namespace pelmora {
namespace {

constexpr const char* kNoSound = "-----";

// The 32-bit product the dialog always used, wrapping instead of overflowing.
int32_t Product32(int32_t a, int32_t b) {
    return static_cast<int32_t>(int64_t{a} * b);
}

bool IsSivFamily(MovieKind kind) {
    return kind == MovieKind::SiV || kind == MovieKind::SjV || kind == MovieKind::VPK;
}

// A damaged movie could carry a zero divisor; the opens refuse those, but the dialog must
// never divide by zero whatever it is handed.
std::string FrameRateText(const Movie& movie) {
    double rate = 0.0;
    if (movie.m_movieKind == MovieKind::FILM) {
        if (movie.m_totalDuration != 0)
            rate = static_cast<double>(Product32(movie.m_timeBase, movie.m_frameCount)) /
                   movie.m_totalDuration;
    } else if (IsSivFamily(movie.m_movieKind)) {
        if (movie.m_vsyncsPerFrame != 0) rate = 60.0 / movie.m_vsyncsPerFrame;
    } else if (movie.m_frameDuration != 0) {
        rate = static_cast<double>(movie.m_timeBase) / movie.m_frameDuration;
    }
    return FormatText("%.3ffps", rate);
}

std::string TimeText(const Movie& movie) {
    if (movie.m_movieKind == MovieKind::FILM) {
        if (movie.m_timeBase == 0) return FormatMovieTime(0, 0.0);
        const int s = movie.m_totalDuration / movie.m_timeBase;
        const int minutes = s / 60;
        return FormatMovieTime(
            minutes, static_cast<double>(movie.m_totalDuration) / movie.m_timeBase - minutes * 60);
    }
    if (IsSivFamily(movie.m_movieKind)) {
        const int v = Product32(movie.m_vsyncsPerFrame, movie.m_frameCount);
        const int minutes = v / 3600;
        return FormatMovieTime(minutes, v * static_cast<double>(0.016666668f) - minutes * 60.0);
    }
    if (movie.m_timeBase == 0) return FormatMovieTime(0, 0.0);
    const int t = Product32(movie.m_frameDuration, movie.m_frameCount);
    const int minutes = (t / movie.m_timeBase) / 60;
    return FormatMovieTime(minutes, static_cast<double>(t) / movie.m_timeBase - minutes * 60);
}

}  // namespace

std::string FormatMovieTime(int minutes, double seconds) {
    return FormatText("%d'", minutes) + FormatText("%05.2f\"", seconds);
}

FileInfoTexts BuildFileInfo(const Movie& movie) {
    FileInfoTexts info;
    info.imageSize = FormatText("%dx%d", movie.m_width, movie.m_height);
    info.frameRate = FrameRateText(movie);
    info.comment = CommentToUtf8(movie.Comment());
    if (movie.m_srcRate != 0) {
        info.sampleRate = FormatText("%dHz", movie.m_srcRate);
        info.channels = movie.m_channels == 1 ? "mono" : "stereo";
        info.soundType = movie.m_audioCoding != AudioCoding::Pcm ? "adpcm"
                         : movie.m_srcBits == 16                 ? "16bit"
                                                                 : "8bit";
    } else {
        info.sampleRate = info.channels = info.soundType = kNoSound;
    }
    info.frames = FormatText("%d", movie.m_frameCount);
    info.time = TimeText(movie);
    return info;
}

}  // namespace pelmora
