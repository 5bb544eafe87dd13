// A stream's sample table, from whichever index the file offers. Each source is walked twice:
// once to count the samples, so that the table is one allocation of the size the file backs,
// and once to fill it. A source ends at its first entry that points outside the file: that is
// where a truncated file's data ends, and a hostile entry can do no more than cut the stream.

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "movie/vfw/avi_internal.h"

namespace pelmora {
namespace {

constexpr uint8_t kIndexOfIndexes = 0x00;  // AVI_INDEX_OF_INDEXES
constexpr uint8_t kIndexOfChunks = 0x01;   // AVI_INDEX_OF_CHUNKS
constexpr uint32_t kDeltaFrameBit = 0x80000000u;
constexpr int64_t kIndexHeaderBytes = 24;  // after the chunk header, before the entries
constexpr int64_t kIdx1EntryBytes = 16;
constexpr int64_t kSuperEntryBytes = 16;

uint64_t GetLittleEndian64(const uint8_t* bytes) {
    return uint64_t{GetLittleEndian32(bytes)} | (uint64_t{GetLittleEndian32(bytes + 4)} << 32);
}

// Fixed-size records, from the file through a small buffer or straight from memory.
class RecordReader {
  public:
    RecordReader(MovieFile& file, int64_t start, int64_t count, int64_t recordBytes)
        : m_file(&file), m_next(start), m_left(count), m_recordBytes(recordBytes) {}
    RecordReader(const uint8_t* records, int64_t count, int64_t recordBytes)
        : m_memory(records), m_left(count), m_recordBytes(recordBytes) {}

    // The next record; null at the end or when the file cannot be read.
    const uint8_t* Next() {
        if (m_left <= 0) return nullptr;
        --m_left;
        if (m_memory) {
            const uint8_t* record = m_memory;
            m_memory += m_recordBytes;
            return record;
        }
        if (m_used == m_filled && !Refill()) return nullptr;
        const uint8_t* record = m_buffer.data() + m_used;
        m_used += m_recordBytes;
        return record;
    }

  private:
    static constexpr int64_t kBufferBytes = 64 * 1024;

    [[nodiscard]] bool Refill() {
        int64_t records = std::min(m_left + 1, std::max<int64_t>(1, kBufferBytes / m_recordBytes));
        m_buffer.resize(static_cast<size_t>(records * m_recordBytes));
        if (!ReadFileAt(*m_file, m_next, m_buffer.data(), records * m_recordBytes)) {
            m_left = 0;
            return false;
        }
        m_next += records * m_recordBytes;
        m_used = 0;
        m_filled = records * m_recordBytes;
        return true;
    }

