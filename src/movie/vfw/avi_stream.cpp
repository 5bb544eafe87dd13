// Reading a stream by sample number, its key frames, and its timing.

#include <algorithm>
#include <limits>
#include <new>

#include "movie/vfw/avi_internal.h"

namespace pelmora {
namespace {

int64_t ClampToInt64(unsigned __int128 value) {
    constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(std::min(value, kMax));
}

}  // namespace

AviStream::~AviStream() = default;

bool AviStream::BuildIndex(const AviFileLayout& layout) {
    if (m_index) return true;
    std::unique_ptr<AviStreamIndex> index(new (std::nothrow) AviStreamIndex);
    if (!index || !BuildAviStreamIndex(*m_file, layout, m_number, m_blockAlign,
                                       m_info.fccType != kAviTypeAudio, m_superIndex, *index))
        return false;
    m_info.dwLength = static_cast<uint32_t>(
        std::min<int64_t>(index->length, std::numeric_limits<uint32_t>::max()));
    // No sample is larger than the file, whatever the header claims: a buffer of this size
    // holds any one sample and is never absurd.
    uint32_t headerBuffer =
        static_cast<uint32_t>(std::min<int64_t>(m_headerBufferSize, layout.fileSize));
    m_info.dwSuggestedBufferSize = std::max(headerBuffer, index->largestChunk);
    m_index = std::move(index);
    return true;
}

int64_t AviStream::Length() const {
    return m_index ? m_index->length : 0;
}

bool AviStream::Read(int64_t start, int32_t samples, void* buffer, int64_t bufferBytes,
                     int64_t* bytesRead, int32_t* samplesRead) {
    int64_t bytes = 0;
    int64_t count = 0;
    bool ok = false;
    if (start >= 0 && start < Length() && (samples > 0 || samples == kAviReadConvenient)) {
        int64_t room = std::max<int64_t>(0, bufferBytes);
        auto* out = static_cast<uint8_t*>(buffer);
        ok = m_blockAlign ? ReadBlocks(start, samples, out, room, &bytes, &count)
                          : ReadChunks(start, samples, out, room, &bytes, &count);
    }
    if (bytesRead) *bytesRead = bytes;
    if (samplesRead) *samplesRead = static_cast<int32_t>(count);
    return ok;
}

int64_t AviStream::SampleFileOffset(int64_t sample) const {
    if (m_blockAlign || !m_index || sample < 0 || sample >= m_index->chunkCount) return -1;
    return m_index->entries[sample].offset;
}

bool AviStream::ReadPart(int64_t sample, int64_t from, void* buffer, int64_t bytes) {
    if (m_blockAlign || !m_index || !buffer || sample < 0 || sample >= m_index->chunkCount) {
        return false;
    }
    const AviIndexEntry& entry = m_index->entries[sample];
    if (from < 0 || bytes < 0 || from > entry.size || bytes > entry.size - from) return false;
    return ReadFileAt(*m_file, entry.offset + from, buffer, bytes);
}

// Whole chunks from `start`, as many as asked for that fit.
bool AviStream::ReadChunks(int64_t start, int32_t samples, uint8_t* buffer, int64_t room,
                           int64_t* bytes, int64_t* count) {
    const AviIndexEntry* entries = m_index->entries.data();
    int64_t wanted = samples == kAviReadConvenient ? 1 : samples;
    int64_t last = std::min(start + wanted, m_index->chunkCount);
    int64_t total = 0;
    int64_t n = 0;
    for (int64_t i = start; i < last; ++i) {
        if (buffer && total + entries[i].size > room) break;
        total += entries[i].size;
        ++n;
    }
    if (n == 0) {
        *bytes = entries[start].size;
        return false;
    }
    if (buffer) {
        uint8_t* out = buffer;
        for (int64_t i = start; i < start + n; ++i) {
            if (!ReadFileAt(*m_file, entries[i].offset, out, entries[i].size)) return false;
            out += entries[i].size;
        }
    }
    *bytes = total;
    *count = n;
    return true;
}

// Whole blocks from `start`: the rest of its chunk when reading what is convenient, else as many
// as asked for that fit, across chunks.
bool AviStream::ReadBlocks(int64_t start, int32_t samples, uint8_t* buffer, int64_t room,
                           int64_t* bytes, int64_t* count) {
    const int64_t blockAlign = m_blockAlign;
    const int64_t* first = m_index->firstBlock.data();
    int64_t chunk = std::upper_bound(first, first + m_index->chunkCount + 1, start) - first - 1;
    int64_t wanted = samples == kAviReadConvenient ? first[chunk + 1] - start
                                                   : std::min<int64_t>(samples, Length() - start);
    wanted = std::min<int64_t>(wanted, std::numeric_limits<int32_t>::max());
    int64_t n = buffer ? std::min(wanted, room / blockAlign) : wanted;
    if (n == 0) {
        *bytes = wanted * blockAlign;
        return false;
    }
    if (buffer) {
        uint8_t* out = buffer;
        for (int64_t sample = start, left = n; left > 0; ++chunk) {
            int64_t within = sample - first[chunk];
            int64_t take = std::min(left, first[chunk + 1] - sample);
            const AviIndexEntry& entry = m_index->entries[chunk];
            if (!ReadFileAt(*m_file, entry.offset + within * blockAlign, out, take * blockAlign))
                return false;
            out += take * blockAlign;
            sample += take;
            left -= take;
        }
    }
    *bytes = n * blockAlign;
    *count = n;
    return true;
}

int64_t AviStream::FindKeyFrameAtOrBefore(int64_t frame) const {
    if (frame < 0 || Length() == 0) return -1;
    frame = std::min(frame, Length() - 1);
    const HeapArray<int64_t>& keys = m_index->keyFrames;
    if (keys.empty()) return frame;
    const int64_t* after = std::upper_bound(keys.data(), keys.data() + keys.size(), frame);
    return after == keys.data() ? -1 : after[-1];
}

bool AviStream::IsKeyFrame(int64_t sample) const {
    if (sample < 0 || sample >= Length()) return false;
    const HeapArray<int64_t>& keys = m_index->keyFrames;
    return keys.empty() || std::binary_search(keys.data(), keys.data() + keys.size(), sample);
}

int64_t AviStream::SampleToTime(int64_t sample) const {
    if (sample < 0) return -1;
    using Wide = unsigned __int128;
    Wide rate = m_info.dwRate;
    return ClampToInt64((Wide(sample) * m_info.dwScale * 2000 + rate) / (2 * rate));
}

int64_t AviStream::TimeToSample(int64_t ms) const {
    if (ms < 0) return -1;
    using Wide = unsigned __int128;
    return ClampToInt64(Wide(ms) * m_info.dwRate / (Wide(m_info.dwScale) * 1000));
}

}  // namespace pelmora
