#pragma once
// A movie of the SiV family or XVD into an AVI file that every player reads: what the engine
// shows and plays, written as it is presented. One uncompressed bottom-up 24-bit picture per
// frame at the display size, with the movie's own timing, and the sound the wave output was
// given, as PCM at the movie's own rate and channels. Nothing is kept beyond one frame's
// picture and the sound queued since the frame before.

#include <string>

#include "movie/avi_export.h"
#include "playback/headless_player.h"

namespace pelmora {

// Opens `path` in `headless` as the conversion needs it: on a 24-bit screen, display window 0
// in the normal mode at zoom 1, and the sound output opened by the system-rate rule (the
// movie's own rate and channels). False when it does not open as a movie.
[[nodiscard]] bool OpenForConversion(HeadlessPlayer& headless, const std::string& path);

// The engine of `headless` must have the movie open as OpenForConversion opens it.
// `limits` are the writer's (lowered by tests to reach its OpenDML parts with small movies).
ExportResult WritePlayedAvi(HeadlessPlayer& headless, AviSink& sink,
                            ExportProgress* progress = nullptr, AviWriterLimits limits = {});

// The same into the file `target`, which is replaced only by a complete AVI.
ExportResult ConvertPlayedMovieToAviFile(HeadlessPlayer& headless, const std::string& target,
                                         ExportProgress* progress = nullptr);

}  // namespace pelmora
