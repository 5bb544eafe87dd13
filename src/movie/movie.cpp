#include "movie/movie.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "movie/avi_reader.h"
#include "movie/film_reader.h"
#include "movie/siv_reader.h"
#include "movie/xvd_reader.h"

namespace pelmora {
namespace {

constexpr int kSignatureBytes = 3;

// The kinds in the order their signatures are tried, each with the reader that opens it.
struct KindDescriptor {
    const char* signature;
    MovieKind kind;
    std::unique_ptr<MovieReader> (*makeReader)(Movie& movie, MovieKind kind);
};

template <typename Reader>
std::unique_ptr<MovieReader> Make(Movie& movie, MovieKind kind) {
    if constexpr (std::is_constructible_v<Reader, Movie&, MovieKind>) {
        return std::make_unique<Reader>(movie, kind);
    } else {
        return std::make_unique<Reader>(movie);
    }
}

constexpr KindDescriptor kKinds[] = {
    {"SiV", MovieKind::SiV, Make<SivFamilyReader>}, {"SjV", MovieKind::SjV, Make<SivFamilyReader>},
    {"VPK", MovieKind::VPK, Make<SivFamilyReader>}, {"XVD", MovieKind::XVD, Make<XvdReader>},
    {"FIL", MovieKind::FILM, Make<FilmReader>},     {"RIF", MovieKind::AVI, Make<AviReader>},
};

const KindDescriptor* FindKind(const char* signature) {
    for (const KindDescriptor& kind : kKinds) {
        if (std::memcmp(signature, kind.signature, kSignatureBytes) == 0) return &kind;
    }
    return nullptr;
}

// The reason a reader's failed open gives: what its message says, or the check it refused on.
std::string OpenFailureText(const char* message, const MovieReader* reader) {
    const char* refusal = reader ? reader->Refusal() : nullptr;
    if (refusal && !reader->RefusalIsDamage()) return refusal;
    if (message && std::strcmp(message, kMemoryMessage) == 0) return "out of memory";
    if (message && std::strcmp(message, kCodecMessage) == 0) {
        return "no decompressor for its pictures";
    }
    return std::string("damaged: ") + (refusal ? refusal : "the header is not understood");
}

}  // namespace

MovieReader::MovieReader(Movie& movie)
    : m_movie(movie), m_file(movie.File()), m_screen(movie.m_screen), m_sound(movie.m_wave) {}

bool MovieReader::SoundAllowsPositionBar() const {
    return m_movie.Coding() == AudioCoding::Pcm;
}

bool MovieReader::FitGeometry(MovieFormat& format) {
    PictureGeometry& g = format.geometry;
    const int64_t stride = (int64_t{m_screen.m_nScreenBits} * g.m_displayWidth / 8 + 3) / 4 * 4;
    const int64_t slotBytes = stride * g.m_displayHeight;
    // The whole pool of slots has to fit one block; a larger picture cannot be shown.
    if (slotBytes * Movie::FrameSlotCountFor(g.m_widen) > kMaxBlockBytes) return false;
    g.m_stride = static_cast<int32_t>(stride);
    if (BitmapInfo* info = m_screen.m_pBitmapInfo.get()) {
        info->bmiHeader.biWidth = g.m_displayWidth;
        info->bmiHeader.biHeight = g.m_displayHeight;
        info->bmiHeader.biSizeImage = static_cast<uint32_t>(slotBytes);
    }
    return true;
}

uint32_t MovieReader::ReadBigEndian32() {
    uint8_t bytes[4] = {};
    m_file.Read(bytes, sizeof bytes);
    return GetBigEndian32(bytes);
}

uint16_t MovieReader::ReadBigEndian16() {
    uint8_t bytes[2] = {};
    m_file.Read(bytes, sizeof bytes);
    return GetBigEndian16(bytes);
}

int64_t MovieReader::BytesLeft() const {
    const int64_t left = m_file.Size() - m_file.Position();
    return left > 0 ? left : 0;
}

bool MovieReader::CanReadChunk() const {
    const Movie& m = m_movie;
    return m.ChunkRingBlock() && m.ReadSlot() >= 0 && m.ReadSlot() < m.RingSize() &&
           m.ReadSlot() < kMaxRing && m.ReadFrame() >= 0 && m.ReadFrame() < m.FrameCount();
}

Movie::Movie(ScreenFormat& screen, WaveRing& wave, UserNotifier& notifier)
    : m_screen(screen), m_wave(wave), m_notifier(notifier) {}

Movie::~Movie() {
    CloseMovie();
}

bool Movie::OpenMovie(std::deque<std::string>& fileQueue) {
    if (fileQueue.empty()) return false;
    const std::string path = fileQueue.front();
    fileQueue.pop_front();
    // Buffers of the previous movie must not outlive it into a failed open of this one.
    CloseMovie();
    m_openFailureReason.clear();
    if (!m_file.Open(path)) {
        m_openFailureReason = m_file.OpenFailure();
        return false;
    }

    m_audioCoding = AudioCoding::Pcm;
    m_primeWholeRing = 0;
    m_srcChunkBytes = 0;
    if (m_screen.m_pBitmapInfo && m_screen.m_pScreenBitmapInfo) m_screen.RestoreBitmapInfo();

    std::memset(m_comment, 0, sizeof m_comment);
    int got = 0;
    while (got < kSignatureBytes && m_file.Read(&m_comment[got], 1) == 1) ++got;
    const KindDescriptor* kind = got == kSignatureBytes ? FindKind(m_comment) : nullptr;
    if (!kind) {
        m_openFailureReason = got == 0 ? "not a movie: the file is empty" : "not a movie";
        m_file.Close();
        return false;
    }

    m_movieKind = kind->kind;
    std::unique_ptr<MovieReader> reader = kind->makeReader(*this, kind->kind);
    const MovieReader::OpenResult result = reader->Open(CurrentFormat());
    ApplyFormat(result.format);
    const char* message = result.opened ? nullptr : reader->OpenFailureMessage();
    const bool opened = result.opened && AllocateFor(result.format, *reader, message);
    // A reader that failed may hold part of what it acquired: it goes with the ring.
    if (!opened) {
        m_openFailureReason = OpenFailureText(message, reader.get());
        reader.reset();
        CloseMovie();
        if (message) m_notifier.ShowErrorMessage(message);
        return false;
    }
    if (!AllocateFrameSlots()) {
        m_openFailureReason = OpenFailureText(kMemoryMessage, nullptr);
        reader.reset();
        CloseMovie();
        m_notifier.ShowErrorMessage(kMemoryMessage);
        return false;
    }
    reader->DescribeOpened();
    m_reader = std::move(reader);
    m_tickPeriod /= 2;
    return true;
}

MovieFormat Movie::CurrentFormat() const {
    MovieFormat format;
    format.geometry = *this;
    format.frameCount = m_frameCount;
    format.framePeriodMs = m_tickPeriod;
    format.sound =
        MovieSoundFormat{m_srcRate, m_srcBits, m_channels, m_audioCoding, m_srcChunkBytes};
    std::memcpy(format.comment.data(), m_comment, sizeof m_comment);
    return format;
}

void Movie::ApplyFormat(const MovieFormat& format) {
    static_cast<PictureGeometry&>(*this) = format.geometry;
    m_frameCount = format.frameCount;
    m_tickPeriod = format.framePeriodMs;
    m_srcRate = format.sound.rate;
    m_srcBits = format.sound.bits;
    m_channels = format.sound.channels;
    m_audioCoding = format.sound.coding;
    m_srcChunkBytes = format.sound.chunkBytes;
    std::memcpy(m_comment, format.comment.data(), sizeof m_comment);
    m_comment[kCommentBytes] = '\0';
}

bool Movie::AllocateFor(const MovieFormat& format, MovieReader& reader, const char*& message) {
    m_ringSize = kRingSlots;
    m_primeWholeRing = m_frameCount < m_ringSize ? 1 : 0;
    if (!AllocateRing(format.ringChunkBytes, format.roundRingSlotsUp)) {
        message = kMemoryMessage;
        return false;
    }
    if (format.usesScreenPalette) ApplyMoviePalette();
    std::copy_n(format.neighbourOffsets.begin(), format.neighbourOffsetCount,
                m_neighbourOffsets.begin());
    if (reader.Prepare()) return true;
    message = reader.OpenFailureMessage();
    return false;
}

bool Movie::AllocateFrameSlots() {
    const int64_t slotBytes = FrameSlotBytes();
    if (!AllocateBlock(m_frameBuffers, FrameSlotCount() * slotBytes)) return false;
    m_pFrameSlot.fill(nullptr);
    for (int k = 0; k < FrameSlotCount(); ++k)
        m_pFrameSlot[k] = m_frameBuffers.data() + k * slotBytes;
    return true;
}

void Movie::CloseMovie() {
    m_reader.reset();
    ReleaseRing();
    ReleaseFrameSlots();
    m_file.Close();
}

void Movie::ReleaseRing() {
    m_chunkRingBlock.reset();
    m_chunkRing.fill(nullptr);
    m_ringSlotBytes = 0;
}

void Movie::ReleaseFrameSlots() {
    m_frameBuffers.reset();
    m_pFrameSlot.fill(nullptr);
}

bool Movie::AllocateRing(int64_t chunkBytes, bool roundUp) {
    const int64_t slotBytes = roundUp ? (chunkBytes + 3) / 4 * 4 : chunkBytes;
    if (!AllocateBlock(m_chunkRingBlock, m_ringSize * slotBytes)) return false;
    m_ringSlotBytes = slotBytes;
    m_chunkRing.fill(nullptr);
    for (int k = 0; k < m_ringSize; ++k) m_chunkRing[k] = m_chunkRingBlock.data() + k * slotBytes;
    return true;
}

void Movie::ApplyMoviePalette() {
    if (m_screen.m_nScreenBits == 8 && m_screen.m_pBitmapInfo) m_screen.ApplyPaletteToBitmapInfo();
}

}  // namespace pelmora
