// pelmora-tool: the player's engine, headless and deterministic.
//
//   pelmora-tool info FILE...
//   pelmora-tool frames FILE OUTDIR [--screen-bits 8|15|16|24|32] [--mode 0..7] [--quiet]
//   pelmora-tool audio FILE OUT.wav [--rate 11025|22050|44100] [--bits 8|16] [--system-rate]
//                [--quiet]
//   pelmora-tool thumbnail FILE OUT.png [--size N]
//   pelmora-tool convert FILE OUT.avi [--quiet]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/file_replacement.h"
#include "movie/file_info.h"
#include "playback/headless_player.h"
#include "tool/cli.h"
#include "tool/convert.h"
#include "tool/image_files.h"
#include "tool/png_file.h"
#include "tool/progress.h"
#include "tool/thumbnail.h"
#include "tool/wav_file.h"

namespace pelmora {
namespace {

constexpr int kDefaultThumbnailSize = 256;
constexpr int kLargestThumbnailSize = 4096;

// The one line of a file that was refused, with the reason: the system's for a file that could
// not be opened, "not a movie", or "damaged: " and the check its header did not pass.
int NotAMovie(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "pelmora-tool: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// Prints the file information of `path`, after `separator` and headed by the path when
// `withPath`; false (and nothing printed, `whyNot` set) when it does not open as a movie.
bool PrintInfo(const std::string& path, bool withPath, const char* separator, std::string& whyNot) {
    HeadlessPlayer headless;
    if (!headless.Open(path, DisplayFormatFromEnvironment())) {
        whyNot = headless.OpenFailureReason();
        return false;
    }
    const FileInfoTexts info = BuildFileInfo(headless.m_player.m_movie);
    std::fputs(separator, stdout);
    if (withPath) std::printf("%s\n", path.c_str());
    std::printf(
        "Image Size: %s\nFrames: %s\nFrame Rate: %s\nTime: %s\nSample Rate: %s\n"
        "PCM Type: %s\nChannel: %s\nComment: %s\n",
        info.imageSize.c_str(), info.frames.c_str(), info.frameRate.c_str(), info.time.c_str(),
        info.sampleRate.c_str(), info.soundType.c_str(), info.channels.c_str(),
        info.comment.c_str());
    return true;
}

// One file prints its block alone; several print a block each, headed by the path, with a
// blank line between. Files that fail are named on stderr and the others still printed.
int RunInfo(const std::vector<std::string>& args) {
    if (args.size() < 3) return UsageError("info takes one or more files");
    const bool several = args.size() > 3;
    bool failed = false;
    bool printedAny = false;
    for (size_t i = 2; i < args.size(); ++i) {
        std::string whyNot;
        if (PrintInfo(args[i], several, printedAny ? "\n" : "", whyNot)) {
            printedAny = true;
        } else {
            std::fflush(stdout);
            NotAMovie(args[i], whyNot);
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

int RunFrames(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("frames takes a file and an output folder");
    ParsedOptions options;
    std::string error;
    if (!ParseOptions(args, 4,
                      {OneOf("--screen-bits", {8, 15, 16, 24, 32}), InRange("--mode", 0, 7)},
                      {"--quiet"}, options, error)) {
        return UsageError(error);
    }
    const DisplayPixelFormat display = options.values[0] ? DisplayFormatForBits(*options.values[0])
                                                         : DisplayFormatFromEnvironment();
    const std::filesystem::path outDir = args[3];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);

    HeadlessPlayer headless;
    Player& player = headless.m_player;
    player.m_window.m_movieWnds[0].m_nMode = options.values[1].value_or(0);
    player.m_window.m_movieWnds[0].m_nZoom = 1;
    if (!headless.Open(args[2], display)) return NotAMovie(args[2], headless.OpenFailureReason());

    // Each picture is whole or absent, and the first one that cannot be written ends the
    // writing: after a full disk the folder holds only pictures that can be trusted.
    std::string failure;
    int64_t written = 0;
    const auto writeShown = [&](const std::string& name) {
        if (!failure.empty()) return;
        const Movie& movie = player.m_movie;
        const auto bmp =
            EncodeBmp(*player.m_screen.m_pBitmapInfo, movie.m_displayWidth, movie.m_displayHeight,
                      movie.m_stride, player.m_window.m_movieWnds[0].m_pBits);
        const std::string path = (outDir / name).string();
        std::string whyNot;
        if (ReplaceFileContents(path, bmp, &whyNot, Durability::Unsynced)) {
            ++written;
        } else {
            failure = path + ": cannot be written: " + whyNot;
            if (player.State() == PlayState::Playing) player.OnPlay();  // pausing ends the run
        }
    };
    writeShown("header.bmp");
    ProgressBar progress(stderr, ProgressWanted(stderr, options.flags[0]), "frames",
                         player.m_movie.FrameCount());
    if (failure.empty()) {
        headless.PlayToEnd([&](int32_t frame) {
            char name[32];
            std::snprintf(name, sizeof name, "%05d.bmp", frame);
            writeShown(name);
            progress.Update(frame + 1);
        });
    }
    progress.Finish();
    if (!failure.empty()) {
        std::fprintf(stderr, "pelmora-tool: %s (%lld pictures written)\n", failure.c_str(),
                     static_cast<long long>(written));
        return 1;
    }
    return 0;
}

int RunAudio(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("audio takes a file and an output file");
    ParsedOptions options;
    std::string error;
    if (!ParseOptions(args, 4, {OneOf("--rate", {11025, 22050, 44100}), OneOf("--bits", {8, 16})},
                      {"--system-rate", "--quiet"}, options, error)) {
        return UsageError(error);
    }
    HeadlessPlayer headless;
    Player& player = headless.m_player;
    player.m_options.m_pcm.pcmRate = options.values[0].value_or(44100);
    player.m_options.m_pcm.pcmBits = options.values[1].value_or(16);
    player.m_options.m_pcm.systemRateConversion = options.flags[0];
    if (!headless.Open(args[2], DisplayFormatFromEnvironment())) {
        return NotAMovie(args[2], headless.OpenFailureReason());
    }

    // The format is settled when the movie opens; the sound goes to the file as it is queued.
    const WaveFormat format =
        player.m_waveOut.IsOpen()
            ? player.m_waveOut.m_format
            : WaveFormat{1, player.m_options.m_pcm.pcmRate, player.m_options.m_pcm.pcmBits};
    WavFileWriter wav;
    bool written = wav.Begin(args[3], format.channels, format.samplesPerSec, format.bitsPerSample);
    if (written) {
        headless.m_device.StreamTo(
            [&wav](std::span<const uint8_t> bytes) { return wav.Append(bytes); });
        ProgressBar progress(stderr, ProgressWanted(stderr, options.flags[1]), "audio",
                             player.m_movie.FrameCount());
        headless.PlayToEnd([&](int32_t frame) { progress.Update(frame + 1); });
        headless.m_device.StreamTo(nullptr);
        written = !headless.m_device.StreamFailed() && wav.Finish();
    }
    if (!written) {
        std::fprintf(stderr, "pelmora-tool: cannot write %s\n", args[3].c_str());
        return 1;
    }
    return 0;
}

int RunThumbnail(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("thumbnail takes a file and an output file");
    ParsedOptions options;
    std::string error;
    if (!ParseOptions(args, 4, {InRange("--size", 1, kLargestThumbnailSize)}, {}, options, error)) {
        return UsageError(error);
    }
    RgbImage picture;
    std::string whyNot;
    if (!CaptureTenthFrame(args[2], picture, &whyNot)) return NotAMovie(args[2], whyNot);
    if (!WritePngFile(args[3],
                      ScaleToFit(picture, options.values[0].value_or(kDefaultThumbnailSize)),
                      &whyNot)) {
        std::fprintf(stderr, "pelmora-tool: %s: cannot be written: %s\n", args[3].c_str(),
                     whyNot.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace pelmora

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 2) return pelmora::UsageError("no command");
    const std::string& command = args[1];
    if (command == "--help" || command == "--version") {
        const std::string text = command == "--help" ? pelmora::ToolHelp() : pelmora::ToolVersion();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "info") return pelmora::RunInfo(args);
    if (command == "frames") return pelmora::RunFrames(args);
    if (command == "audio") return pelmora::RunAudio(args);
    if (command == "thumbnail") return pelmora::RunThumbnail(args);
    if (command == "convert") return pelmora::RunConvert(args);
    return pelmora::UsageError("unknown command " + command);
}
