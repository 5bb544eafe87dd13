#pragma once
// A FILM movie into an AVI file without decoding: each Cinepak picture, fixed up into a
// standard Cinepak frame, is stored as video samples (repeated for as many shortest frames as
// keep the movie's time), and each sound chunk, turned into little-endian interleaved PCM, as sound
// samples. The conversion reads the movie file itself, chunk after chunk in table order, through
// one working buffer, and leaves the file where it found it.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/movie_file.h"
#include "movie/avi_export.h"
#include "movie/film_reader.h"
#include "movie/movie.h"
#include "movie/vfw/avi_sink.h"

namespace pelmora {

inline constexpr const char* kFilmVideoStreamName = "PELMORA Cinepack Video #1";
inline constexpr const char* kFilmSoundStreamName = "PELMORA Cinepack Audio #1";

// What the conversion needs of an open FILM movie.
struct FilmExportSource {
    MovieFile* file = nullptr;
    // Every table entry in file order, offsets absolute; a picture's info2 is its duration.
    std::span<const SampleEntry> table;
    int64_t dataStart = 0;
    int32_t frameDuration = 0;  // the shortest picture's duration
    int32_t timeBase = 0;
    int32_t maxPictureBytes = 0;            // room for the largest picture chunk
    int32_t srcChunkBytes = 0;              // room for the largest sound chunk
    std::array<uint8_t, 40> videoFormat{};  // the compressed pictures' bitmap-info header
    int32_t width = 0, height = 0;
    int32_t srcRate = 0;  // 0: the movie plays silent, and its sound chunks are left out
    int32_t srcBits = 16, channels = 1;
};

// How often each picture is written so that the AVI's video keeps the FILM's time: the AVI
// shows every picture for whole shortest frames, so picture i is repeated until the video
// reaches the end of picture i, rounded to the nearest shortest frame. Counted on the running
// time, the video never drifts more than half a shortest frame from the movie, however
// uneven the durations; where each duration is a whole number of shortest frames it is
// repeated exactly that many times.
class FilmVideoTimeline {
  public:
    explicit FilmVideoTimeline(int32_t frameDuration) : m_frameDuration(frameDuration) {}
    // The samples of the next picture, which lasts `duration` time-base units.
    [[nodiscard]] int64_t Repeats(int32_t duration);

  private:
    [[nodiscard]] int64_t SamplesThrough(int64_t units) const;

    int32_t m_frameDuration;
    int64_t m_elapsed = 0;  // time-base units of the pictures so far
};

// The totals the stream headers need: F video samples (the pictures' repeats on the running
// time) and S sound bytes, and what the file will have to index.
struct FilmExportPlan {
    int64_t videoSamples = 0;  // F
    int64_t videoBytes = 0;
    int64_t largestPicture = 0;
    int64_t soundBytes = 0;  // S
    int64_t soundChunks = 0;
    int64_t largestSound = 0;
    int32_t blockAlign = 0;  // 0 without sound
};
FilmExportPlan PlanFilmExport(const FilmExportSource& source);

// Turns one sound chunk of `bytes` bytes (planar: all left samples, then all right; 16-bit
// big-endian or 8-bit signed) into interleaved little-endian PCM (8-bit unsigned). Returns the
// bytes written: whole frames only, none for a chunk too short to hold one.
int64_t ConvertFilmAudio(const uint8_t* source, uint8_t* destination, int64_t bytes,
                         int32_t channels, int32_t bits);

// The proposed name of the AVI file: the movie's file name without its folder, everything from
// its last "." replaced by ".avi" (".avi" appended when it has none).
std::string ProposedAviName(const std::string& moviePath);

// Writes the AVI into `sink`. Stops at the first failure and says why; the file position is
// restored either way. `limits` are the writer's (lowered by tests to reach its OpenDML parts
// with small movies).
ExportResult WriteFilmAvi(const FilmExportSource& source, AviSink& sink,
                          ExportProgress* progress = nullptr, AviWriterLimits limits = {});

// The conversion into the file `target`, which is replaced only by a complete AVI.
ExportResult ConvertFilmToAviFile(const FilmExportSource& source, const std::string& target,
                                  ExportProgress* progress = nullptr);

// The source description of the FILM movie open in `movie` (its file and tables).
FilmExportSource FilmExportSourceOf(Movie& movie);

}  // namespace pelmora
