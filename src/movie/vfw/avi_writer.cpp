// Writing a plain AVI file. The header's size is fixed once the streams are known, so the movi
// list starts right after the space the header will take; Close appends idx1 and then writes
// the header with the final lengths, sizes and buffer sizes over that space.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/byte_order.h"
#include "movie/vfw/avi_internal.h"

namespace pelmora {
namespace {

constexpr int64_t kIdx1EntryBytes = 16;
constexpr size_t kMaxFormatBytes = 1 << 20;
constexpr size_t kSoundFormatMinBytes = 14;  // WAVEFORMAT up to nBlockAlign

uint32_t SoundBlockAlignOf(const std::vector<uint8_t>& format) {
    return GetLittleEndian16(format.data() + 12);
}

uint32_t ClampToUint32(int64_t value) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

int16_t ClampToInt16(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// Little-endian bytes with lists whose sizes are filled in when they end.
class ByteWriter {
  public:
    void U16(uint16_t value) {
        size_t at = Grow(2);
        PutLittleEndian16(m_bytes.data() + at, value);
    }
    void U32(uint32_t value) {
        size_t at = Grow(4);
        PutLittleEndian32(m_bytes.data() + at, value);
    }
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    // A chunk of `size` bytes follows; the caller writes them, then Pad.
    void ChunkHeader(uint32_t id, uint32_t size) {
        U32(id);
        U32(size);
    }
    void Pad() {
        if (m_bytes.size() & 1) m_bytes.push_back(0);
    }
    void BeginList(uint32_t id, uint32_t type) {
        U32(id);
        m_openLists.push_back(m_bytes.size());
        U32(0);
        U32(type);
    }
    // `extra` counts bytes that belong to the list but are written elsewhere (the movi chunks).
    void EndList(int64_t extra = 0) {
        size_t at = m_openLists.back();
        m_openLists.pop_back();
        PutLittleEndian32(m_bytes.data() + at,
                          ClampToUint32(int64_t(m_bytes.size() - at - 4) + extra));
    }
    std::vector<uint8_t>& bytes() { return m_bytes; }

  private:
    size_t Grow(size_t bytes) {
        size_t at = m_bytes.size();
        m_bytes.resize(at + bytes);
        return at;
    }
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_openLists;
};

}  // namespace

AviWriter::~AviWriter() {
    // A writer given up without Close has nobody left to tell of a failure; the file is closed.
    if (m_out) (void)Close();
}

bool AviWriter::Create(const std::string& path) {
    if (m_out) return false;
    m_out = std::fopen(path.c_str(), "wb");
    m_failed = false;
    m_moviStarted = false;
    m_headerBytes = 0;
    m_position = 0;
    m_moviBytes = 0;
    m_fileBytes = 0;
    m_streams.clear();
    m_index.clear();
    return m_out != nullptr;
}

int AviWriter::AddStream(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    bool video = info.fccType == kAviTypeVideo;
    bool sound = info.fccType == kAviTypeAudio;
    if (!m_out || m_moviStarted || m_streams.size() >= kMaxAviStreams || (!video && !sound) ||
        info.dwScale == 0 || info.dwRate == 0 || format.empty() || format.size() > kMaxFormatBytes)
        return -1;
    if (sound && (format.size() < kSoundFormatMinBytes || SoundBlockAlignOf(format) == 0))
        return -1;
    int number = static_cast<int>(m_streams.size());
    char id[5] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                  video ? 'd' : 'w', video ? 'c' : 'b', '\0'};
    Stream stream;
    stream.info = info;
    stream.format = format;
    stream.chunkId = AviFourCC(id);
    m_streams.push_back(std::move(stream));
    return number;
}

bool AviWriter::Put(const void* data, size_t bytes) {
    if (m_failed) return false;
    if (bytes != 0 && std::fwrite(data, 1, bytes, m_out) != bytes) m_failed = true;
    m_position += static_cast<int64_t>(bytes);
    return !m_failed;
}

bool AviWriter::StartMovi() {
    m_headerBytes = static_cast<int64_t>(BuildHeader().size());
    m_moviStarted = true;
    if (std::fseek(m_out, static_cast<long>(m_headerBytes), SEEK_SET) != 0) m_failed = true;
    m_position = m_headerBytes;
    return !m_failed;
}

bool AviWriter::WriteSample(int stream, const void* data, int64_t bytes, bool keyFrame) {
    if (!m_out || m_failed || stream < 0 || stream >= static_cast<int>(m_streams.size()) ||
        bytes < 0 || (bytes > 0 && !data))
        return false;
    // The index that Close appends must fit as well.
    int64_t after = m_position + kChunkHeaderBytes + bytes + (bytes & 1) +
                    (static_cast<int64_t>(m_index.size()) + 1) * kIdx1EntryBytes +
                    kChunkHeaderBytes;
    if (after > m_maxFileBytes) return false;
    if (!m_moviStarted && !StartMovi()) return false;

    Stream& s = m_streams[static_cast<size_t>(stream)];
    bool sound = s.info.fccType == kAviTypeAudio;
    uint32_t offset = static_cast<uint32_t>(m_position - (m_headerBytes - 4));
    uint8_t head[kChunkHeaderBytes];
    PutLittleEndian32(head, s.chunkId);
    PutLittleEndian32(head + 4, static_cast<uint32_t>(bytes));
    const uint8_t pad = 0;
    if (!Put(head, sizeof head) || !Put(data, static_cast<size_t>(bytes)) ||
        ((bytes & 1) && !Put(&pad, 1)))
        return false;
    m_index.push_back(IndexEntry{s.chunkId, (keyFrame || sound) ? kAviIfKeyFrame : 0u, offset,
                                 static_cast<uint32_t>(bytes)});
    s.chunks += 1;
    s.bytes += bytes;
    s.largestChunk = std::max(s.largestChunk, static_cast<uint32_t>(bytes));
    return true;
}

bool AviWriter::Close() {
    if (!m_out) return false;
    // Every failure below is kept in m_failed, which Close reports at its end.
    if (!m_moviStarted) (void)StartMovi();
    int64_t idx1Start = m_position;
    std::vector<uint8_t> index(kChunkHeaderBytes + m_index.size() * kIdx1EntryBytes);
    PutLittleEndian32(index.data(), kFccIdx1);
    PutLittleEndian32(index.data() + 4, static_cast<uint32_t>(m_index.size() * kIdx1EntryBytes));
    uint8_t* entry = index.data() + kChunkHeaderBytes;
    for (const IndexEntry& e : m_index) {
        PutLittleEndian32(entry, e.chunkId);
        PutLittleEndian32(entry + 4, e.flags);
        PutLittleEndian32(entry + 8, e.offset);
        PutLittleEndian32(entry + 12, e.size);
        entry += kIdx1EntryBytes;
    }
    (void)Put(index.data(), index.size());
    m_moviBytes = idx1Start - m_headerBytes;
    m_fileBytes = m_position;

    std::vector<uint8_t> header = BuildHeader();
    if (!m_failed && std::fseek(m_out, 0, SEEK_SET) != 0) m_failed = true;
    (void)Put(header.data(), header.size());
    if (std::fflush(m_out) != 0) m_failed = true;
    if (std::fclose(m_out) != 0) m_failed = true;
    m_out = nullptr;
    return !m_failed;
}

int64_t AviWriter::StreamLength(const Stream& stream) {
    if (stream.info.fccType == kAviTypeAudio)
        return stream.bytes / SoundBlockAlignOf(stream.format);
    return stream.chunks;
}

std::array<uint32_t, 14> AviWriter::MainHeader(const Stream* video, uint32_t largestBuffer) const {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (video) {
        const AviStreamInfo& info = video->info;
        microSecPerFrame = ClampToUint32(std::llround(1e6 * info.dwScale / info.dwRate));
        if (video->chunks > 0) {
            double seconds = double(video->chunks) * info.dwScale / info.dwRate;
            maxBytesPerSec = ClampToUint32(std::llround(std::ceil(double(m_moviBytes) / seconds)));
        }
        width = ClampToUint32(int64_t{info.rcFrame.right} - info.rcFrame.left);
        height = ClampToUint32(int64_t{info.rcFrame.bottom} - info.rcFrame.top);
        if ((width == 0 || height == 0) && video->format.size() >= 12) {
            width =
                ClampToUint32(static_cast<int32_t>(GetLittleEndian32(video->format.data() + 4)));
            height = ClampToUint32(std::abs(
                int64_t{static_cast<int32_t>(GetLittleEndian32(video->format.data() + 8))}));
        }
    }
    return {microSecPerFrame,
            maxBytesPerSec,
            0,
            kAvifHasIndex,
            video ? video->chunks : 0,
            0,
            static_cast<uint32_t>(m_streams.size()),
            largestBuffer,
            width,
            height,
            0,
            0,
            0,
            0};
}

std::vector<uint8_t> AviWriter::BuildHeader() const {
    const Stream* video = nullptr;
    uint32_t largestBuffer = 0;
    for (const Stream& s : m_streams) {
        if (!video && s.info.fccType == kAviTypeVideo) video = &s;
        largestBuffer = std::max({largestBuffer, s.info.dwSuggestedBufferSize, s.largestChunk});
    }

    ByteWriter out;
    out.BeginList(kFccRiff, kFccAvi);
    out.BeginList(kFccList, kFccHdrl);
    out.ChunkHeader(kFccAvih, 56);
    for (uint32_t value : MainHeader(video, largestBuffer)) out.U32(value);
    for (const Stream& s : m_streams) {
        out.BeginList(kFccList, kFccStrl);
        out.ChunkHeader(kFccStrh, 56);
        const AviStreamInfo& info = s.info;
        for (uint32_t value : {info.fccType, info.fccHandler, info.dwFlags}) out.U32(value);
        out.U16(info.wPriority);
        out.U16(info.wLanguage);
        for (uint32_t value :
             {info.dwInitialFrames, info.dwScale, info.dwRate, info.dwStart,
              ClampToUint32(StreamLength(s)), std::max(info.dwSuggestedBufferSize, s.largestChunk),
              static_cast<uint32_t>(info.dwQuality), info.dwSampleSize})
            out.U32(value);
        for (int32_t edge :
             {info.rcFrame.left, info.rcFrame.top, info.rcFrame.right, info.rcFrame.bottom})
            out.U16(static_cast<uint16_t>(ClampToInt16(edge)));
        out.ChunkHeader(kFccStrf, static_cast<uint32_t>(s.format.size()));
        out.Bytes(s.format.data(), s.format.size());
        out.Pad();
        if (!info.name.empty()) {
            out.ChunkHeader(kFccStrn, static_cast<uint32_t>(info.name.size() + 1));
            out.Bytes(info.name.c_str(), info.name.size() + 1);
            out.Pad();
        }
        out.EndList();
    }
    out.EndList();
    out.BeginList(kFccList, kFccMovi);
    out.EndList(m_moviBytes);
    out.EndList(m_fileBytes - static_cast<int64_t>(out.bytes().size()));
    return std::move(out.bytes());
}

}  // namespace pelmora
