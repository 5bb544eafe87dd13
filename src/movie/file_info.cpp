/*
 * Turns the state of a movie into display strings. BuildFileInfo reads size, sound and frame count
 * from the movie itself and asks its reader for rate and duration, so both an open and a closed
 * movie yield a full set of texts.
 */
#include "movie/file_info.h"

#include "base/format_text.h"
#include "base/text_encoding.h"
#include "movie/movie.h"

namespace pelmora {
namespace {

constexpr const char* kNoSound = "-----";

}  // namespace

// The width of 5 counts the point and both decimals, so 3 and 7.5 give 3'07.50".
std::string FormatMovieTime(int minutes, double seconds) {
    return FormatText("%d'", minutes) + FormatText("%05.2f\"", seconds);
}

FileInfoTexts BuildFileInfo(const Movie& movie) {
    FileInfoTexts info;
    info.imageSize = FormatText("%dx%d", movie.m_width, movie.m_height);
    // Only an open movie has a reader to give its rate and time; a closed one shows none.
    const MovieReader* reader = movie.IsOpen() ? &movie.Reader() : nullptr;
    info.frameRate = FormatText("%.3ffps", reader ? reader->FramesPerSecond() : 0.0);
    info.comment = CommentToUtf8(movie.Comment());
    if (movie.SrcRate() != 0) {
        info.sampleRate = FormatText("%dHz", movie.SrcRate());
        info.channels = movie.Channels() == 1 ? "mono" : "stereo";
        // The bit depth matters for PCM alone; other codings read adpcm at whatever depth.
        info.soundType = movie.Coding() != AudioCoding::Pcm ? "adpcm"
                         : movie.SrcBits() == 16            ? "16bit"
                                                            : "8bit";
    } else {
        info.sampleRate = info.channels = info.soundType = kNoSound;
    }
    info.frames = FormatText("%d", movie.FrameCount());
    const MovieDuration duration = reader ? reader->Duration() : MovieDuration{};
    info.time = FormatMovieTime(duration.minutes, duration.seconds);
    return info;
}

}  // namespace pelmora