    MovieFile* m_file = nullptr;
    const uint8_t* m_memory = nullptr;
    int64_t m_next = 0;
    int64_t m_left;
    int64_t m_recordBytes;
    std::vector<uint8_t> m_buffer;
    int64_t m_used = 0;
    int64_t m_filled = 0;
};

// Sinks receive each chunk's data position, size and key flag and say whether to go on.
// Sound chunks that hold no whole block are no samples and are left out by both.
struct CountingSink {
    uint32_t blockAlign;
    int64_t count = 0;
    [[nodiscard]] bool Add(int64_t, uint32_t size, bool) {
        if (size >= blockAlign || blockAlign == 0) ++count;
        return true;
    }
};

struct FillingSink {
    uint32_t blockAlign;
    AviIndexEntry* entries;
    int64_t capacity;
    int64_t filled = 0;
    [[nodiscard]] bool Add(int64_t offset, uint32_t size, bool key) {
        if (blockAlign != 0 && size < blockAlign) return true;
        if (filled == capacity) return false;
        entries[filled++] = AviIndexEntry{offset, size, key ? 1u : 0u};
        return true;
    }
};

bool InsideFile(uint64_t dataOffset, uint32_t size, int64_t fileSize) {
    return dataOffset >= static_cast<uint64_t>(kChunkHeaderBytes) &&
           dataOffset <= static_cast<uint64_t>(fileSize) &&
           size <= static_cast<uint64_t>(fileSize) - dataOffset;
}

// The entries of one OpenDML standard index: 32-bit offsets from a base, the top bit of each
// size set for frames that are not key frames.
template <typename Sink>
[[nodiscard]] bool VisitStandardEntries(RecordReader& reader, uint64_t base, int64_t fileSize,
                                        Sink& sink) {
    while (const uint8_t* record = reader.Next()) {
        uint32_t rawSize = GetLittleEndian32(record + 4);
        uint64_t data = base + GetLittleEndian32(record);
        uint32_t size = rawSize & ~kDeltaFrameBit;
        if (!InsideFile(data, size, fileSize)) return false;
        if (!sink.Add(static_cast<int64_t>(data), size, (rawSize & kDeltaFrameBit) == 0))
            return false;
    }
    return true;
}

// The fields shared by super and standard index headers (the 24 bytes after the chunk header).
struct IndexHeader {
    uint16_t longsPerEntry;
    uint8_t type;
    uint32_t entriesInUse;
    uint64_t baseOffset;  // standard indexes only
};

IndexHeader ParseIndexHeader(const uint8_t* bytes) {
    return IndexHeader{GetLittleEndian16(bytes), bytes[3], GetLittleEndian32(bytes + 4),
                       GetLittleEndian64(bytes + 12)};
}

// Entries that fit in `payloadBytes` after the header, never more than the header claims.
int64_t UsableEntries(const IndexHeader& header, int64_t payloadBytes, int64_t entryBytes) {
    if (payloadBytes < kIndexHeaderBytes || entryBytes <= 0) return 0;
    return std::min<int64_t>(header.entriesInUse, (payloadBytes - kIndexHeaderBytes) / entryBytes);
}

// An 'ix##' chunk named by a super index entry.
template <typename Sink>
[[nodiscard]] bool VisitStandardIndexChunk(MovieFile& file, int64_t offset, int64_t fileSize,
                                           Sink& sink, int64_t* chunkEnd) {
    uint8_t head[kChunkHeaderBytes + kIndexHeaderBytes];
    if (offset > fileSize - static_cast<int64_t>(sizeof head)) return false;
    if (!ReadFileAt(file, offset, head, sizeof head)) return false;
    if (head[0] != 'i' || head[1] != 'x') return false;
    IndexHeader header = ParseIndexHeader(head + kChunkHeaderBytes);
    if (header.type != kIndexOfChunks || header.longsPerEntry < 2) return false;
    int64_t payload =
        std::min<int64_t>(GetLittleEndian32(head + 4), fileSize - offset - kChunkHeaderBytes);
    *chunkEnd = offset + kChunkHeaderBytes + payload;
    int64_t entryBytes = int64_t{header.longsPerEntry} * 4;
    RecordReader reader(file, offset + static_cast<int64_t>(sizeof head),
                        UsableEntries(header, payload, entryBytes), entryBytes);
    return VisitStandardEntries(reader, header.baseOffset, fileSize, sink);
}

// The stream's 'indx' chunk: usually a super index naming 'ix##' chunks, which must come in
// file order without overlapping (so that no chunk is counted twice); a standard index held
// in the header itself is read directly.
template <typename Sink>
void VisitOpenDml(MovieFile& file, int64_t fileSize, const std::vector<uint8_t>& indx, Sink& sink) {
    if (static_cast<int64_t>(indx.size()) < kIndexHeaderBytes) return;
    IndexHeader header = ParseIndexHeader(indx.data());
    int64_t payload = static_cast<int64_t>(indx.size());
    if (header.type == kIndexOfChunks && header.longsPerEntry >= 2) {
        int64_t entryBytes = int64_t{header.longsPerEntry} * 4;
        RecordReader reader(indx.data() + kIndexHeaderBytes,
                            UsableEntries(header, payload, entryBytes), entryBytes);
        // A damaged entry ends the index there; the entries before it stand.
        (void)VisitStandardEntries(reader, header.baseOffset, fileSize, sink);
        return;
    }
    if (header.type != kIndexOfIndexes || header.longsPerEntry != 4) return;
    int64_t count = UsableEntries(header, payload, kSuperEntryBytes);
    int64_t previousEnd = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint64_t offset = GetLittleEndian64(indx.data() + kIndexHeaderBytes + i * kSuperEntryBytes);
        if (offset < static_cast<uint64_t>(previousEnd) || offset > static_cast<uint64_t>(fileSize))
            return;
        if (!VisitStandardIndexChunk(file, static_cast<int64_t>(offset), fileSize, sink,
                                     &previousEnd))
            return;
    }
}

template <typename Sink>
void VisitIdx1(MovieFile& file, const AviFileLayout& layout, int number, Sink& sink) {
    RecordReader reader(file, layout.idx1Start, layout.idx1Bytes / kIdx1EntryBytes,
                        kIdx1EntryBytes);
    int64_t base = layout.idx1Absolute ? 0 : layout.moviStart;
    while (const uint8_t* record = reader.Next()) {
        uint32_t flags = GetLittleEndian32(record + 4);
        if ((flags & kAviIfList) || AviChunkStream(GetLittleEndian32(record)) != number) continue;
        uint64_t data =
            static_cast<uint64_t>(base) + GetLittleEndian32(record + 8) + kChunkHeaderBytes;
        uint32_t size = GetLittleEndian32(record + 12);
        if (!InsideFile(data, size, layout.fileSize)) return;
        if (!sink.Add(static_cast<int64_t>(data), size, (flags & kAviIfKeyFrame) != 0)) return;
    }
}

// Walks the chunks of [begin, end), going into 'rec ' lists one level deep. False when the
// walk must end: a chunk cut short (a truncated file), a read failure or a full sink.
template <typename Sink>
[[nodiscard]] bool ScanChunks(MovieFile& file, int64_t begin, int64_t end, int number, int depth,
                              Sink& sink) {
    int64_t position = begin;
    while (position + kChunkHeaderBytes <= end) {
        uint8_t head[kChunkHeaderBytes];
        if (!ReadFileAt(file, position, head, sizeof head)) return false;
        uint32_t id = GetLittleEndian32(head);
        int64_t size = GetLittleEndian32(head + 4);
        int64_t next = position + kChunkHeaderBytes + size + (size & 1);
        if (id == kFccList && depth == 0 && size >= 4) {
            int64_t listEnd = std::min(position + kChunkHeaderBytes + size, end);
            if (!ScanChunks(file, position + kListHeaderBytes, listEnd, number, 1, sink))
                return false;
        } else if (AviChunkStream(id) == number) {
            if (position + kChunkHeaderBytes + size > end) return false;
            if (!sink.Add(position + kChunkHeaderBytes, static_cast<uint32_t>(size), true))
                return false;
        }
        position = next;
    }
    return true;
}

template <typename Sink>
void VisitMoviLists(MovieFile& file, const AviFileLayout& layout, int number, Sink& sink) {
    for (const auto& [begin, end] : layout.moviLists) {
        if (!ScanChunks(file, begin, end, number, 0, sink)) return;
    }
}

enum class Source { OpenDml, Idx1, Scan };

template <typename Sink>
void Visit(Source source, MovieFile& file, const AviFileLayout& layout, int number,
           const std::vector<uint8_t>& superIndex, Sink& sink) {
    switch (source) {
        case Source::OpenDml:
            VisitOpenDml(file, layout.fileSize, superIndex, sink);
            break;
        case Source::Idx1:
            VisitIdx1(file, layout, number, sink);
            break;
        case Source::Scan:
            VisitMoviLists(file, layout, number, sink);
            break;
    }
}

// The OpenDML index covers every RIFF of a large file while idx1 covers the first only, so it
// comes first; a file without a usable index is walked.
Source ChooseSource(MovieFile& file, const AviFileLayout& layout, int number, uint32_t blockAlign,
                    const std::vector<uint8_t>& superIndex, int64_t* count) {
    for (Source source : {Source::OpenDml, Source::Idx1, Source::Scan}) {
        if (source == Source::OpenDml && superIndex.empty()) continue;
        if (source == Source::Idx1 && layout.idx1Bytes == 0) continue;
        CountingSink counter{blockAlign};
        Visit(source, file, layout, number, superIndex, counter);
        *count = counter.count;
        if (counter.count > 0) return source;
    }
    return Source::Scan;
}

[[nodiscard]] bool BuildKeyFrames(AviStreamIndex& index, int64_t count) {
    int64_t keys = 0;
    for (int64_t i = 0; i < count; ++i) keys += index.entries[i].key;
    if (keys == 0 || keys == count) return true;
    if (!AllocateBlock(index.keyFrames, keys)) return false;
    int64_t k = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (index.entries[i].key) index.keyFrames[k++] = i;
    }
    return true;
}

}  // namespace

