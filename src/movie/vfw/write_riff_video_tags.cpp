// Build step: writes libavformat's table of AVI picture codes as C++ initialisers, one
// "{code, codec}," a line, for riff_video_tags.cpp.
//   pelmora-riff-tags OUT.inc
// The library declares its table entries without their members; they have been a codec and a
// code, in that order, since the table was made public. Every entry read is checked against the
// library's own look-ups, so a different layout fails the build instead of writing a wrong
// table.

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.inc\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    struct Entry {
        AVCodecID id;
        unsigned int tag;
    };
    const AVCodecTag* const table = avformat_get_riff_video_tags();
    const AVCodecTag* const tables[] = {table, nullptr};
    int written = 0;
    for (auto* entry = reinterpret_cast<const Entry*>(table); entry->id != AV_CODEC_ID_NONE;
         ++entry, ++written) {
        // The library answers a code with its first entry.
        const Entry* first = reinterpret_cast<const Entry*>(table);
        while (first->tag != entry->tag) ++first;
        if (av_codec_get_id(tables, entry->tag) != first->id) {
            std::fprintf(stderr, "%s: libavformat's table is not laid out as expected\n", argv[0]);
            std::fclose(out);
            return 1;
        }
        std::fprintf(out, "{0x%08xu, %d},\n", entry->tag, static_cast<int>(entry->id));
    }
    if (written == 0) {
        std::fprintf(stderr, "%s: libavformat's table is empty\n", argv[0]);
        std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
