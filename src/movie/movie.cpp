#include "movie/movie.h"

#include <cstring>
#include <limits>

#include "base/byte_order.h"

namespace pelmora {
namespace {

constexpr int kSignatureBytes = 3;

bool SignatureIs(const char* comment, const char* signature) {
    return std::memcmp(comment, signature, kSignatureBytes) == 0;
}

// The SiV family's kinds differ only in the size of their pictures and whether they are shown
// widened.
struct SivFamilyKind {
    const char* signature;
    MovieKind kind;
    int32_t width, height, widen;
};

constexpr SivFamilyKind kSivFamilyKinds[] = {
    {"SiV", MovieKind::SiV, 128, 120, 1},
    {"SjV", MovieKind::SjV, 192, 128, 0},
    {"VPK", MovieKind::VPK, 128, 120, 1},
};

const SivFamilyKind* FindSivFamilyKind(const char* comment) {
    for (const SivFamilyKind& family : kSivFamilyKinds) {
        if (SignatureIs(comment, family.signature)) return &family;
    }
    return nullptr;
}

}  // namespace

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
    if (!m_file.Open(path)) return false;

    m_audioCoding = AudioCoding::Pcm;
    m_primeWholeRing = 0;
    m_srcChunkBytes = 0;
    m_maxPictureBytes = 0;
    m_openStage = 0;
    if (m_screen.m_pBitmapInfo && m_screen.m_pScreenBitmapInfo) m_screen.RestoreBitmapInfo();

    std::memset(m_comment, 0, sizeof m_comment);
    int got = 0;
    while (got < kSignatureBytes && m_file.Read(&m_comment[got], 1) == 1) ++got;

    bool opened = false;
    if (got < kSignatureBytes) {
        m_file.Close();
        return false;
    } else if (const SivFamilyKind* family = FindSivFamilyKind(m_comment)) {
        m_width = family->width;
        m_height = family->height;
        m_widen = family->widen;
        m_movieKind = family->kind;
        if (m_movieKind == MovieKind::VPK) ReadVpkPrelude();
        opened = OpenSivFamily();
        if (opened && m_movieKind == MovieKind::VPK) SetVpkNeighbourOffsets();
    } else if (SignatureIs(m_comment, "XVD")) {
        m_widen = 0;
        m_comment[0] = '\0';
        m_movieKind = MovieKind::XVD;
        opened = OpenXvd();
    } else if (SignatureIs(m_comment, "FIL")) {
        m_comment[0] = '\0';
        m_movieKind = MovieKind::FILM;
        opened = OpenFilm();
    } else if (SignatureIs(m_comment, "RIF")) {
        m_comment[0] = '\0';
        m_movieKind = MovieKind::AVI;
        opened = OpenAvi();
    } else {
        m_file.Close();
        return false;
    }
    if (!opened) return false;

    if (!AllocateFrameSlots()) {
        CloseMovie();
        m_notifier.ShowErrorMessage(kMemoryMessage);
        return false;
    }
    m_tickPeriod /= 2;
    return true;
}

bool Movie::AllocateFrameSlots() {
    const int64_t slotBytes = FrameSlotBytes();
    if (!AllocateBlock(m_frameBuffers, FrameSlotCount() * slotBytes)) return false;
    ++m_openStage;
    m_pFrameSlot.fill(nullptr);
    for (int k = 0; k < FrameSlotCount(); ++k)
        m_pFrameSlot[k] = m_frameBuffers.data() + k * slotBytes;
    return true;
}

void Movie::CloseMovie() {
    for (int stage = m_openStage; stage >= 1; --stage) {
        switch (m_movieKind) {
            case MovieKind::SiV:
            case MovieKind::SjV:
            case MovieKind::VPK:
                ReleaseSivFamilyStage(stage);
                break;
            case MovieKind::XVD:
                ReleaseXvdStage(stage);
                break;
            case MovieKind::FILM:
                ReleaseFilmStage(stage);
                break;
            case MovieKind::AVI:
                ReleaseAviStage(stage);
                break;
        }
    }
    if (m_movieKind == MovieKind::AVI) ReleaseAviFile();
    m_file.Close();
    m_openStage = 0;
}

void Movie::ReleaseSivFamilyStage(int stage) {
    switch (stage) {
        case 1:
            m_headerPicture.reset();
            break;
        case 2:
            if (m_audioCoding != AudioCoding::Pcm) m_adpcmScratch.reset();
            break;
        case 3:
            if (m_movieKind == MovieKind::VPK) m_vpkPicture.reset();
            break;
        case 4:
            if (m_movieKind == MovieKind::VPK) m_vpkPictureSizes.reset();
            break;
        case 5:
            ReleaseRing();
            break;
        case 6:
            ReleaseFrameSlots();
            break;
    }
}

