#pragma once
// Our AVI file library: reads RIFF AVI files (idx1 or OpenDML indexes, AVIX extension RIFFs, or
// no index at all) and writes AVI files (plain ones with an idx1 index, OpenDML ones past 1 GiB).
// The platform's calls map onto it like this:
//
//   AVIFileOpen (read)       AviFile::Open              AVIFileOpen (write)   AviWriter::Create
//   AVIFileInfo              AviFile::Info              AVIFileCreateStream   AviWriter::AddStream
//   AVIFileGetStream         AviFile::GetStream         AVIStreamSetFormat    (part of AddStream)
//   AVIStreamInfo            AviStream::Info            AVIStreamWrite AviWriter::WriteSample
//   AVIStreamReadFormat      AviStream::Format          AVIFileRelease        AviWriter::Close
//   AVIStreamRead            AviStream::Read
//   AVIStreamFindSample      AviStream::FindKeyFrameAtOrBefore (FIND_PREV | FIND_KEY)
//   AVIStreamSampleToTime    AviStream::SampleToTime    AVIStreamTimeToSample
//   AviStream::TimeToSample
//
// Streams belong to their file and live until it is destroyed; releasing a stream is a no-op.
// Every size and offset read from a file is checked against the file; a damaged file either
// fails to open or reads what is intact, and nothing here throws on bad input.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/movie_file.h"
#include "movie/vfw/avi_sink.h"

namespace pelmora {

// A four-character code as it is stored in the file (first character in the lowest byte).
constexpr uint32_t AviFourCC(const char (&code)[5]) {
    return uint32_t{static_cast<uint8_t>(code[0])} |
           (uint32_t{static_cast<uint8_t>(code[1])} << 8) |
           (uint32_t{static_cast<uint8_t>(code[2])} << 16) |
           (uint32_t{static_cast<uint8_t>(code[3])} << 24);
}

inline constexpr uint32_t kAviTypeVideo = AviFourCC("vids");  // streamtypeVIDEO
inline constexpr uint32_t kAviTypeAudio = AviFourCC("auds");  // streamtypeAUDIO
inline constexpr uint32_t kAviIfKeyFrame = 0x10;              // AVIIF_KEYFRAME
inline constexpr uint32_t kAvifHasIndex = 0x10;               // AVIF_HASINDEX
inline constexpr int32_t kAviReadConvenient = -1;             // AVISTREAMREAD_CONVENIENT

struct AviRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The stream header (strh) and the stream's name (strn), as AVIStreamInfo reports them.
struct AviStreamInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint16_t wPriority = 0;
    uint16_t wLanguage = 0;
    uint32_t dwInitialFrames = 0;
    uint32_t dwScale = 1;
    uint32_t dwRate = 1;
    uint32_t dwStart = 0;
    // Reading: the number of samples the index holds (what Read can deliver), which corrects
    // headers that count only the first RIFF of a large file. Writing: filled in by Close.
    uint32_t dwLength = 0;
    // Reading: the header's value, but at least the largest sample in the index (so a buffer of
    // this size holds any one video sample) and at most the file's size. Writing: Close stores
    // the larger of this and the largest sample written.
    uint32_t dwSuggestedBufferSize = 0;
    int32_t dwQuality = -1;
    uint32_t dwSampleSize = 0;
    AviRect rcFrame;
    std::string name;
};

// The main header (avih), as AVIFileInfo reports it.
struct AviFileInfo {
    uint32_t dwMicroSecPerFrame = 0;
    uint32_t dwMaxBytesPerSec = 0;
    uint32_t dwFlags = 0;
    // As stored: in a file with AVIX extensions it counts the first RIFF only; the video
    // stream's length is the one to trust.
    uint32_t dwTotalFrames = 0;
    uint32_t dwStreams = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwWidth = 0;
    uint32_t dwHeight = 0;
};

// The outcomes of AviFile::GetStream that a caller tells apart (AVIERR_OK, AVIERR_NODATA,
// AVIERR_MEMORY).
enum class AviStatus { Ok, NoData, Memory };

struct AviStreamIndex;
struct AviFileLayout;
struct AviStreamParts;

// One stream of an open file. Samples are numbered from 0 (dwStart is reported, not applied).
// A video sample is one chunk. A PCM sound sample is one block (nBlockAlign bytes), counted
// across chunks; other sound with a fixed dwSampleSize is counted the same way, and sound with
// dwSampleSize 0 (variable bit rate) has one chunk per sample, like video.
class AviStream {
  public:
    ~AviStream();
    AviStream(const AviStream&) = delete;
    AviStream& operator=(const AviStream&) = delete;

    const AviStreamInfo& Info() const { return m_info; }
    // The strf bytes as stored: BITMAPINFOHEADER (+ colour table) for video, WAVEFORMAT(EX)
    // for sound. Format().size() is what AVIStreamReadFormat reports without a buffer.
    const std::vector<uint8_t>& Format() const { return m_format; }
    int64_t Length() const;
    // Bytes of one sample of a block-counted sound stream; 0 for streams counted in chunks.
    uint32_t BlockAlign() const { return m_blockAlign; }

