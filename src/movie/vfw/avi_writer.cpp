// Writing an AVI file. The header's size is fixed once the streams are known (each stream's
// super index and the OpenDML header keep the same room whether they are used or left as JUNK),
// so the first movi list starts right after the space the header takes. When a RIFF is full,
// its standard indexes go at the end of its movi list (the first RIFF's idx1 after that) and an
// AVIX RIFF follows; Close ends the last RIFF the same way and writes the header, with the final
// lengths, sizes, buffer sizes and super indexes, over that space. A file that never fills its
// first RIFF ends as a plain AVI: no standard indexes, the reserved room left as JUNK.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/byte_order.h"
#include "movie/vfw/avi_internal.h"

namespace pelmora {
namespace {

constexpr int64_t kIdx1EntryBytes = 16;
constexpr int64_t kIndexHeaderBytes = 24;  // of 'indx' and 'ix##', after the chunk header
constexpr int64_t kSuperEntryBytes = 16;
constexpr int64_t kStandardEntryBytes = 8;
constexpr int64_t kStandardIndexBytes = kChunkHeaderBytes + kIndexHeaderBytes;  // no entries
constexpr int64_t kExtendedHeaderBytes = 248;                                   // dmlh
constexpr int64_t kOdmlListBytes = kListHeaderBytes + kChunkHeaderBytes + kExtendedHeaderBytes;
constexpr int64_t kAvixHeadBytes = 2 * kListHeaderBytes;  // RIFF 'AVIX' and LIST 'movi'
constexpr uint8_t kIndexOfIndexes = 0x00;
constexpr uint8_t kIndexOfChunks = 0x01;
constexpr uint32_t kDeltaFrameBit = 0x80000000u;
constexpr uint32_t kFccJunk = AviFourCC("JUNK");
constexpr uint32_t kFccOdml = AviFourCC("odml");
constexpr uint32_t kFccDmlh = AviFourCC("dmlh");
constexpr int64_t kMaxUint32 = std::numeric_limits<uint32_t>::max();
// Bytes one chunk may cost its RIFF at most: its header, its pad byte, its standard index entry
// and its idx1 entry.
constexpr int64_t kChunkCostBytes = kChunkHeaderBytes + 1 + kStandardEntryBytes + kIdx1EntryBytes;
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
    void U64(uint64_t value) {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Zeros(size_t count) { m_bytes.resize(m_bytes.size() + count); }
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
    void Clear() { m_bytes.clear(); }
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

AviWriter::AviWriter(AviWriterLimits limits) : m_limits(limits) {
    m_limits.partBytes = std::min(m_limits.partBytes, AviWriterLimits::kMaxPartBytes);
    m_limits.parts = std::max(m_limits.parts, 1);
}

AviWriter::~AviWriter() {
    if (m_sink) (void)Close();
}

bool AviWriter::Fail(AviWriteError error) {
    if (m_error != AviWriteError::System) m_error = error;
    return false;
}

bool AviWriter::FailSystem() {
    m_error = AviWriteError::System;
    m_systemError = m_sink && m_sink->Error() != 0 ? m_sink->Error() : EIO;
    return false;
}

std::string AviWriter::ErrorText() const {
    switch (m_error) {
        case AviWriteError::None:
            return {};
        case AviWriteError::BadCall:
            return "the AVI writer was called out of order or with a bad argument";
        case AviWriteError::TooLarge:
            return "the AVI file would be larger than its indexes can hold";
        case AviWriteError::System:
            return std::error_code(m_systemError, std::generic_category()).message();
        case AviWriteError::NoRoom:
            return "there is no room for the AVI file";
    }
    return {};
}

bool AviWriter::Create(const std::string& path) {
    if (m_sink) return Fail(AviWriteError::BadCall);
    if (!m_file.Open(path)) {
        m_error = AviWriteError::System;
        m_systemError = m_file.Error();
        return false;
    }
    return Create(m_file);
}

bool AviWriter::Create(AviSink& sink) {
    if (m_sink || (&sink != &m_file && sink.Position() != 0)) return Fail(AviWriteError::BadCall);
    m_sink = &sink;
    m_error = AviWriteError::None;
    m_systemError = 0;
    m_moviStarted = false;
    m_headerBytes = 0;
    m_parts = 0;
    m_partStart = 0;
    m_moviStart = 0;
    m_firstRiffEnd = 0;
    m_firstMoviEnd = 0;
    m_dataBytes = 0;
    m_streams.clear();
    m_idx1.clear();
    if (sink.Error() != 0) {
        FailSystem();
        m_sink = nullptr;
        if (&sink == &m_file) (void)m_file.Close();
        return false;
    }
    return true;
}

int AviWriter::AddStream(const AviStreamInfo& info, const std::vector<uint8_t>& format) {
    bool video = info.fccType == kAviTypeVideo;
    bool sound = info.fccType == kAviTypeAudio;
    if (m_error == AviWriteError::System) return -1;
    if (!m_sink || m_moviStarted || m_streams.size() >= kMaxAviStreams || (!video && !sound) ||
        info.dwScale == 0 || info.dwRate == 0 || format.empty() ||
        format.size() > kMaxFormatBytes ||
        (sound && (format.size() < kSoundFormatMinBytes || SoundBlockAlignOf(format) == 0))) {
        Fail(AviWriteError::BadCall);
        return -1;
    }
    int number = static_cast<int>(m_streams.size());
    char id[5] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10),
                  video ? 'd' : 'w', video ? 'c' : 'b', '\0'};
    Stream stream;
    stream.info = info;
    stream.format = format;
    stream.chunkId = AviFourCC(id);
    stream.blockAlign = sound ? SoundBlockAlignOf(format) : 0;
    m_streams.push_back(std::move(stream));
    // The header and the first RIFF's own indexes must leave room for a chunk.
    int64_t header = static_cast<int64_t>(BuildHeader().size());
    int64_t indexes = kChunkHeaderBytes + static_cast<int64_t>(m_streams.size()) *
                                              (m_limits.parts > 1 ? kStandardIndexBytes : 0);
    if (header + indexes + kChunkCostBytes > m_limits.partBytes) {
        m_streams.pop_back();
        Fail(AviWriteError::TooLarge);
        return -1;
    }
    return number;
}

bool AviWriter::Put(const void* data, size_t bytes) {
    if (m_error == AviWriteError::System) return false;
    if (bytes == 0) return true;
    if (!m_sink->Write(std::span(static_cast<const uint8_t*>(data), bytes))) return FailSystem();
    return true;
}

bool AviWriter::PutAt(int64_t offset, const std::vector<uint8_t>& bytes) {
    if (m_error == AviWriteError::System) return false;
    if (!m_sink->WriteAt(offset, bytes)) return FailSystem();
    return true;
}

int64_t AviWriter::SamplesOf(const Stream& stream, int64_t bytes) const {
    return stream.blockAlign ? bytes / stream.blockAlign : 1;
}

// The indexes the current RIFF needs once one more chunk of `stream` is in it.
int64_t AviWriter::IndexBytesAfter(size_t stream) const {
    int64_t bytes = 0;
    if (m_parts == 1)
        bytes += kChunkHeaderBytes + static_cast<int64_t>(m_idx1.size()) + kIdx1EntryBytes;
    if (m_limits.parts == 1) return bytes;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        int64_t entries = static_cast<int64_t>(m_streams[i].part.size()) + (i == stream);
        if (entries > 0) bytes += kStandardIndexBytes + entries * kStandardEntryBytes;
    }
    return bytes;
}