void Movie::ReleaseXvdStage(int stage) {
    switch (stage) {
        case 1:
            if (m_audioCoding != AudioCoding::Pcm) m_adpcmScratch.reset();
            break;
        case 2:
            m_headerPicture.reset();
            break;
        case 3:
            if (m_xvdCoded != 0) {
                m_xvdPictureBlock.reset();
                m_xvdPair = XvdPicturePair{};
            }
            break;
        case 4:
            m_xvdSizeTables.reset();
            m_xvdPictureSizes = nullptr;
            m_xvdAudioSizes = nullptr;
            break;
        case 5:
            ReleaseRing();
            break;
        case 6:
            ReleaseFrameSlots();
            break;
    }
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

void Movie::ReleaseCodecInput() {
    m_codecInput.reset();
    m_codecInputHeader = BitmapInfoHeader{};
}

template <typename T>
bool Movie::AllocateOrReport(HeapArray<T>& block, int64_t count) {
    if (AllocateBlock(block, count)) return true;
    CloseMovie();
    m_notifier.ShowErrorMessage(kMemoryMessage);
    return false;
}

template bool Movie::AllocateOrReport(HeapArray<uint8_t>&, int64_t);
template bool Movie::AllocateOrReport(HeapArray<uint16_t>&, int64_t);
template bool Movie::AllocateOrReport(HeapArray<int32_t>&, int64_t);

bool Movie::AllocateRing(int64_t chunkBytes) {
    const int64_t slotBytes = (chunkBytes + 3) / 4 * 4;
    if (!AllocateOrReport(m_chunkRingBlock, m_ringSize * slotBytes)) return false;
    m_ringSlotBytes = slotBytes;
    m_chunkRing.fill(nullptr);
    for (int k = 0; k < m_ringSize; ++k) m_chunkRing[k] = m_chunkRingBlock.data() + k * slotBytes;
    m_openStage = 5;
    return true;
}

bool Movie::SetGeometryAndBitmapInfo() {
    const int64_t stride = (int64_t{m_screen.m_nScreenBits} * m_displayWidth / 8 + 3) / 4 * 4;
    // The whole pool of slots has to fit one block; a larger picture cannot be shown.
    if (stride * m_displayHeight * FrameSlotCount() > kMaxBlockBytes) return false;
    m_stride = static_cast<int32_t>(stride);
    if (BitmapInfo* info = m_screen.m_pBitmapInfo.get()) {
        info->bmiHeader.biWidth = m_displayWidth;
        info->bmiHeader.biHeight = m_displayHeight;
        info->bmiHeader.biSizeImage = static_cast<uint32_t>(FrameSlotBytes());
    }
    return true;
}

void Movie::ApplyMoviePalette() {
    if (m_screen.m_nScreenBits == 8 && m_screen.m_pBitmapInfo) m_screen.ApplyPaletteToBitmapInfo();
}

uint32_t Movie::ReadBigEndian32() {
    uint8_t bytes[4] = {};
    m_file.Read(bytes, sizeof bytes);
    return GetBigEndian32(bytes);
}

uint16_t Movie::ReadBigEndian16() {
    uint8_t bytes[2] = {};
    m_file.Read(bytes, sizeof bytes);
    return GetBigEndian16(bytes);
}

bool Movie::CanReadChunk() const {
    return m_openStage >= 5 && m_chunkRingBlock && m_readSlot >= 0 && m_readSlot < m_ringSize &&
           m_readSlot < kMaxRing && m_readFrame >= 0 && m_readFrame < m_frameCount;
}

uint8_t* Movie::WaveBufferToFill() const {
    const int32_t index = m_wave.m_waveIndex;
    if (m_wave.m_waveOpen == 0 || index < 0 || index >= m_ringSize || index >= kMaxRing) {
        return nullptr;
    }
    return m_wave.m_waveData[index];
}

void Movie::AdvanceWaveIndex() {
    if (++m_wave.m_waveIndex >= m_ringSize) m_wave.m_waveIndex = 0;
}

int64_t Movie::BytesLeft() const {
    const int64_t left = m_file.Size() - m_file.Position();
    return left > 0 ? left : 0;
}

}  // namespace pelmora
