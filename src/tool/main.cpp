// pelmora-tool: the player's engine, headless and deterministic.
//
//   pelmora-tool info FILE
//   pelmora-tool frames FILE OUTDIR [--screen-bits 8|15|16|24|32] [--mode 0..7]
//   pelmora-tool audio FILE OUT.wav [--rate 11025|22050|44100] [--bits 8|16] [--system-rate]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "playback/file_info.h"
#include "playback/headless_player.h"
#include "tool/image_files.h"

namespace pelmora {
namespace {

constexpr const char* kUsage =
    "usage: pelmora-tool info FILE\n"
    "       pelmora-tool frames FILE OUTDIR [--screen-bits 8|15|16|24|32] [--mode 0..7]\n"
    "       pelmora-tool audio FILE OUT.wav [--rate 11025|22050|44100] [--bits 8|16] "
    "[--system-rate]\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "pelmora-tool: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int NotAMovie(const std::string& path) {
    std::fprintf(stderr, "pelmora-tool: %s: cannot be opened as a movie\n", path.c_str());
    return 1;
}

std::optional<int> ParseInt(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Parses "--name value" options into `values`; flags take no value. False on anything else.
bool ParseOptions(const std::vector<std::string>& args, size_t first,
                  const std::vector<std::pair<std::string, std::vector<int>>>& allowed,
                  const std::vector<std::string>& flags, std::vector<std::optional<int>>& values,
                  std::vector<bool>& flagsSet, std::string& error) {
    values.assign(allowed.size(), std::nullopt);
    flagsSet.assign(flags.size(), false);
    for (size_t i = first; i < args.size(); ++i) {
        bool known = false;
        for (size_t f = 0; f < flags.size(); ++f) {
            if (args[i] == flags[f]) flagsSet[f] = known = true;
        }
        for (size_t o = 0; o < allowed.size() && !known; ++o) {
            if (args[i] != allowed[o].first) continue;
            known = true;
            if (i + 1 >= args.size()) {
                error = args[i] + " needs a value";
                return false;
            }
            const auto value = ParseInt(args[++i]);
            bool ok = false;
            for (int candidate : allowed[o].second) ok = ok || (value && *value == candidate);
            if (!ok) {
                error = "bad value for " + allowed[o].first + ": " + args[i];
                return false;
            }
            values[o] = value;
        }
        if (!known) {
            error = "unknown option " + args[i];
            return false;
        }
    }
    return true;
}

int RunInfo(const std::vector<std::string>& args) {
    if (args.size() != 3) return UsageError("info takes one file");
    HeadlessPlayer headless;
    if (!headless.Open(args[2], DisplayFormatFromEnvironment())) return NotAMovie(args[2]);
    const FileInfoTexts info = BuildFileInfo(headless.m_player.m_movie);
    std::printf(
        "Image Size: %s\nFrames: %s\nFrame Rate: %s\nTime: %s\nSample Rate: %s\n"
        "PCM Type: %s\nChannel: %s\nComment: %s\n",
        info.imageSize.c_str(), info.frames.c_str(), info.frameRate.c_str(), info.time.c_str(),
        info.sampleRate.c_str(), info.soundType.c_str(), info.channels.c_str(),
        info.comment.c_str());
    return 0;
}

int RunFrames(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("frames takes a file and an output folder");
    std::vector<std::optional<int>> values;
    std::vector<bool> flags;
    std::string error;
    if (!ParseOptions(
            args, 4, {{"--screen-bits", {8, 15, 16, 24, 32}}, {"--mode", {0, 1, 2, 3, 4, 5, 6, 7}}},
            {}, values, flags, error)) {
        return UsageError(error);
    }
    const DisplayPixelFormat display =
        values[0] ? DisplayFormatForBits(*values[0]) : DisplayFormatFromEnvironment();
    const std::filesystem::path outDir = args[3];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);

    HeadlessPlayer headless;
    Player& player = headless.m_player;
    player.m_movieWnds[0].m_nMode = values[1].value_or(0);
    player.m_movieWnds[0].m_nZoom = 1;
    if (!headless.Open(args[2], display)) return NotAMovie(args[2]);

    bool failed = false;
    const auto writeShown = [&](const std::string& name) {
        const Movie& movie = player.m_movie;
        const auto bmp =
            EncodeBmp(*player.m_screen.m_pBitmapInfo, movie.m_displayWidth, movie.m_displayHeight,
                      movie.m_stride, player.m_movieWnds[0].m_pBits);
        if (!WriteWholeFile((outDir / name).string(), bmp)) failed = true;
    };
    writeShown("header.bmp");
    headless.PlayToEnd([&](int32_t frame) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.bmp", frame);
        writeShown(name);
    });
    if (failed) {
        std::fprintf(stderr, "pelmora-tool: cannot write into %s\n", outDir.string().c_str());
        return 1;
    }
    return 0;
}

int RunAudio(const std::vector<std::string>& args) {
    if (args.size() < 4) return UsageError("audio takes a file and an output file");
    std::vector<std::optional<int>> values;
    std::vector<bool> flags;
    std::string error;
    if (!ParseOptions(args, 4, {{"--rate", {11025, 22050, 44100}}, {"--bits", {8, 16}}},
                      {"--system-rate"}, values, flags, error)) {
        return UsageError(error);
    }
    HeadlessPlayer headless;
    Player& player = headless.m_player;
    player.m_pcm.pcmRate = values[0].value_or(44100);
    player.m_pcm.pcmBits = values[1].value_or(16);
    player.m_pcm.systemRateConversion = flags[0];
    if (!headless.Open(args[2], DisplayFormatFromEnvironment())) return NotAMovie(args[2]);
    headless.PlayToEnd([](int32_t) {});

    const WaveFormat format = player.m_waveOut.IsOpen()
                                  ? player.m_waveOut.m_format
                                  : WaveFormat{1, player.m_pcm.pcmRate, player.m_pcm.pcmBits};
    const auto wav = EncodeWav(format.channels, format.samplesPerSec, format.bitsPerSample,
                               headless.m_device.bytes());
    if (!WriteWholeFile(args[3], wav)) {
        std::fprintf(stderr, "pelmora-tool: cannot write %s\n", args[3].c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace pelmora

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 2) return pelmora::UsageError("no command");
    if (args[1] == "info") return pelmora::RunInfo(args);
    if (args[1] == "frames") return pelmora::RunFrames(args);
    if (args[1] == "audio") return pelmora::RunAudio(args);
    return pelmora::UsageError("unknown command " + args[1]);
}