bool AviWriter::Fits(size_t stream, int64_t bytes) const {
    int64_t used = m_sink->Position() - m_partStart;
    return used + kChunkHeaderBytes + bytes + (bytes & 1) + IndexBytesAfter(stream) <=
           m_limits.partBytes;
}

bool AviWriter::StartMovi() {
    std::vector<uint8_t> header = BuildHeader();
    m_headerBytes = static_cast<int64_t>(header.size());
    m_moviStarted = true;
    m_parts = 1;
    m_partStart = 0;
    m_moviStart = m_headerBytes - kListHeaderBytes;
    return Put(header.data(), header.size());
}

bool AviWriter::StartPart() {
    m_partStart = m_sink->Position();
    m_moviStart = m_partStart + kListHeaderBytes;
    m_parts += 1;
    ByteWriter out;
    out.BeginList(kFccRiff, kFccAvix);
    out.BeginList(kFccList, kFccMovi);
    return Put(out.bytes().data(), out.bytes().size());
}

bool AviWriter::CanHold(const std::vector<AviStreamPlan>& plans) {
    if (m_error == AviWriteError::System) return false;
    if (!m_sink || m_moviStarted || plans.size() != m_streams.size())
        return Fail(AviWriteError::BadCall);
    int64_t total = 0;
    int64_t largest = 0;
    for (const AviStreamPlan& plan : plans) {
        if (plan.samples < 0 || plan.chunks < 0 || plan.bytes < 0 || plan.largestChunk < 0)
            return Fail(AviWriteError::BadCall);
        if (plan.samples > kMaxUint32 || plan.largestChunk > kMaxUint32 ||
            plan.bytes > std::numeric_limits<int64_t>::max() / 2 ||
            plan.chunks > std::numeric_limits<int64_t>::max() / (4 * kChunkCostBytes))
            return Fail(AviWriteError::TooLarge);
        total += plan.bytes + plan.chunks * kChunkCostBytes;
        largest = std::max(largest, plan.largestChunk + kChunkCostBytes);
        if (total > std::numeric_limits<int64_t>::max() / 4) return Fail(AviWriteError::TooLarge);
    }
    // The first RIFF carries the most besides its chunks, so every RIFF has at least this room.
    int64_t fixed = static_cast<int64_t>(BuildHeader().size()) + kChunkHeaderBytes +
                    static_cast<int64_t>(m_streams.size()) * kStandardIndexBytes;
    int64_t room = m_limits.partBytes - fixed;
    if (largest > room) return Fail(AviWriteError::TooLarge);
    int64_t parts = 1;
    if (total > room) {
        // A RIFF is ended only when the next chunk does not fit, so each one that was ended
        // holds more than room - largest (and at least one chunk).
        int64_t filled = std::max(room - largest, kChunkCostBytes);
        parts = 1 + (total + filled - 1) / filled;
        if (parts > m_limits.parts) return Fail(AviWriteError::TooLarge);
    }
    // Every extension RIFF repeats its heads and each stream's standard index.
    const int64_t perPart = kAvixHeadBytes + kChunkHeaderBytes +
                            static_cast<int64_t>(m_streams.size()) * kStandardIndexBytes;
    m_plannedBytes = fixed + total + (parts - 1) * perPart;
    if (!m_sink->Reserve(m_plannedBytes)) return Fail(AviWriteError::NoRoom);
    return true;
}

