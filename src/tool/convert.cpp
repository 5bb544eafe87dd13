#include "tool/convert.h"

#include <cstdio>
#include <memory>
#include <string>

#include "base/free_space.h"

#include "movie/film_export.h"
#include "playback/headless_player.h"
#include "tool/cli.h"
#include "tool/played_export.h"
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

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("convert takes a file and an output file");
    ParsedOptions options;
    std::string error;
    if (!ParseOptions(args, 4, {}, {"--quiet"}, options, error)) return UsageError(error);
    const std::string& moviePath = args[2];
    const std::string& target = args[3];

    HeadlessPlayer headless;
    Player& player = headless.m_player;
    if (!OpenForConversion(headless, moviePath)) {
        return Fail(moviePath + ": cannot be opened as a movie");
    }
    const MovieReader& reader = player.m_movie.Reader();
    if (reader.IsAviFile()) return Fail(moviePath + ": already an AVI file");

    BarProgress progress(ProgressWanted(stderr, options.flags[0]));
    const ExportResult result =
        reader.CanBeConverted()
            ? ConvertFilmToAviFile(FilmExportSourceOf(player.m_movie), target, &progress)
            : ConvertPlayedMovieToAviFile(headless, target, &progress);
    progress.Finish();
    if (!result.Ok()) return Fail(ExportFailureText(result, target));
    return 0;
}

}  // namespace pelmora
