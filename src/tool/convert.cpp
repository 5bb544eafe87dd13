#include "tool/convert.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/free_space.h"

#include "movie/film_export.h"
#include "movie/media_export.h"
#include "movie/played_export.h"
#include "playback/headless_player.h"
#include "tool/cli.h"
#include "tool/progress.h"

namespace pelmora {
namespace {

class BarProgress final : public ExportProgress {
  public:
    explicit BarProgress(bool enabled) : m_enabled(enabled) {}
    // Whoever watches sees at once how large the file will grow.
    void Planned(int64_t bytes) override { m_label = "convert " + MegabytesText(bytes); }
    void Started(int64_t total) override {
        m_bar = std::make_unique<ProgressBar>(stderr, m_enabled, m_label, total);
    }
    void Advanced(int64_t done, int64_t) override {
        if (m_bar) m_bar->Update(done);
    }
    void Finish() {
        if (m_bar) m_bar->Finish();
    }

  private:
    bool m_enabled;
    std::string m_label = "convert";
    std::unique_ptr<ProgressBar> m_bar;
};

int Fail(const std::string& line) {
    std::fprintf(stderr, "pelmora-tool: %s\n", line.c_str());
    return 1;
}

// Takes "--video NAME" and "--audio NAME" out of `args`, which keeps the rest for ParseOptions.
bool TakeCodecNames(std::vector<std::string>& args, MediaExportOptions& media, bool& named,
                    std::string& error) {
    for (size_t i = 4; i < args.size();) {
        const bool video = args[i] == "--video";
        if (!video && args[i] != "--audio") {
            i += args[i] == "--quality" ? 2 : 1;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = args[i] + " needs a value";
            return false;
        }
        const std::string& name = args[i + 1];
        if (video) {
            const auto codec = VideoCodecNamed(name);
            if (codec) media.video = *codec;
            if (!codec) error = "unknown video codec " + name;
        } else {
            const auto codec = AudioCodecNamed(name);
            if (codec) media.audio = *codec;
            if (!codec) error = "unknown audio codec " + name;
        }
        if (!error.empty()) return false;
        named = true;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    }
    return true;
}

int ConvertToMedia(const std::string& moviePath, const std::string& target,
                   const MediaExportOptions& media, bool quiet) {
    // A movie is no text for a terminal to show.
    if (target == kStandardOutput && isatty(STDOUT_FILENO)) {
        return Fail("standard output is a terminal: give it to a program, or name a file");
    }
    HeadlessPlayer headless;
    if (!OpenForMediaExport(headless, moviePath)) {
        return Fail(moviePath + ": " + headless.OpenFailureReason());
    }
    if (media.video == VideoCodec::Copy &&
        headless.m_player.m_movie.Reader().Traits().conversion != Conversion::CopySamples) {
        return Fail(moviePath + ": only a FILM movie's pictures can be copied");
    }
    BarProgress progress(ProgressWanted(stderr, quiet));
    const ExportResult result = ExportMovieMedia(headless, target, media, &progress);
    progress.Finish();
    if (!result.Ok()) {
        return Fail(
            ExportFailureText(result, target == kStandardOutput ? "standard output" : target));
    }
    return 0;
}

}  // namespace

int RunConvert(const std::vector<std::string>& given) {
    if (given.size() < 4) return UsageError("convert takes a file and an output file");
    std::vector<std::string> args = given;
    const std::string moviePath = args[2];
    const std::string target = args[3];
    MediaExportOptions media = DefaultMediaOptions(ContainerForTarget(target));
    bool codecsNamed = false;
    ParsedOptions options;
    std::string error;
    if (!TakeCodecNames(args, media, codecsNamed, error) ||
        !ParseOptions(args, 4, {InRange("--quality", 0, kLargestVp9Quality)}, {"--quiet"}, options,
                      error)) {
        return UsageError(error);
    }
    media.quality = options.values[0].value_or(-1);
    if (codecsNamed || options.values[0]) {
        const std::string refused = RefusedMediaOptions(media);
        if (!refused.empty()) return UsageError(refused);
    }
    if (media.container != MediaContainer::Avi) {
        return ConvertToMedia(moviePath, target, media, options.flags[0]);
    }

    HeadlessPlayer headless;
    Player& player = headless.m_player;
    if (!OpenForConversion(headless, moviePath)) {
        return Fail(moviePath + ": cannot be opened as a movie");
    }
    const MovieReader& reader = player.m_movie.Reader();
    if (reader.Traits().conversion == Conversion::AlreadyAvi) {
        return Fail(moviePath + ": already an AVI file");
    }

    BarProgress progress(ProgressWanted(stderr, options.flags[0]));
    const ExportResult result =
        reader.Traits().conversion == Conversion::CopySamples
            ? ConvertFilmToAviFile(FilmExportSourceOf(player.m_movie), target, &progress)
            : ConvertPlayedMovieToAviFile(headless, target, &progress);
    progress.Finish();
    if (!result.Ok()) return Fail(ExportFailureText(result, target));
    return 0;
}

}  // namespace pelmora
