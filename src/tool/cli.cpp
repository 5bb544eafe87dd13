#include "tool/cli.h"

#include <algorithm>
#include <cstdio>

#ifndef PELMORA_VERSION
#error "PELMORA_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace pelmora {

ValueOption OneOf(std::string name, std::vector<int> allowed) {
    return ValueOption{std::move(name), [allowed = std::move(allowed)](int value) {
                           return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
                       }};
}

ValueOption InRange(std::string name, int first, int last) {
    return ValueOption{std::move(name),
                       [first, last](int value) { return value >= first && value <= last; }};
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

bool ParseOptions(const std::vector<std::string>& args, size_t first,
                  const std::vector<ValueOption>& options, const std::vector<std::string>& flags,
                  ParsedOptions& parsed, std::string& error) {
    parsed.values.assign(options.size(), std::nullopt);
    parsed.flags.assign(flags.size(), false);
    for (size_t i = first; i < args.size(); ++i) {
        const auto flag = std::find(flags.begin(), flags.end(), args[i]);
        if (flag != flags.end()) {
            parsed.flags[static_cast<size_t>(flag - flags.begin())] = true;
            continue;
        }
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const ValueOption& o) { return o.name == args[i]; });
        if (option == options.end()) {
            error = "unknown option " + args[i];
            return false;
        }
        if (i + 1 >= args.size()) {
            error = args[i] + " needs a value";
            return false;
        }
        const auto value = ParseInt(args[++i]);
        if (!value || !option->accepts(*value)) {
            error = "bad value for " + option->name + ": " + args[i];
            return false;
        }
        parsed.values[static_cast<size_t>(option - options.begin())] = value;
    }
    return true;
}

const char* ToolUsage() {
    return "usage: pelmora-tool info FILE...\n"
           "       pelmora-tool frames FILE OUTDIR [--screen-bits 8|15|16|24|32] [--mode 0..7] "
           "[--quiet]\n"
           "       pelmora-tool audio FILE OUT.wav [--rate 11025|22050|44100] [--bits 8|16] "
           "[--system-rate] [--quiet]\n"
           "       pelmora-tool thumbnail FILE OUT.png [--size N]\n"
           "       pelmora-tool convert FILE OUT.avi|OUT.mkv|OUT.mp4|OUT.webm|- [--video CODEC] "
           "[--audio CODEC]\n"
           "                    [--quality N] [--quiet]\n"
           "       pelmora-tool --help | --version\n";
}

std::string ToolHelp() {
    return std::string(
               "pelmora-tool: Pelmora's playback engine without a window, a sound card "
               "or a clock.\n\n") +
           ToolUsage() +
           "\n"
           "  info       print the file information of each FILE, a block per file\n"
           "  frames     write every picture shown during playback as BMP files into OUTDIR\n"
           "             (header.bmp, then NNNNN.bmp by frame number)\n"
           "  audio      write every byte the sound output queued as a WAV file\n"
           "  thumbnail  write the picture shown a tenth of the way into the movie as a PNG\n"
           "             that fits N x N pixels (default 256)\n"
           "  convert    write the movie into OUT by its extension, as the player presents\n"
           "             it: .mkv lossless FFV1 and FLAC, .mp4 H.264 and AAC, .webm VP9 and\n"
           "             Opus, - Matroska to standard output; any other name an AVI file\n"
           "             (FILM pictures and sound as they are stored, other kinds as\n"
           "             uncompressed 24-bit pictures and PCM sound)\n\n"
           "  --video    ffv1, h264, vp9 or copy (Matroska takes any; MP4 h264, WebM vp9);\n"
           "             copy keeps a FILM movie's Cinepak pictures as they are stored\n"
           "  --audio    flac, aac or opus (Matroska takes any; MP4 aac, WebM opus)\n"
           "  --quality  constant quality of h264 (0-51, default 18) or vp9 (0-63,\n"
           "             default 24); lower is better\n"
           "  --quiet    no progress bar (it is shown only while stderr is a terminal)\n\n"
           "Environment: PELMORA_SCREEN_BITS (8, 15, 16, 24 or 32) sets the screen format.\n"
           "Exit status: 0 on success, 1 when a file cannot be read or written, 2 on a usage "
           "error.\n"
           "See pelmora-tool(1).\n";
}

std::string ToolVersion() {
    return "pelmora-tool " PELMORA_VERSION "\n";
}

int UsageError(const std::string& why) {
    std::fprintf(stderr, "pelmora-tool: %s\n%s", why.c_str(), ToolUsage());
    return kExitUsage;
}

}  // namespace pelmora