    // AVIStreamRead. Reads from sample `start` up to `samples` samples (kAviReadConvenient:
    // the rest of the chunk holding `start`) into `buffer`, never more than `bufferBytes`.
    // Chunk-counted streams deliver whole chunks, block-counted ones whole blocks, as many as
    // fit. Without a buffer it only reports the bytes and samples it would read, and succeeds.
    // False (0 bytes, 0 samples) when `start` is not a sample of the stream; false with
    // *bytesRead = the bytes needed when not even one sample fits; false when the file cannot
    // be read. Either output may be null.
    bool Read(int64_t start, int32_t samples, void* buffer, int64_t bufferBytes, int64_t* bytesRead,
              int32_t* samplesRead);

    // Where in the file the data of sample `sample` of a chunk-counted stream starts; -1 for
    // block-counted streams and for samples the stream does not have.
    int64_t SampleFileOffset(int64_t sample) const;
    // Bytes `from` to `from + bytes` of sample `sample` of a chunk-counted stream, so that a
    // large sample can be read a part at a time. False when the stream has no such sample, the
    // part does not lie within it, or the file cannot be read.
    bool ReadPart(int64_t sample, int64_t from, void* buffer, int64_t bytes);

    // AVIStreamFindSample with FIND_PREV | FIND_KEY: the last key frame at or before `frame`
    // (a frame past the end searches from the last frame); -1 when there is none.
    int64_t FindKeyFrameAtOrBefore(int64_t frame) const;
    // Sound samples, and every sample of a stream whose index marks no key frame at all (or
    // that has no index), are key frames.
    bool IsKeyFrame(int64_t sample) const;

    // AVIStreamSampleToTime: sample × scale × 1000 / rate milliseconds, rounded to nearest
    // (halves up). AVIStreamTimeToSample: ms × rate / (scale × 1000), rounded down. Neither
    // clamps to the stream; a negative argument gives -1.
    int64_t SampleToTime(int64_t sample) const;
    int64_t TimeToSample(int64_t ms) const;

  private:
    friend class AviFile;
    AviStream() = default;
    // Reads the sample table once; false when memory cannot be had (and a later call retries).
    bool BuildIndex(const AviFileLayout& layout);
    bool ReadChunks(int64_t start, int32_t samples, uint8_t* buffer, int64_t room, int64_t* bytes,
                    int64_t* count);
    bool ReadBlocks(int64_t start, int32_t samples, uint8_t* buffer, int64_t room, int64_t* bytes,
                    int64_t* count);

    MovieFile* m_file = nullptr;
    int m_number = 0;  // the stream's number in chunk ids ("01wb" is stream 1)
    AviStreamInfo m_info;
    uint32_t m_headerBufferSize = 0;
    std::vector<uint8_t> m_format;
    std::vector<uint8_t> m_superIndex;  // the indx chunk's bytes, when the stream has one
    uint32_t m_blockAlign = 0;
    std::unique_ptr<AviStreamIndex> m_index;  // built on the first GetStream
};

// A RIFF AVI file open for reading.
class AviFile {
  public:
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // AVIFileOpen in read mode: reads the headers and finds the index. Null when the file cannot
    // be opened, is no AVI file, or its headers are damaged.
    static std::unique_ptr<AviFile> Open(const std::string& path);

    const AviFileInfo& Info() const { return m_info; }
    // The streams offered: those with a header, a format, and a scale and rate other than 0.
    int StreamCount() const { return static_cast<int>(m_streams.size()); }

    // AVIFileGetStream: the `index`-th offered stream of type `fccType` (0 = any type). Its index
    // is read on the first request; null with *status NoData when there is no such stream, or
    // Memory when its index cannot be held.
    AviStream* GetStream(uint32_t fccType, int index, AviStatus* status = nullptr);

  private:
    AviFile() = default;
    bool ReadHeaders();
    bool ReadHeaderList(int64_t begin, int64_t end);
    void FindExtensionRiffs(int64_t position);
    void OfferStream(AviStreamParts&& parts, int number);

    MovieFile m_file;
    AviFileInfo m_info;
    std::unique_ptr<AviFileLayout> m_layout;
    std::vector<std::unique_ptr<AviStream>> m_streams;
};

// Why the last call of an AviWriter failed.
enum class AviWriteError {
    None,
    BadCall,   // out of order, or with arguments it cannot take; nothing was written
    TooLarge,  // the sample or stream would pass what the file's headers and indexes can hold
    System,    // creating or writing the file failed (SystemError() says why): the writer stops
    NoRoom,    // the sink has no room for the planned file (CanHold); nothing was written
};

// How far one file may grow. Each RIFF (the first 'AVI ' and every 'AVIX' extension) stays
// within `partBytes`; `parts` RIFFs at most, which is the room each stream's super index keeps
// in the header. With one part the file is a plain AVI and nothing is reserved.
struct AviWriterLimits {
    static constexpr int64_t kMaxPartBytes = int64_t{1} << 30;
    static constexpr int kDefaultParts = 256;  // 256 GiB
    int64_t partBytes = kMaxPartBytes;         // lowered for tests; never above kMaxPartBytes
    int parts = kDefaultParts;
};

