#pragma once
// The texts of the file-information dialog, computed from the open movie.

#include <string>

namespace pelmora {

class Movie;

struct FileInfoTexts {
    std::string channels;
    std::string frameRate;
    std::string frames;
    std::string soundType;
    std::string sampleRate;
    std::string imageSize;
    std::string time;
    std::string comment;  // UTF-8
};

// The texts of the open movie; its reader gives the frame rate and the play time.
FileInfoTexts BuildFileInfo(const Movie& movie);

// "M'SS.ss\"": whole minutes, then the remaining seconds with two integer digits.
std::string FormatMovieTime(int minutes, double seconds);

}  // namespace pelmora
