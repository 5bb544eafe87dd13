#include "movie/vfw/codec_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "movie/vfw/frame_to_dib.h"
#include "movie/vfw/riff_video_tags.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace pelmora {
namespace {

constexpr size_t kMinPacketRoom = 64 * 1024;

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct BufferFree {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

// The platform's codecs never print; libavcodec would report every damaged frame on stderr.
void SilenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool IsUncompressed(uint32_t compression) {
    return compression == kBiRgb || compression == kBiBitfields;
}

const AVCodec* DecoderForCode(uint32_t code) {
    if (code == 0) return nullptr;
    const AVCodecID id = RiffVideoCodec(code);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

int PictureRows(const BitmapInfoHeader& header) {
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

bool HasUsableSize(const BitmapInfoHeader& header) {
    return header.biWidth >= 1 && header.biWidth <= kMaxDibDimension && header.biHeight != 0 &&
           header.biHeight >= -kMaxDibDimension && header.biHeight <= kMaxDibDimension;
}

// The formats decompressors write: uncompressed layouts, at 8 bits only in our own colours.
[[nodiscard]] bool GetOutputLayout(const BitmapInfo& output, DibLayout& layout) {
    if (!GetDibLayout(output.bmiHeader, output.bmiColors, layout)) return false;
    return layout.bitCount != 8 || HasColourTable332(output.bmiColors);
}

void CopyWide(const char* text, char16_t* out, size_t room) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < room; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

}  // namespace

struct Decompressor::State {
    const AVCodec* codec = nullptr;
    uint32_t code = 0;  // the four-character code that found the decoder

    std::unique_ptr<AVCodecContext, ContextFree> context;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVFrame, FrameFree> newer;
    // The zero-padded copy of each frame's bytes, reused from frame to frame.
    std::unique_ptr<AVBufferRef, BufferFree> packetBuffer;
    BitmapInfoHeader input{};

    // Formats of 8 bits or fewer carry their palette; the decoder gets it with the first frame
    // after Begin and after each flush.
    bool hasPalette = false;
    bool sendPalette = false;
    std::array<uint32_t, 256> palette{};

    FrameToDib converter;

    [[nodiscard]] bool OpenDecoder(const BitmapInfoHeader& header, size_t formatBytes);
    [[nodiscard]] bool StorePacket(const uint8_t* data, size_t bytes);
    [[nodiscard]] bool SendPacket();
    [[nodiscard]] bool ReceiveLatestFrame();
};

namespace {

// The bytes after the header of an AVI stream format: a colour table for formats of 8 bits or
// fewer, then whatever the codec keeps there.
struct FormatExtras {
    const uint8_t* colours = nullptr;
    size_t colourCount = 0;
    const uint8_t* extradata = nullptr;
    size_t extradataBytes = 0;
};

FormatExtras SplitFormatExtras(const BitmapInfoHeader& header, size_t formatBytes) {
    FormatExtras extras;
    const size_t headerBytes = std::max<size_t>(header.biSize, sizeof(BitmapInfoHeader));
    if (formatBytes <= headerBytes) return extras;
    const uint8_t* after = reinterpret_cast<const uint8_t*>(&header) + headerBytes;
    size_t remaining = formatBytes - headerBytes;
    if (header.biBitCount >= 1 && header.biBitCount <= 8) {
        const size_t wanted = header.biClrUsed != 0 ? std::min<size_t>(header.biClrUsed, 256)
                                                    : size_t{1} << header.biBitCount;
        extras.colours = after;
        extras.colourCount = std::min(wanted, remaining / sizeof(RgbQuad));
        after += extras.colourCount * sizeof(RgbQuad);
        remaining -= extras.colourCount * sizeof(RgbQuad);
    }
    if (remaining > 0) {
        extras.extradata = after;
        extras.extradataBytes = remaining;
    }
    return extras;
}

}  // namespace

bool Decompressor::State::OpenDecoder(const BitmapInfoHeader& header, size_t formatBytes) {
    context.reset(avcodec_alloc_context3(codec));
    if (!context) return false;
    context->width = header.biWidth;
    context->height = PictureRows(header);
    context->codec_tag = code;
    context->bits_per_coded_sample = header.biBitCount;
    // One frame in, one frame out: frame threads would hold pictures back.
    context->thread_count = 1;
    // A frame cut short is refused rather than shown half-decoded over the previous picture,
    // so that a failed frame always leaves the output as it was.
    context->discard_damaged_percentage = 0;

    const FormatExtras extras = SplitFormatExtras(header, formatBytes);
    hasPalette = extras.colourCount > 0;
    palette.fill(0xFF000000u);
    for (size_t i = 0; i < extras.colourCount; ++i) {
        const uint8_t* quad = extras.colours + i * sizeof(RgbQuad);  // blue, green, red, unused
        palette[i] = 0xFF000000u | (uint32_t{quad[2]} << 16) | (uint32_t{quad[1]} << 8) | quad[0];
    }
    sendPalette = hasPalette;
    if (extras.extradataBytes > 0) {
        if (extras.extradataBytes > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
            return false;
        }
        context->extradata =
            static_cast<uint8_t*>(av_mallocz(extras.extradataBytes + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) return false;
        std::memcpy(context->extradata, extras.extradata, extras.extradataBytes);
        context->extradata_size = static_cast<int>(extras.extradataBytes);
    }
    return avcodec_open2(context.get(), codec, nullptr) >= 0;
}

bool Decompressor::State::StorePacket(const uint8_t* data, size_t bytes) {
    if (bytes == 0 || bytes > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return false;
    }
    const size_t needed = bytes + AV_INPUT_BUFFER_PADDING_SIZE;
    // libavcodec may still hold the previous frame's bytes; then they get a buffer of their own.
    if (!packetBuffer || packetBuffer->size < needed ||
        !av_buffer_is_writable(packetBuffer.get())) {
        const size_t grown =
            packetBuffer ? std::max<size_t>(needed, 2 * packetBuffer->size) : needed;
        packetBuffer.reset(av_buffer_alloc(grown));
        if (!packetBuffer) return false;
    }
    std::memcpy(packetBuffer->data, data, bytes);
    std::memset(packetBuffer->data + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = packetBuffer.get();
    packet->data = packetBuffer->data;
    packet->size = static_cast<int>(bytes);
    return true;
}

bool Decompressor::State::SendPacket() {
    bool ok = true;
    if (sendPalette) {
        uint8_t* side = av_packet_new_side_data(packet.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        if (side) std::memcpy(side, palette.data(), AVPALETTE_SIZE);
        ok = side != nullptr;
    }
    // libavcodec takes its own reference to the buffer; ours stays with packetBuffer.
    ok = ok && avcodec_send_packet(context.get(), packet.get()) >= 0;
    av_packet_free_side_data(packet.get());
    packet->buf = nullptr;
    packet->data = nullptr;
    packet->size = 0;
    if (ok) sendPalette = false;
    return ok;
}

// Takes every frame the packet produced and keeps the last one in `frame`.
bool Decompressor::State::ReceiveLatestFrame() {
    bool got = false;
    while (avcodec_receive_frame(context.get(), newer.get()) >= 0) {
        av_frame_unref(frame.get());
        av_frame_move_ref(frame.get(), newer.get());
        got = true;
    }
    return got;
}

Decompressor::Decompressor(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Decompressor::~Decompressor() = default;

IcInfo Decompressor::Info() const {
    IcInfo info;
    info.fccType = kIcTypeVideo;
    info.fccHandler = m_state->code;
    CopyWide(m_state->codec->name, info.szName.data(), info.szName.size());
    CopyWide(m_state->codec->long_name, info.szDescription.data(), info.szDescription.size());
    return info;
}

bool Decompressor::Begin(const BitmapInfoHeader& input, size_t inputFormatBytes,
                         const BitmapInfo& output) {
    State& s = *m_state;
    s.context.reset();
    DibLayout layout;
    if (!HasUsableSize(input) || !GetOutputLayout(output, layout)) return false;
    if (!s.packet) s.packet.reset(av_packet_alloc());
    if (!s.frame) s.frame.reset(av_frame_alloc());
    if (!s.newer) s.newer.reset(av_frame_alloc());
    if (!s.packet || !s.frame || !s.newer) return false;
    if (!s.OpenDecoder(input, inputFormatBytes)) {
        s.context.reset();
        return false;
    }
    // Room for frames as large as the format says they get, within what an uncompressed
    // picture would take; a larger frame later grows it.
    const size_t uncompressed =
        static_cast<size_t>(DibStride(input.biWidth, 24)) * static_cast<size_t>(PictureRows(input));
    const size_t expected =
        std::max<size_t>(std::min<size_t>(input.biSizeImage, uncompressed), kMinPacketRoom);
    s.packetBuffer.reset(av_buffer_alloc(expected + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!s.packetBuffer || !s.converter.SetOutput(output.bmiHeader, layout)) {
        s.context.reset();
        return false;
    }
    s.input = input;
    return true;
}

bool Decompressor::Decompress(const BitmapInfoHeader& input, const uint8_t* data, size_t dataBytes,
                              const BitmapInfo& output, uint8_t* bits) {
    State& s = *m_state;
    if (!s.context || !data || !bits) return false;
    if (input.biCompression != s.input.biCompression || input.biWidth != s.input.biWidth ||
        PictureRows(input) != PictureRows(s.input)) {
        return false;
    }
    if (!s.converter.Matches(output)) {
        DibLayout layout;
        if (!GetOutputLayout(output, layout) || !s.converter.SetOutput(output.bmiHeader, layout)) {
            return false;
        }
    }
    if (!s.StorePacket(data, dataBytes) || !s.SendPacket() || !s.ReceiveLatestFrame()) {
        return false;
    }
    const bool written = s.converter.Convert(*s.frame, bits);
    av_frame_unref(s.frame.get());
    return written;
}

void Decompressor::Flush() {
    State& s = *m_state;
    if (!s.context) return;
    avcodec_flush_buffers(s.context.get());
    s.sendPalette = s.hasPalette;
}

std::unique_ptr<Decompressor> ICLocate(uint32_t fccType, uint32_t fccHandler,
                                       const BitmapInfoHeader* input, const BitmapInfo* output,
                                       IcMode mode) {
    SilenceLibraryLog();
    if (fccType != kIcTypeVideo || mode != IcMode::Decompress || !input) return nullptr;
    if (IsUncompressed(input->biCompression) || !HasUsableSize(*input)) return nullptr;
    DibLayout layout;
    if (output && !GetOutputLayout(*output, layout)) return nullptr;
    auto state = std::make_unique<Decompressor::State>();
    state->code = input->biCompression;
    state->codec = DecoderForCode(state->code);
    if (!state->codec) {
        state->code = fccHandler;
        state->codec = DecoderForCode(fccHandler);
    }
    if (!state->codec) return nullptr;
    return std::make_unique<Decompressor>(std::move(state));
}

std::unique_ptr<Decompressor> ICGetDisplayFormat(std::unique_ptr<Decompressor> hic,
                                                 const BitmapInfoHeader* input, BitmapInfo* output,
                                                 int bitDepth, int width, int height) {
    if (!input || !output) return nullptr;
    if (bitDepth != 8 && bitDepth != 16 && bitDepth != 24 && bitDepth != 32) return nullptr;
    const int outWidth = width > 0 ? width : input->biWidth;
    const int outHeight = height > 0 ? height : PictureRows(*input);
    if (outWidth < 1 || outWidth > kMaxDibDimension || outHeight < 1 ||
        outHeight > kMaxDibDimension) {
        return nullptr;
    }
    if (!hic)
        hic = ICLocate(kIcTypeVideo, input->biCompression, input, nullptr, IcMode::Decompress);
    if (!hic) return nullptr;

    BitmapInfoHeader& header = output->bmiHeader;
    DibLayout current;
    const bool keepMasks = (bitDepth == 16 || bitDepth == 32) &&
                           header.biCompression == kBiBitfields && header.biBitCount == bitDepth &&
                           GetDibLayout(header, output->bmiColors, current);
    header = BitmapInfoHeader{};
    header.biWidth = outWidth;
    header.biHeight = outHeight;
    header.biBitCount = static_cast<uint16_t>(bitDepth);
    header.biCompression = keepMasks ? kBiBitfields : kBiRgb;
    header.biSizeImage = static_cast<uint32_t>(DibStride(outWidth, bitDepth) * outHeight);
    if (bitDepth == 8) {
        header.biClrUsed = 256;
        header.biClrImportant = 256;
        FillColourTable332(output->bmiColors);
    }
    return hic;
}

IcInfo ICGetInfo(const Decompressor* hic) {
    return hic ? hic->Info() : IcInfo{};
}

bool ICDecompressBegin(Decompressor* hic, const BitmapInfoHeader* input, const BitmapInfo* output,
                       size_t inputFormatBytes) {
    return hic && input && output && hic->Begin(*input, inputFormatBytes, *output);
}

bool ICDecompress(Decompressor* hic, uint32_t /*flags*/, const BitmapInfoHeader* input,
                  const void* data, size_t dataBytes, const BitmapInfo* output, void* bits) {
    return hic && input && output &&
           hic->Decompress(*input, static_cast<const uint8_t*>(data), dataBytes, *output,
                           static_cast<uint8_t*>(bits));
}

void ICDecompressFlush(Decompressor* hic) {
    if (hic) hic->Flush();
}

void ICClose(std::unique_ptr<Decompressor>& hic) {
    hic.reset();
}

}  // namespace pelmora