bool AviWriter::WriteSample(int stream, const void* data, int64_t bytes, bool keyFrame) {
    if (m_error == AviWriteError::System) return false;
    if (!m_sink || stream < 0 || stream >= static_cast<int>(m_streams.size()) || bytes < 0 ||
        (bytes > 0 && !data))
        return Fail(AviWriteError::BadCall);
    size_t index = static_cast<size_t>(stream);
    if (bytes > kMaxUint32 ||
        m_streams[index].length + SamplesOf(m_streams[index], bytes) > kMaxUint32)
        return Fail(AviWriteError::TooLarge);
    if (!m_moviStarted && !StartMovi()) return false;
    if (!Fits(index, bytes)) {
        int64_t fresh = kAvixHeadBytes + kChunkHeaderBytes + bytes + (bytes & 1) +
                        kStandardIndexBytes + kStandardEntryBytes;
        if (m_parts >= m_limits.parts || fresh > m_limits.partBytes)
            return Fail(AviWriteError::TooLarge);
        if (!ClosePart(false) || !StartPart()) return false;
    }

    Stream& s = m_streams[index];
    bool sound = s.info.fccType == kAviTypeAudio;
    bool key = keyFrame || sound;
    int64_t chunkAt = m_sink->Position();
    uint8_t head[kChunkHeaderBytes];
    PutLittleEndian32(head, s.chunkId);
    PutLittleEndian32(head + 4, static_cast<uint32_t>(bytes));
    const uint8_t pad = 0;
    if (!Put(head, sizeof head) || !Put(data, static_cast<size_t>(bytes)) ||
        ((bytes & 1) && !Put(&pad, 1)))
        return false;
    if (m_parts == 1) {
        // idx1 offsets count from the first movi list's 'movi' code.
        uint8_t entry[kIdx1EntryBytes];
        PutLittleEndian32(entry, s.chunkId);
        PutLittleEndian32(entry + 4, key ? kAviIfKeyFrame : 0u);
        PutLittleEndian32(entry + 8, static_cast<uint32_t>(chunkAt - (m_moviStart + 8)));
        PutLittleEndian32(entry + 12, static_cast<uint32_t>(bytes));
        m_idx1.insert(m_idx1.end(), entry, entry + kIdx1EntryBytes);
    }
    s.part.push_back(ChunkEntry{chunkAt + kChunkHeaderBytes, static_cast<uint32_t>(bytes), key});
    int64_t samples = SamplesOf(s, bytes);
    s.length += samples;
    s.partLength += samples;
    s.largestChunk = std::max(s.largestChunk, static_cast<uint32_t>(bytes));
    m_dataBytes += kChunkHeaderBytes + bytes + (bytes & 1);
    return true;
}

