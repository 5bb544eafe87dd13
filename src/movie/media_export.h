#pragma once
// Any movie into the files of today's players, editors and archives: Matroska (lossless: FFV1
// pictures in RGB as shown, FLAC sound as played), MP4 (H.264 and AAC) and WebM (VP9 and Opus),
// or Matroska streamed to standard output. What is written is what the headless engine shows
// and plays, each picture at its own presentation time; the files go through libavformat's
// muxers, and a file target is replaced only by a complete file.

#include <optional>
#include <string>

#include "movie/avi_export.h"
#include "movie/media_encoders.h"
#include "playback/headless_player.h"

namespace pelmora {

enum class MediaContainer {
    Avi,  // our own AVI export
    Matroska,
    Mp4,
    WebM,
    MatroskaStream  // Matroska to standard output, written front to back
};

// The target that means standard output.
inline constexpr const char* kStandardOutput = "-";

// The container a target's name asks for: by its extension in any case, "-" for the stream;
// every other name keeps the AVI file convert always wrote.
MediaContainer ContainerForTarget(const std::string& target);

struct MediaExportOptions {
    MediaContainer container = MediaContainer::Matroska;
    VideoCodec video = VideoCodec::Ffv1;
    AudioCodec audio = AudioCodec::Flac;
    int quality = -1;  // the video codec's constant-quality level; -1: its default
};

// The codecs a container is written with when none are named.
MediaExportOptions DefaultMediaOptions(MediaContainer container);

// The codecs by their command-line names ("ffv1", "h264", "vp9", "copy"; "flac", "aac", "opus").
std::optional<VideoCodec> VideoCodecNamed(const std::string& name);
std::optional<AudioCodec> AudioCodecNamed(const std::string& name);

// Why `options` cannot be written (a codec the container does not carry, a quality for a codec
// without one); empty when they can.
std::string RefusedMediaOptions(const MediaExportOptions& options);

// Opens `path` in `headless` as the export reads it: display window 0 in the normal mode at
// zoom 1 on a 32-bit screen (whose slots hold the very pixels a 24-bit one shows, in the layout
// FFV1 takes as it is), and the sound output at the movie's own rate and channels.
[[nodiscard]] bool OpenForMediaExport(HeadlessPlayer& headless, const std::string& path);

// Plays the movie open in `headless` (opened by OpenForMediaExport) into `target`: a file, or
// standard output for kStandardOutput. FILM pictures are copied as they are stored for
// VideoCodec::Copy.
ExportResult ExportMovieMedia(HeadlessPlayer& headless, const std::string& target,
                              const MediaExportOptions& options,
                              ExportProgress* progress = nullptr);

}  // namespace pelmora
