// Opening an AVI file: the RIFF's top-level chunks, the header list with its stream lists, the
// AVIX extension RIFFs of a large file, and the base of the idx1 offsets. A chunk whose size
// runs past its parent is cut at the parent's end, so a file truncated inside its movi list still
// opens and plays what it holds; a header list that is cut short refuses the file.

#include <algorithm>
#include <new>

#include "base/byte_order.h"
#include "base/heap_block.h"
#include "movie/vfw/avi_internal.h"

namespace pelmora {
namespace {

// Real files have a handful of top-level chunks per RIFF and a few AVIX RIFFs per gigabytes;
// the caps keep a file of millions of empty chunks from holding the open for minutes.
constexpr int kMaxTopLevelChunks = 4096;
constexpr int kMaxExtensionRiffs = 65536;
constexpr int64_t kMainHeaderBytes = 40;    // avih up to dwHeight
constexpr int64_t kStreamHeaderBytes = 48;  // strh up to dwSampleSize
constexpr int64_t kStreamHeaderRectBytes = 56;
constexpr uint16_t kWaveFormatPcm = 1;

struct MemoryChunk {
    uint32_t id = 0;
    uint32_t listType = 0;  // for lists; their data starts after it
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

// The chunks of a block of memory.
class MemoryChunks {
  public:
    MemoryChunks(const uint8_t* data, int64_t bytes) : m_next(data), m_left(bytes) {}

    [[nodiscard]] bool Next(MemoryChunk& chunk) {
        if (m_left < kChunkHeaderBytes) return false;
        int64_t declared = GetLittleEndian32(m_next + 4);
        int64_t size = std::min(declared, m_left - kChunkHeaderBytes);
        chunk = MemoryChunk{GetLittleEndian32(m_next), 0, m_next + kChunkHeaderBytes, size};
        if (chunk.id == kFccList && size >= 4) {
            chunk.listType = GetLittleEndian32(chunk.data);
            chunk.data += 4;
            chunk.size -= 4;
        }
        int64_t step = std::min(kChunkHeaderBytes + size + (size & 1), m_left);
        m_next += step;
        m_left -= step;
        return true;
    }