// Ends the current RIFF. Its standard indexes are written unless it is the first and last, which
// makes the file a plain AVI.
bool AviWriter::ClosePart(bool last) {
    bool openDml = !(last && m_parts == 1);
    ByteWriter out;
    for (size_t i = 0; openDml && i < m_streams.size(); ++i) {
        Stream& s = m_streams[i];
        if (s.part.empty()) continue;
        int number = static_cast<int>(i);
        char id[5] = {'i', 'x', static_cast<char>('0' + number / 10),
                      static_cast<char>('0' + number % 10), '\0'};
        uint32_t entries = static_cast<uint32_t>(s.part.size());
        out.Clear();
        out.ChunkHeader(AviFourCC(id),
                        static_cast<uint32_t>(kIndexHeaderBytes + entries * kStandardEntryBytes));
        out.U16(2);
        out.Bytes("\0", 1);  // no subtype
        out.Bytes(&kIndexOfChunks, 1);
        out.U32(entries);
        out.U32(s.chunkId);
        out.U64(static_cast<uint64_t>(m_moviStart));
        out.U32(0);
        for (const ChunkEntry& e : s.part) {
            out.U32(static_cast<uint32_t>(e.dataOffset - m_moviStart));
            out.U32(e.size | (e.key ? 0u : kDeltaFrameBit));
        }
        s.superIndex.push_back(SuperEntry{m_sink->Position(),
                                          static_cast<uint32_t>(out.bytes().size()),
                                          static_cast<uint32_t>(s.partLength)});
        if (!Put(out.bytes().data(), out.bytes().size())) return false;
    }
    int64_t moviEnd = m_sink->Position();
    if (m_parts == 1) {
        uint8_t head[kChunkHeaderBytes];
        PutLittleEndian32(head, kFccIdx1);
        PutLittleEndian32(head + 4, static_cast<uint32_t>(m_idx1.size()));
        if (!Put(head, sizeof head) || !Put(m_idx1.data(), m_idx1.size())) return false;
        std::vector<uint8_t>().swap(m_idx1);
        m_firstMoviEnd = moviEnd;
        m_firstRiffEnd = m_sink->Position();
        for (Stream& s : m_streams) s.firstPartChunks = static_cast<int64_t>(s.part.size());
    } else {
        std::vector<uint8_t> size(4);
        PutLittleEndian32(size.data(), static_cast<uint32_t>(m_sink->Position() - m_partStart - 8));
        if (!PutAt(m_partStart + 4, size)) return false;
        PutLittleEndian32(size.data(), static_cast<uint32_t>(moviEnd - m_moviStart - 8));
        if (!PutAt(m_moviStart + 4, size)) return false;
    }
    for (Stream& s : m_streams) {
        s.part.clear();
        s.partLength = 0;
    }
    return true;
}