int AviChunkStream(uint32_t chunkId) {
    char c0 = static_cast<char>(chunkId & 0xFF);
    char c1 = static_cast<char>((chunkId >> 8) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    if ((chunkId >> 16) == (AviFourCC("00pc") >> 16)) return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

bool ReadFileAt(MovieFile& file, int64_t offset, void* buffer, int64_t bytes) {
    if (bytes == 0) return true;
    return file.Seek(offset) && file.Read(buffer, bytes) == bytes;
}

bool BuildAviStreamIndex(MovieFile& file, const AviFileLayout& layout, int number,
                         uint32_t blockAlign, bool keyFlags, const std::vector<uint8_t>& superIndex,
                         AviStreamIndex& index) {
    int64_t count = 0;
    Source source = ChooseSource(file, layout, number, blockAlign, superIndex, &count);
    if (!AllocateBlock(index.entries, count)) return false;
    FillingSink filler{blockAlign, index.entries.data(), count};
    Visit(source, file, layout, number, superIndex, filler);
    count = filler.filled;  // fewer only when the file changed between the walks
    index.chunkCount = count;

    index.largestChunk = 0;
    for (int64_t i = 0; i < count; ++i)
        index.largestChunk = std::max(index.largestChunk, index.entries[i].size);
    if (blockAlign == 0) {
        index.length = count;
        return !keyFlags || BuildKeyFrames(index, count);
    }
    if (!AllocateBlock(index.firstBlock, count + 1)) return false;
    for (int64_t i = 0; i < count; ++i)
        index.firstBlock[i + 1] = index.firstBlock[i] + index.entries[i].size / blockAlign;
    index.length = index.firstBlock[count];
    return true;
}

}  // namespace pelmora