  private:
    const uint8_t* m_next;
    int64_t m_left;
};

int32_t GetLittleEndianSigned16(const uint8_t* bytes) {
    return static_cast<int16_t>(GetLittleEndian16(bytes));
}

AviFileInfo ParseMainHeader(const MemoryChunk& chunk) {
    const uint8_t* p = chunk.data;
    AviFileInfo info;
    info.dwMicroSecPerFrame = GetLittleEndian32(p);
    info.dwMaxBytesPerSec = GetLittleEndian32(p + 4);
    info.dwFlags = GetLittleEndian32(p + 12);
    info.dwTotalFrames = GetLittleEndian32(p + 16);
    info.dwStreams = GetLittleEndian32(p + 24);
    info.dwSuggestedBufferSize = GetLittleEndian32(p + 28);
    info.dwWidth = GetLittleEndian32(p + 32);
    info.dwHeight = GetLittleEndian32(p + 36);
    return info;
}

AviStreamInfo ParseStreamHeader(const MemoryChunk& chunk) {
    const uint8_t* p = chunk.data;
    AviStreamInfo info;
    info.fccType = GetLittleEndian32(p);
    info.fccHandler = GetLittleEndian32(p + 4);
    info.dwFlags = GetLittleEndian32(p + 8);
    info.wPriority = GetLittleEndian16(p + 12);
    info.wLanguage = GetLittleEndian16(p + 14);
    info.dwInitialFrames = GetLittleEndian32(p + 16);
    info.dwScale = GetLittleEndian32(p + 20);
    info.dwRate = GetLittleEndian32(p + 24);
    info.dwStart = GetLittleEndian32(p + 28);
    info.dwLength = GetLittleEndian32(p + 32);
    info.dwSuggestedBufferSize = GetLittleEndian32(p + 36);
    info.dwQuality = static_cast<int32_t>(GetLittleEndian32(p + 40));
    info.dwSampleSize = GetLittleEndian32(p + 44);
    if (chunk.size >= kStreamHeaderRectBytes) {
        info.rcFrame = AviRect{GetLittleEndianSigned16(p + 48), GetLittleEndianSigned16(p + 50),
                               GetLittleEndianSigned16(p + 52), GetLittleEndianSigned16(p + 54)};
    }
    return info;
}

// Bytes of one sound sample, or 0 when each chunk is one sample (variable bit rate).
uint32_t SoundBlockAlign(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    auto field = [&](size_t at) -> uint32_t {
        return format.size() >= at + 2 ? GetLittleEndian16(format.data() + at) : 0;
    };
    bool pcm = field(0) == kWaveFormatPcm;
    if (!pcm && info.dwSampleSize == 0) return 0;
    if (uint32_t blockAlign = field(12)) return blockAlign;
    if (info.dwSampleSize != 0) return info.dwSampleSize;
    return field(2) * ((field(14) + 7) / 8);
}

std::string ParseName(const MemoryChunk& chunk) {
    const auto* begin = reinterpret_cast<const char*>(chunk.data);
    return std::string(begin, std::find(begin, begin + chunk.size, '\0'));
}

AviStreamParts ParseStreamList(const MemoryChunk& list) {
    AviStreamParts parts;
    MemoryChunks chunks(list.data, list.size);
    MemoryChunk chunk;
    std::string name;
    while (chunks.Next(chunk)) {
        const uint8_t* end = chunk.data + chunk.size;
        if (chunk.id == kFccStrh && chunk.size >= kStreamHeaderBytes && !parts.hasHeader) {
            parts.info = ParseStreamHeader(chunk);
            parts.hasHeader = true;
        } else if (chunk.id == kFccStrf && parts.format.empty()) {
            parts.format.assign(chunk.data, end);
        } else if (chunk.id == kFccStrn && name.empty()) {
            name = ParseName(chunk);
        } else if (chunk.id == kFccIndx && parts.superIndex.empty()) {
            parts.superIndex.assign(chunk.data, end);
        }
    }
    parts.info.name = name;
    return parts;
}

}  // namespace

AviFile::~AviFile() = default;

std::unique_ptr<AviFile> AviFile::Open(const std::string& path) {
    std::unique_ptr<AviFile> file(new (std::nothrow) AviFile);
    if (!file || !file->m_file.Open(path) || !file->ReadHeaders()) return nullptr;
    return file;
}

namespace {

// The end of a RIFF (or list) that starts at `position` with `size`, cut at `limit`; a size of
// 0, which a writer that never finished leaves, reaches to `limit`.
int64_t ChunkEnd(int64_t position, int64_t size, int64_t limit) {
    if (size == 0) return limit;
    return std::min(position + kChunkHeaderBytes + size, limit);
}

struct ChunkHead {
    uint32_t id = 0;
    int64_t size = 0;
    uint32_t listType = 0;
};

[[nodiscard]] bool ReadChunkHead(MovieFile& file, int64_t position, int64_t limit,
                                 ChunkHead& head) {
    uint8_t bytes[kListHeaderBytes] = {};
    int64_t available = std::min<int64_t>(kListHeaderBytes, limit - position);
    if (available < kChunkHeaderBytes || !ReadFileAt(file, position, bytes, available))
        return false;
    head = ChunkHead{GetLittleEndian32(bytes), GetLittleEndian32(bytes + 4),
                     GetLittleEndian32(bytes + 8)};
    return true;
}

// Calls `visit(position, head, end)` for each top-level chunk of the RIFF [begin, end).
template <typename Visit>
[[nodiscard]] bool WalkRiff(MovieFile& file, int64_t begin, int64_t end, Visit visit) {
    int64_t position = begin;
    ChunkHead head;
    for (int n = 0; n < kMaxTopLevelChunks && ReadChunkHead(file, position, end, head); ++n) {
        int64_t declaredEnd = position + kChunkHeaderBytes + head.size;
        int64_t chunkEnd = std::min(declaredEnd, end);
        if (!visit(position, head, chunkEnd)) return false;
        if (declaredEnd >= end) break;
        position = declaredEnd + (head.size & 1);
    }
    return true;
}

bool IsMoviList(const ChunkHead& head) {
    return head.id == kFccList && head.listType == kFccMovi;
}

// Whether idx1 offsets count from the file's start rather than from the 'movi' code: the first
// entry's chunk id is looked for at both places.
bool Idx1IsAbsolute(MovieFile& file, const AviFileLayout& layout) {
    constexpr int kEntriesTried = 256;
    uint8_t entry[16];
    for (int i = 0; i < kEntriesTried && (i + 1) * 16 <= layout.idx1Bytes; ++i) {
        if (!ReadFileAt(file, layout.idx1Start + i * 16, entry, sizeof entry)) return false;
        uint32_t id = GetLittleEndian32(entry);
        if ((GetLittleEndian32(entry + 4) & kAviIfList) || AviChunkStream(id) < 0) continue;
        int64_t offset = GetLittleEndian32(entry + 8);
        uint8_t found[4];
        auto holds = [&](int64_t at) {
            return ReadFileAt(file, at, found, 4) && GetLittleEndian32(found) == id;
        };
        return !holds(layout.moviStart + offset) && holds(offset);
    }
    return false;
}

}  // namespace

bool AviFile::ReadHeaders() {
    m_layout.reset(new (std::nothrow) AviFileLayout);
    if (!m_layout) return false;
    AviFileLayout& layout = *m_layout;
    layout.fileSize = m_file.Size();
    ChunkHead riff;
    if (!ReadChunkHead(m_file, 0, layout.fileSize, riff) || riff.id != kFccRiff ||
        riff.listType != kFccAvi)
        return false;
    int64_t riffEnd = ChunkEnd(0, riff.size, layout.fileSize);

    bool haveHeader = false;
    auto visit = [&](int64_t at, const ChunkHead& head, int64_t end) {
        bool whole = at + kChunkHeaderBytes + head.size <= end;
        if (head.id == kFccList && head.listType == kFccHdrl && !haveHeader) {
            haveHeader = true;
            return whole && ReadHeaderList(at + kListHeaderBytes, end);
        }
        if (IsMoviList(head) && layout.moviLists.empty()) {
            layout.moviStart = at + kChunkHeaderBytes;
            layout.moviLists.emplace_back(at + kListHeaderBytes, ChunkEnd(at, head.size, riffEnd));
        } else if (head.id == kFccIdx1 && layout.idx1Bytes == 0 && whole) {
            // An index cut short would leave the chunks past the cut unindexed; walking the
            // movi list finds them all.
            layout.idx1Start = at + kChunkHeaderBytes;
            layout.idx1Bytes = head.size / 16 * 16;
        }
        return true;
    };
    if (!WalkRiff(m_file, kListHeaderBytes, riffEnd, visit) || !haveHeader) return false;

    FindExtensionRiffs(riffEnd + (riff.size & 1));
    layout.idx1Absolute = layout.idx1Bytes > 0 && Idx1IsAbsolute(m_file, layout);
    return true;
}

void AviFile::FindExtensionRiffs(int64_t position) {
    AviFileLayout& layout = *m_layout;
    ChunkHead riff;
    for (int n = 0;
         n < kMaxExtensionRiffs && ReadChunkHead(m_file, position, layout.fileSize, riff) &&
         riff.id == kFccRiff && riff.listType == kFccAvix;
         ++n) {
        int64_t end = ChunkEnd(position, riff.size, layout.fileSize);
        // The visitor never stops the walk, so it always ends true.
        (void)WalkRiff(m_file, position + kListHeaderBytes, end,
                       [&](int64_t at, const ChunkHead& head, int64_t) {
                           if (IsMoviList(head))
                               layout.moviLists.emplace_back(at + kListHeaderBytes,
                                                             ChunkEnd(at, head.size, end));
                           return true;
                       });
        if (end >= layout.fileSize) break;
        position = end + (riff.size & 1);
    }
}

bool AviFile::ReadHeaderList(int64_t begin, int64_t end) {
    ByteBlock block;
    if (end < begin || !AllocateBlock(block, end - begin) ||
        !ReadFileAt(m_file, begin, block.data(), end - begin))
        return false;
    MemoryChunks chunks(block.data(), end - begin);
    MemoryChunk chunk;
    bool haveMainHeader = false;
    int number = 0;
    while (chunks.Next(chunk)) {
        if (chunk.id == kFccAvih && chunk.size >= kMainHeaderBytes && !haveMainHeader) {
            m_info = ParseMainHeader(chunk);
            haveMainHeader = true;
        } else if (chunk.id == kFccList && chunk.listType == kFccStrl) {
            if (number < kMaxAviStreams) OfferStream(ParseStreamList(chunk), number);
            ++number;
        }
    }
    return haveMainHeader;
}

// A stream is offered only with a header and a format, and with a scale and rate other than 0,
// which would make its timing a division by zero.
void AviFile::OfferStream(AviStreamParts&& parts, int number) {
    if (!parts.hasHeader || parts.format.empty() || parts.info.dwScale == 0 ||
        parts.info.dwRate == 0)
        return;
    std::unique_ptr<AviStream> stream(new (std::nothrow) AviStream);
    if (!stream) return;
    stream->m_file = &m_file;
    stream->m_number = number;
    stream->m_info = std::move(parts.info);
    stream->m_headerBufferSize = stream->m_info.dwSuggestedBufferSize;
    stream->m_format = std::move(parts.format);
    stream->m_superIndex = std::move(parts.superIndex);
    if (stream->m_info.fccType == kAviTypeAudio)
        stream->m_blockAlign = SoundBlockAlign(stream->m_info, stream->m_format);
    m_streams.push_back(std::move(stream));
}

AviStream* AviFile::GetStream(uint32_t fccType, int index, AviStatus* status) {
    AviStatus result = AviStatus::NoData;
    AviStream* found = nullptr;
    int seen = 0;
    for (auto& stream : m_streams) {
        if (fccType != 0 && stream->m_info.fccType != fccType) continue;
        if (seen++ != index) continue;
        if (stream->BuildIndex(*m_layout)) {
            result = AviStatus::Ok;
            found = stream.get();
        } else {
            result = AviStatus::Memory;
        }
        break;
    }
    if (status) *status = result;
    return found;
}

}  // namespace pelmora