// What a caller expects to write to one stream, for AviWriter::CanHold.
struct AviStreamPlan {
    int64_t samples = 0;  // frames, or sound blocks
    int64_t chunks = 0;
    int64_t bytes = 0;
    int64_t largestChunk = 0;
};

// Writes an AVI file readable by every common player: a plain one (one RIFF with an idx1 index)
// while it fits in one part, else an OpenDML one: the first RIFF with its idx1, then 'AVIX'
// RIFFs, each stream's chunks indexed per RIFF by an 'ix##' chunk that its 'indx' super index
// names. Streams are added before the first sample; samples may then arrive in any
// interleaving. The first failed write stops the writer: every call after it fails and Close
// reports it.
class AviWriter {
  public:
    explicit AviWriter(AviWriterLimits limits = {});
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // AVIFileOpen with write and create: creates (or truncates) `path`, or writes into `sink`,
    // which must be empty and outlive the writer's Close.
    [[nodiscard]] bool Create(const std::string& path);
    [[nodiscard]] bool Create(AviSink& sink);
    // AVIFileCreateStream with AVIStreamSetFormat: a "vids" or "auds" stream with its header
    // (dwLength is computed; rcFrame and dwQuality are stored as given), its format (a sound
    // format must hold at least a WAVEFORMAT with a block align) and its name (none when
    // empty). The stream's number, or -1 when refused (after the first sample, a bad header, a
    // header that would not fit in a part).
    [[nodiscard]] int AddStream(const AviStreamInfo& info, const std::vector<uint8_t>& format);
    // Whether streams written as `plans` say (one plan per stream, in stream order) stay within
    // what the file can index, however they are interleaved (TooLarge when they do not), and
    // whether the sink has room for the file they make (NoRoom when it refuses).
    [[nodiscard]] bool CanHold(const std::vector<AviStreamPlan>& plans);
    // The whole file's size as the last CanHold planned it, from above: every chunk padded and
    // indexed, every RIFF with its headers.
    int64_t PlannedBytes() const { return m_plannedBytes; }
    // AVIStreamWrite: appends one sample (video: one frame; sound: `bytes` of whole blocks) as
    // one chunk, starting a new RIFF when the current one is full. Sound chunks are always
    // indexed as key frames: each plays on its own. A sample refused as TooLarge leaves what
    // was written as it was, and smaller samples may follow.
    [[nodiscard]] bool WriteSample(int stream, const void* data, int64_t bytes, bool keyFrame);
    // Writes the indexes and completes the headers. True only when every byte reached the file.
    [[nodiscard]] bool Close();

    // Why the last failing call failed; a System failure stays until the next Create.
    AviWriteError LastError() const { return m_error; }
    // errno of a System failure.
    int SystemError() const { return m_systemError; }
    // The failure in words (the system's text for System); empty when nothing failed.
    std::string ErrorText() const;

  private:
    struct ChunkEntry {
        int64_t dataOffset;  // from the file's start
        uint32_t size;
        bool key;
    };
    struct SuperEntry {
        int64_t offset;
        uint32_t bytes;
        uint32_t duration;
    };
    struct Stream {
        AviStreamInfo info;
        std::vector<uint8_t> format;
        uint32_t chunkId = 0;
        uint32_t blockAlign = 0;  // sound: samples are blocks
        int64_t length = 0;       // samples in the file
        int64_t firstPartChunks = 0;
        uint32_t largestChunk = 0;
        std::vector<ChunkEntry> part;  // this RIFF's chunks
        int64_t partLength = 0;
        std::vector<SuperEntry> superIndex;
    };
    bool Fail(AviWriteError error);
    bool FailSystem();
    bool Put(const void* data, size_t bytes);
    bool PutAt(int64_t offset, const std::vector<uint8_t>& bytes);
    int64_t SamplesOf(const Stream& stream, int64_t bytes) const;
    int64_t IndexBytesAfter(size_t stream) const;
    bool Fits(size_t stream, int64_t bytes) const;
    bool StartMovi();
    bool ClosePart(bool last);
    bool StartPart();
    std::array<uint32_t, 14> MainHeader(const Stream* video, uint32_t largestBuffer) const;
    std::vector<uint8_t> BuildHeader() const;

    AviWriterLimits m_limits;
    AviFileSink m_file;
    AviSink* m_sink = nullptr;
    AviWriteError m_error = AviWriteError::None;
    int64_t m_plannedBytes = 0;
    int m_systemError = 0;
    bool m_moviStarted = false;
    int64_t m_headerBytes = 0;  // RIFF header, hdrl and the movi list's header
    int m_parts = 0;            // RIFFs begun
    int64_t m_partStart = 0;    // of the current RIFF
    int64_t m_moviStart = 0;    // of the current movi list
    int64_t m_firstRiffEnd = 0;
    int64_t m_firstMoviEnd = 0;
    int64_t m_dataBytes = 0;  // every stream's chunks, headers included
    std::vector<Stream> m_streams;
    std::vector<uint8_t> m_idx1;  // the first RIFF's entries, while it is being written
};

}  // namespace pelmora