bool AviWriter::Close() {
    if (!m_sink) return Fail(AviWriteError::BadCall);
    bool ok = m_error != AviWriteError::System;
    if (ok && !m_moviStarted) ok = StartMovi();
    if (ok) ok = ClosePart(true);
    if (ok) ok = PutAt(0, BuildHeader());
    bool owned = m_sink == &m_file;
    m_sink = nullptr;
    if (owned && !m_file.Close() && ok) {
        m_error = AviWriteError::System;
        m_systemError = m_file.Error();
        ok = false;
    }
    return ok;
}

std::array<uint32_t, 14> AviWriter::MainHeader(const Stream* video, uint32_t largestBuffer) const {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    if (video) {
        const AviStreamInfo& info = video->info;
        microSecPerFrame = ClampToUint32(std::llround(1e6 * info.dwScale / info.dwRate));
        if (video->length > 0) {
            double seconds = double(video->length) * info.dwScale / info.dwRate;
            maxBytesPerSec = ClampToUint32(std::llround(std::ceil(double(m_dataBytes) / seconds)));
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
    // Readers that know one RIFF only find the first RIFF's frames; the OpenDML header counts
    // them all.
    return {microSecPerFrame,
            maxBytesPerSec,
            0,
            kAvifHasIndex,
            video ? ClampToUint32(video->firstPartChunks) : 0,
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
    const bool reserve = m_limits.parts > 1;
    const bool openDml = m_parts > 1;
    const size_t superEntries = static_cast<size_t>(m_limits.parts);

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
              ClampToUint32(s.length), std::max(info.dwSuggestedBufferSize, s.largestChunk),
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
        if (reserve) {
            const int64_t bytes = kIndexHeaderBytes + int64_t(superEntries) * kSuperEntryBytes;
            out.ChunkHeader(openDml ? kFccIndx : kFccJunk, static_cast<uint32_t>(bytes));
            if (openDml) {
                out.U16(4);
                out.Zeros(1);  // no subtype
                out.Bytes(&kIndexOfIndexes, 1);
                out.U32(static_cast<uint32_t>(s.superIndex.size()));
                out.U32(s.chunkId);
                out.Zeros(12);
                for (const SuperEntry& e : s.superIndex) {
                    out.U64(static_cast<uint64_t>(e.offset));
                    out.U32(e.bytes);
                    out.U32(e.duration);
                }
                out.Zeros((superEntries - s.superIndex.size()) *
                          static_cast<size_t>(kSuperEntryBytes));
            } else {
                out.Zeros(static_cast<size_t>(bytes));
            }
        }
        out.EndList();
    }
    if (reserve && openDml) {
        out.BeginList(kFccList, kFccOdml);
        out.ChunkHeader(kFccDmlh, static_cast<uint32_t>(kExtendedHeaderBytes));
        out.U32(video ? ClampToUint32(video->length) : 0);
        out.Zeros(static_cast<size_t>(kExtendedHeaderBytes - 4));
        out.EndList();
    } else if (reserve) {
        out.ChunkHeader(kFccJunk, static_cast<uint32_t>(kOdmlListBytes - kChunkHeaderBytes));
        out.Zeros(static_cast<size_t>(kOdmlListBytes - kChunkHeaderBytes));
    }
    out.EndList();
    out.BeginList(kFccList, kFccMovi);
    out.EndList(std::max<int64_t>(0, m_firstMoviEnd - m_headerBytes));
    out.EndList(std::max<int64_t>(0, m_firstRiffEnd - static_cast<int64_t>(out.bytes().size())));
    return std::move(out.bytes());
}

}  // namespace pelmora
