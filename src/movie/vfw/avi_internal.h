#pragma once
// What the AVI reader's parts share: chunk codes, where the file's data and indexes lie, and a
// stream's sample table.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/heap_block.h"
#include "base/movie_file.h"
#include "movie/vfw/avi_file.h"

namespace pelmora {

inline constexpr uint32_t kFccRiff = AviFourCC("RIFF");
inline constexpr uint32_t kFccList = AviFourCC("LIST");
inline constexpr uint32_t kFccAvi = AviFourCC("AVI ");
inline constexpr uint32_t kFccAvix = AviFourCC("AVIX");
inline constexpr uint32_t kFccHdrl = AviFourCC("hdrl");
inline constexpr uint32_t kFccAvih = AviFourCC("avih");
inline constexpr uint32_t kFccStrl = AviFourCC("strl");
inline constexpr uint32_t kFccStrh = AviFourCC("strh");
inline constexpr uint32_t kFccStrf = AviFourCC("strf");
inline constexpr uint32_t kFccStrn = AviFourCC("strn");
inline constexpr uint32_t kFccIndx = AviFourCC("indx");
inline constexpr uint32_t kFccMovi = AviFourCC("movi");
inline constexpr uint32_t kFccIdx1 = AviFourCC("idx1");

inline constexpr uint32_t kAviIfList = 0x01;  // an idx1 entry that names a 'rec ' list
inline constexpr int kMaxAviStreams = 100;    // chunk ids hold two decimal digits

// Bytes of a chunk header (code and size) and of a list header (the same and the list type).
inline constexpr int64_t kChunkHeaderBytes = 8;
inline constexpr int64_t kListHeaderBytes = 12;

// The stream number of a data chunk id such as "01wb"; -1 for other ids and palette changes.
int AviChunkStream(uint32_t chunkId);

// Reads exactly `bytes` at `offset`; false when the file ends first.
[[nodiscard]] bool ReadFileAt(MovieFile& file, int64_t offset, void* buffer, int64_t bytes);

struct AviFileLayout {
    int64_t fileSize = 0;
    int64_t moviStart =
        0;  // position of the first RIFF's 'movi' code: relative idx1 offsets start here
    std::vector<std::pair<int64_t, int64_t>> moviLists;  // [begin, end) of each movi list's chunks
    int64_t idx1Start = 0;
    int64_t idx1Bytes = 0;  // 0: no idx1
    bool idx1Absolute = false;
};

// What a stream list ('strl') holds.
struct AviStreamParts {
    bool hasHeader = false;
    AviStreamInfo info;
    std::vector<uint8_t> format;
    std::vector<uint8_t> superIndex;
};

struct AviIndexEntry {
    int64_t offset;  // of the chunk's data
    uint32_t size;
    uint32_t key;
};

struct AviStreamIndex {
    HeapArray<AviIndexEntry> entries;
    int64_t chunkCount = 0;  // entries in use
    // Block-counted sound: the first block of each chunk, then the total.
    HeapArray<int64_t> firstBlock;
    // Sample numbers of the key frames, ascending; empty when every sample is a key frame.
    HeapArray<int64_t> keyFrames;
    int64_t length = 0;
    uint32_t largestChunk = 0;
};

// Builds the sample table of stream `number` from its OpenDML index when it has one that
// yields samples, else from idx1, else by walking the movi lists. `blockAlign` 0 counts the
// stream in chunks; `keyFlags` says whether the index's key-frame flags mean anything (not for
// sound). False only when memory cannot be had.
[[nodiscard]] bool BuildAviStreamIndex(MovieFile& file, const AviFileLayout& layout, int number,
                                       uint32_t blockAlign, bool keyFlags,
                                       const std::vector<uint8_t>& superIndex,
                                       AviStreamIndex& index);

}  // namespace pelmora
