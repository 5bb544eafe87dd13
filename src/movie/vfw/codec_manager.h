#pragma once
// The installable-codec manager: finds a video decompressor for a compressed picture format and
// lets it write each frame straight into a bottom-up DIB of the requested format (8 bits in the
// 3-3-2 colours of FillColourTable332, 16 bits with any masks, 24, or 32 bits). The
// decompressors are libavcodec's decoders, found through the RIFF table of four-character
// codes; a decompressor's short name is its decoder's name ("cinepak", "msvideo1").
//
// Uncompressed pictures (BI_RGB, BI_BITFIELDS) have no decompressor here: they are copied, or
// converted with ConvertDibPicture.
//
// A decompressor is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "movie/vfw/dib_pixels.h"
#include "video/bitmap_info.h"

namespace pelmora {

inline constexpr uint32_t kIcTypeVideo = 0x63646976;  // "vidc"

enum class IcMode { Compress, Decompress };

// What ICGetInfo reports, in the wide characters of the platform's record.
struct IcInfo {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    std::array<char16_t, 16> szName{};          // the decoder's name, zero-terminated
    std::array<char16_t, 128> szDescription{};  // its long name, zero-terminated
};

class Decompressor {
  public:
    struct State;
    explicit Decompressor(std::unique_ptr<State> state);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    IcInfo Info() const;
    [[nodiscard]] bool Begin(const BitmapInfoHeader& input, size_t inputFormatBytes,
                             const BitmapInfo& output);
    [[nodiscard]] bool Decompress(const BitmapInfoHeader& input, const uint8_t* data,
                                  size_t dataBytes, const BitmapInfo& output, uint8_t* bits);
    void Flush();

  private:
    std::unique_ptr<State> m_state;
};

// A decompressor of type `fccType` (kIcTypeVideo) for `input`: its compression code, or
// `fccHandler` when the code names no decoder. Null for uncompressed input, for unknown codes,
// for sizes outside 1..kMaxDibDimension, for modes other than Decompress, and when `output`
// (optional) is not a format the decompressors write: 8 bits BI_RGB with the 3-3-2 colour
// table, 16 or 32 bits BI_RGB or BI_BITFIELDS, 24 bits BI_RGB.
std::unique_ptr<Decompressor> ICLocate(uint32_t fccType, uint32_t fccHandler,
                                       const BitmapInfoHeader* input, const BitmapInfo* output,
                                       IcMode mode);

// Fills `output` with the format a decompressor writes at `bitDepth` bits for a `width` ×
// `height` picture (0 takes the input's size): a bottom-up BI_RGB picture; at 8 bits with the
// 3-3-2 colour table (256 colours used and important); at 16 and 32 bits keeping the
// BI_BITFIELDS masks `output` already holds at that depth, else BI_RGB (5-5-5, x8-8-8). `hic`
// is the decompressor to use; null finds one for `input`. Returns it, or null (with `output`
// untouched) when there is none or the depth is not 8, 16, 24 or 32.
std::unique_ptr<Decompressor> ICGetDisplayFormat(std::unique_ptr<Decompressor> hic,
                                                 const BitmapInfoHeader* input, BitmapInfo* output,
                                                 int bitDepth, int width, int height);

// The decompressor's names; an empty record for a null one.
IcInfo ICGetInfo(const Decompressor* hic);

// Opens the decoder for `input` and `output`. `input` may be followed by its format's extra
// bytes, `inputFormatBytes` in all counted from the header (an AVI stream format): the colour
// table of a format of 8 bits or fewer goes to the decoder as its palette, the bytes after it
// (or after the header) as its extradata. A second Begin starts afresh. False when the decoder
// refuses or memory runs out.
[[nodiscard]] bool ICDecompressBegin(Decompressor* hic, const BitmapInfoHeader* input,
                                     const BitmapInfo* output,
                                     size_t inputFormatBytes = sizeof(BitmapInfoHeader));

// Decodes one frame of `dataBytes` bytes (exactly the frame: the decoder gets a zero-padded
// copy, so callers need no padding) into `bits`, a picture laid out as `output` describes
// (`output` height × DibStride bytes). `input` is the format given to Begin. Writes only the
// part the decoded picture and `output` both cover, only after a successful decode. False,
// with `bits` untouched, when the decoder needs more data, rejects the frame, or no Begin
// succeeded. `flags` is accepted for the platform's call and not used.
[[nodiscard]] bool ICDecompress(Decompressor* hic, uint32_t flags, const BitmapInfoHeader* input,
                                const void* data, size_t dataBytes, const BitmapInfo* output,
                                void* bits);

// Forgets what the decoder holds from earlier frames, so that decoding can restart at a key
// frame after a jump.
void ICDecompressFlush(Decompressor* hic);

void ICClose(std::unique_ptr<Decompressor>& hic);

}  // namespace pelmora
