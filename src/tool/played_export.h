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

// The engine of `headless` must have the movie open on a 24-bit screen, display window 0 in the
// normal mode at zoom 1, and the sound output opened by the system-rate rule.
ExportResult WritePlayedAvi(HeadlessPlayer& headless, AviSink& sink,
                            ExportProgress* progress = nullptr);

// The same into the file `target`, which is replaced only by a complete AVI.
ExportResult ConvertPlayedMovieToAviFile(HeadlessPlayer& headless, const std::string& target,
                                         ExportProgress* progress = nullptr);

}  // namespace pelmora
