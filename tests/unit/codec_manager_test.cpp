#include "movie/vfw/codec_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/heap_block.h"
#include "fixtures/cinepak_encoder.h"
#include "fixtures/dib_check.h"
#include "movie/vfw/dib_pixels.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace pelmora {
namespace {

using fixtures::DibFormatCase;
using fixtures::DibMismatch;
using fixtures::DibOutputFormat;
using fixtures::DibOutputFormats;
using fixtures::EncodedVideoFrame;
using fixtures::FilledDib;
using fixtures::MakeDibOutput;
using fixtures::Rgb;
using fixtures::RgbPicture;

constexpr uint32_t Code(const char (&code)[5]) {
    return uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
           uint32_t{static_cast<uint8_t>(code[2])} << 16 |
           uint32_t{static_cast<uint8_t>(code[3])} << 24;
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint8_t kUntouched = 0xA5;

BitmapInfoHeader CompressedHeader(uint32_t code, int width, int height, int bits) {
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biCompression = code;
    return header;
}

// ---- Reference: libavcodec's own decode, turned into 8-bit colours by the plain rules ----------

uint8_t Widen5(uint32_t v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}

RgbPicture ToRgb(const AVFrame& frame) {
    RgbPicture picture{frame.width, frame.height, {}};
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* row = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
        for (int x = 0; x < frame.width; ++x) {
            Rgb c;
            if (frame.format == AV_PIX_FMT_RGB24) {
                c = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            } else if (frame.format == AV_PIX_FMT_RGB555LE) {
                const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
                c = {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
            } else {
                ADD_FAILURE() << "unexpected decoder format " << frame.format;
            }
            picture.pixels.push_back(c);
        }
    }
    return picture;
}

std::vector<RgbPicture> ReferenceDecode(const char* decoderName, int bits,
                                        const std::vector<EncodedVideoFrame>& frames) {
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = kWidth;
    context->height = kHeight;
    context->bits_per_coded_sample = bits;
    EXPECT_GE(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<RgbPicture> pictures;
    for (const EncodedVideoFrame& encoded : frames) {
        av_new_packet(packet, static_cast<int>(encoded.bytes.size()));
        std::memcpy(packet->data, encoded.bytes.data(), encoded.bytes.size());
        EXPECT_GE(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        EXPECT_GE(avcodec_receive_frame(context, frame), 0);
        pictures.push_back(ToRgb(*frame));
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

struct Clip {
    const char* decoder;
    uint32_t code;
    int bits;
    std::vector<EncodedVideoFrame> frames;
    std::vector<RgbPicture> pictures;  // the reference picture of every frame, in order
    BitmapInfoHeader Input() const { return CompressedHeader(code, kWidth, kHeight, bits); }
};

// Six pictures with a key frame every three; encoded once per program.
const Clip& ClipFor(const std::string& encoder) {
    static std::map<std::string, Clip> clips;
    auto found = clips.find(encoder);
    if (found != clips.end()) return found->second;
    const bool cinepak = encoder == "cinepak";
    Clip clip{cinepak ? "cinepak" : "msvideo1",
              cinepak ? Code("cvid") : Code("CRAM"),
              cinepak ? 24 : 16,
              {},
              {}};
    clip.frames = fixtures::EncodeVideoFrames(encoder, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                              fixtures::MakeBgr24Pictures(kWidth, kHeight, 6), 3);
    EXPECT_EQ(clip.frames.size(), 6u);
    clip.pictures = ReferenceDecode(clip.decoder, clip.bits, clip.frames);
    return clips.emplace(encoder, std::move(clip)).first->second;
}

std::vector<uint8_t> UntouchedDib(const BitmapInfo& output) {
    return FilledDib(output, kUntouched);
}

void ExpectDibShows(const std::vector<uint8_t>& dib, const BitmapInfo& output,
                    const DibFormatCase& format, const RgbPicture& picture) {
    EXPECT_EQ(DibMismatch(dib, output, format, picture, kUntouched), "");
}

// 8-bit outputs come from ICGetDisplayFormat, as the readers get them on 8-bit screens.
BitmapInfo MakeOutput(const DibFormatCase& format, int width, int height) {
    if (format.bits != 8) return MakeDibOutput(format, width, height);
    BitmapInfo output{};
    const BitmapInfoHeader anyInput = CompressedHeader(Code("cvid"), width, height, 24);
    EXPECT_TRUE(ICGetDisplayFormat(nullptr, &anyInput, &output, 8, width, height));
    return output;
}

BitmapInfo MakeOutput(const char* name, int width, int height) {
    return MakeOutput(DibOutputFormat(name), width, height);
}

bool Decode(Decompressor* hic, const BitmapInfoHeader& input, const std::vector<uint8_t>& data,
            const BitmapInfo& output, std::vector<uint8_t>& dib) {
    return ICDecompress(hic, 0, &input, data.data(), data.size(), &output, dib.data());
}

std::unique_ptr<Decompressor> Started(const Clip& clip, const BitmapInfo& output) {
    const BitmapInfoHeader input = clip.Input();
    auto hic = ICLocate(kIcTypeVideo, clip.code, &input, &output, IcMode::Decompress);
    EXPECT_TRUE(hic);
    EXPECT_TRUE(ICDecompressBegin(hic.get(), &input, &output));
    return hic;
}

// ---- Decoding into every output format ----------------------------------------------------------

struct DecodeParam {
    const char* encoder;
    const DibFormatCase* format;
    int width, height;  // of the output; the part the picture covers is written
};

class DecodeIntoFormat : public testing::TestWithParam<DecodeParam> {};

TEST_P(DecodeIntoFormat, EveryFrameMatchesTheDecodersOwnPicture) {
    const DecodeParam& p = GetParam();
    const Clip& clip = ClipFor(p.encoder);
    const BitmapInfo output = MakeOutput(*p.format, p.width, p.height);
    auto hic = Started(clip, output);
    const BitmapInfoHeader input = clip.Input();
    for (size_t n = 0; n < clip.frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        std::vector<uint8_t> dib = UntouchedDib(output);
        ASSERT_TRUE(Decode(hic.get(), input, clip.frames[n].bytes, output, dib));
        ExpectDibShows(dib, output, *p.format, clip.pictures[n]);
    }
    ICClose(hic);
    EXPECT_FALSE(hic);
}

std::vector<DecodeParam> AllDecodeParams() {
    std::vector<DecodeParam> params;
    for (const char* encoder : {"cinepak", "msvideo1"}) {
        for (const DibFormatCase& format : DibOutputFormats()) {
            params.push_back({encoder, &format, kWidth, kHeight});
            params.push_back({encoder, &format, kWidth - 3, kHeight - 1});
            params.push_back({encoder, &format, kWidth + 2, kHeight + 2});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(CodecManager, DecodeIntoFormat, testing::ValuesIn(AllDecodeParams()),
                         [](const testing::TestParamInfo<DecodeParam>& paramInfo) {
                             return std::string(paramInfo.param.encoder) + "_" +
                                    paramInfo.param.format->name + "_" +
                                    std::to_string(paramInfo.param.width) + "x" +
                                    std::to_string(paramInfo.param.height);
                         });

// ---- Finding decompressors ----------------------------------------------------------------------

TEST(CodecManagerLocate, FindsDecodersByCompressionCodeOrHandler) {
    struct Case {
        uint32_t compression, handler;
        const char* name;  // null: none found
    };
    const Case cases[] = {
        {Code("cvid"), Code("cvid"), "cinepak"},
        {Code("CVID"), 0, "cinepak"},  // codes match in any case
        {Code("CRAM"), 0, "msvideo1"},
        {Code("MSVC"), Code("XXXX"), "msvideo1"},
        {Code("XXXX"), Code("cvid"), "cinepak"},  // unknown code: the handler decides
        {Code("XXXX"), Code("YYYY"), nullptr},
        {0, 0, nullptr},
        {kBiRgb, Code("cvid"), nullptr},  // uncompressed pictures are copied
        {kBiBitfields, Code("cvid"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + "/" + std::to_string(c.handler));
        const BitmapInfoHeader input = CompressedHeader(c.compression, 64, 48, 24);
        auto hic = ICLocate(kIcTypeVideo, c.handler, &input, nullptr, IcMode::Decompress);
        ASSERT_EQ(hic != nullptr, c.name != nullptr);
        if (!hic) continue;
        const IcInfo info = ICGetInfo(hic.get());
        EXPECT_EQ(std::u16string(info.szName.data()),
                  std::u16string(c.name, c.name + std::strlen(c.name)));
        EXPECT_EQ(info.fccType, kIcTypeVideo);
        EXPECT_NE(info.szDescription[0], 0);
    }
    EXPECT_EQ(ICGetInfo(nullptr).szName[0], 0);
}

TEST(CodecManagerLocate, RefusesWhatNoDecompressorHandles) {
    const BitmapInfoHeader cvid = CompressedHeader(Code("cvid"), 64, 48, 24);
    EXPECT_FALSE(ICLocate(Code("vids"), Code("cvid"), &cvid, nullptr, IcMode::Decompress));
    EXPECT_FALSE(ICLocate(kIcTypeVideo, Code("cvid"), &cvid, nullptr, IcMode::Compress));
    EXPECT_FALSE(ICLocate(kIcTypeVideo, Code("cvid"), nullptr, nullptr, IcMode::Decompress));

    for (auto [width, height] : {std::pair{0, 48}, {64, 0}, {-64, 48}, {4097, 48}, {64, -4097}}) {
        const BitmapInfoHeader input = CompressedHeader(Code("cvid"), width, height, 24);
        EXPECT_FALSE(ICLocate(kIcTypeVideo, 0, &input, nullptr, IcMode::Decompress))
            << width << "x" << height;
    }

    // Output formats the decompressors do not write.
    BitmapInfo cube = MakeOutput("Bgrx32", 64, 48);
    cube.bmiHeader.biBitCount = 8;
    cube.bmiHeader.biCompression = kBiRgb;
    for (int i = 0; i < 256; ++i) cube.bmiColors[i] = RgbQuad{62, 30, 62, 0};  // not 3-3-2
    BitmapInfo fieldsAt24 = MakeOutput("Bgr24", 64, 48);
    fieldsAt24.bmiHeader.biCompression = kBiBitfields;
    BitmapInfo zeroMask = MakeOutput("Rgb565", 64, 48);
    zeroMask.SetMask(1, 0);
    BitmapInfo wideMask = MakeOutput("Rgb565", 64, 48);
    wideMask.SetMask(0, 0x1F800);
    BitmapInfo fourBits = MakeOutput("Bgr24", 64, 48);
    fourBits.bmiHeader.biBitCount = 4;
    BitmapInfo runLength = MakeOutput("Bgr24", 64, 48);
    runLength.bmiHeader.biCompression = 1;
    for (const BitmapInfo* output :
         {&cube, &fieldsAt24, &zeroMask, &wideMask, &fourBits, &runLength}) {
        EXPECT_FALSE(ICLocate(kIcTypeVideo, 0, &cvid, output, IcMode::Decompress));
    }
}

TEST(CodecManagerDisplayFormat, FillsTheOutputForEachDepth) {
    const BitmapInfoHeader input = CompressedHeader(Code("cvid"), 61, 47, 24);

    BitmapInfo output{};
    ASSERT_TRUE(ICGetDisplayFormat(nullptr, &input, &output, 8, 61, 47));
    const BitmapInfoHeader& h = output.bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 61);
    EXPECT_EQ(h.biHeight, 47);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, kBiRgb);
    EXPECT_EQ(h.biSizeImage, 64u * 47);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 256u);
    auto colour = [&](int i) {
        const RgbQuad& q = output.bmiColors[i];
        return std::array<int, 3>{q.rgbRed, q.rgbGreen, q.rgbBlue};
    };
    EXPECT_EQ(colour(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(255), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(colour(0xE0), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(colour(0b010'101'01), (std::array<int, 3>{73, 182, 85}));

    // The screen's masks stay when the depth is the screen's; other depths get BI_RGB.
    BitmapInfo screen565 = MakeOutput("Rgb565", 512, 512);
    ASSERT_TRUE(ICGetDisplayFormat(nullptr, &input, &screen565, 16, 0, 0));
    EXPECT_EQ(screen565.bmiHeader.biCompression, kBiBitfields);
    EXPECT_EQ(screen565.Mask(1), 0x07E0u);
    EXPECT_EQ(screen565.bmiHeader.biWidth, 61);  // 0 takes the input's size
    EXPECT_EQ(screen565.bmiHeader.biSizeImage, 124u * 47);
    BitmapInfo screen32 = MakeOutput("Xrgb32Bitfields", 61, 47);
    ASSERT_TRUE(ICGetDisplayFormat(nullptr, &input, &screen32, 16, 61, 47));
    EXPECT_EQ(screen32.bmiHeader.biCompression, kBiRgb);
    EXPECT_EQ(screen32.bmiHeader.biBitCount, 16);
    ASSERT_TRUE(ICGetDisplayFormat(nullptr, &input, &screen32, 24, 61, 47));
    EXPECT_EQ(screen32.bmiHeader.biSizeImage, 184u * 47);
    EXPECT_EQ(screen32.bmiHeader.biClrUsed, 0u);

    // A decompressor given is handed back; nothing found leaves the output alone.
    auto given = ICLocate(kIcTypeVideo, 0, &input, nullptr, IcMode::Decompress);
    Decompressor* raw = given.get();
    EXPECT_EQ(ICGetDisplayFormat(std::move(given), &input, &output, 32, 61, 47).get(), raw);
    const BitmapInfo before = output;
    const BitmapInfoHeader unknown = CompressedHeader(Code("XXXX"), 61, 47, 24);
    EXPECT_FALSE(ICGetDisplayFormat(nullptr, &unknown, &output, 8, 61, 47));
    EXPECT_FALSE(ICGetDisplayFormat(nullptr, &input, &output, 15, 61, 47));
    EXPECT_EQ(std::memcmp(&before, &output, sizeof output), 0);
}

// ---- Restarting, damaged frames, misuse ---------------------------------------------------------

class CodecManagerClip : public testing::TestWithParam<const char*> {};

TEST_P(CodecManagerClip, RestartsAtAKeyFrameAfterAFlush) {
    const Clip& clip = ClipFor(GetParam());
    size_t key = 2;
    while (key < clip.frames.size() && !clip.frames[key].keyFrame) ++key;
    ASSERT_LT(key + 1, clip.frames.size()) << "the clip needs a later key frame";
    const BitmapInfo output = MakeOutput("Bgrx32", kWidth, kHeight);
    auto hic = Started(clip, output);
    const BitmapInfoHeader input = clip.Input();
    std::vector<uint8_t> dib = UntouchedDib(output);
    ASSERT_TRUE(Decode(hic.get(), input, clip.frames[0].bytes, output, dib));
    ASSERT_TRUE(Decode(hic.get(), input, clip.frames[1].bytes, output, dib));

    ICDecompressFlush(hic.get());
    for (size_t n : {key, key + 1}) {
        SCOPED_TRACE("frame " + std::to_string(n));
        std::vector<uint8_t> shown = UntouchedDib(output);
        ASSERT_TRUE(Decode(hic.get(), input, clip.frames[n].bytes, output, shown));
        ExpectDibShows(shown, output, DibOutputFormat("Bgrx32"), clip.pictures[n]);
    }
}

TEST_P(CodecManagerClip, DamagedFramesFailWithoutTouchingTheOutput) {
    const Clip& clip = ClipFor(GetParam());
    const BitmapInfo output = MakeOutput("Rgb565", kWidth, kHeight);
    auto hic = Started(clip, output);
    const BitmapInfoHeader input = clip.Input();
    std::vector<uint8_t> dib = UntouchedDib(output);
    // A good frame first: the Cinepak decoder settles its framing on the first one.
    ASSERT_TRUE(Decode(hic.get(), input, clip.frames[0].bytes, output, dib));

    const std::vector<uint8_t>& key = clip.frames[0].bytes;
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t length :
         {size_t{1}, size_t{9}, size_t{10}, size_t{22}, key.size() / 2, key.size() - 1}) {
        damaged.emplace_back(key.begin(), key.begin() + length);
    }
    std::mt19937 random(7);
    for (size_t length : {1, 2, 11, 100, 1000, 5000, 70000}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        damaged.push_back(bytes);
        if (length > 12) {  // a plausible header on random contents
            std::copy(key.begin(), key.begin() + 12, bytes.begin());
            damaged.push_back(bytes);
        }
    }
    const bool cinepak = std::string(GetParam()) == "cinepak";
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("damaged frame " + std::to_string(i));
        std::vector<uint8_t> untouched = UntouchedDib(output);
        const bool decoded = Decode(hic.get(), input, damaged[i], output, untouched);
        if (cinepak && i < 6) {
            EXPECT_FALSE(decoded) << "a truncated Cinepak frame";
        }
        if (!decoded) {
            EXPECT_EQ(untouched, UntouchedDib(output));
        }
    }

    ICDecompressFlush(hic.get());
    std::vector<uint8_t> shown = UntouchedDib(output);
    ASSERT_TRUE(Decode(hic.get(), input, key, output, shown));
    ExpectDibShows(shown, output, DibOutputFormat("Rgb565"), clip.pictures[0]);
}

TEST_P(CodecManagerClip, RefusesMisuseAndFollowsAChangedOutputWithoutAllocating) {
    const Clip& clip = ClipFor(GetParam());
    const BitmapInfoHeader input = clip.Input();
    const BitmapInfo output = MakeOutput("Bgrx32", kWidth, kHeight);
    const std::vector<uint8_t>& key = clip.frames[0].bytes;
    std::vector<uint8_t> dib = UntouchedDib(output);

    auto hic = ICLocate(kIcTypeVideo, clip.code, &input, &output, IcMode::Decompress);
    ASSERT_TRUE(hic);
    EXPECT_FALSE(Decode(hic.get(), input, key, output, dib)) << "before Begin";
    ASSERT_TRUE(ICDecompressBegin(hic.get(), &input, &output));
    EXPECT_FALSE(ICDecompress(hic.get(), 0, &input, key.data(), 0, &output, dib.data()));
    EXPECT_FALSE(ICDecompress(hic.get(), 0, &input, nullptr, key.size(), &output, dib.data()));
    EXPECT_FALSE(ICDecompress(nullptr, 0, &input, key.data(), key.size(), &output, dib.data()));
    BitmapInfoHeader otherSize = input;
    otherSize.biWidth = kWidth + 4;
    EXPECT_FALSE(Decode(hic.get(), otherSize, key, output, dib));
    BitmapInfo unusable = output;
    unusable.bmiHeader.biBitCount = 4;
    EXPECT_FALSE(Decode(hic.get(), input, key, unusable, dib));
    EXPECT_EQ(dib, UntouchedDib(output));

    const BitmapInfo output565 = MakeOutput("Rgb565", kWidth, kHeight);
    std::vector<uint8_t> dib565 = UntouchedDib(output565);
    ASSERT_TRUE(Decode(hic.get(), input, key, output565, dib565));
    ExpectDibShows(dib565, output565, DibOutputFormat("Rgb565"), clip.pictures[0]);

    // Later frames allocate nothing of ours, even when a caller rewrites the image size.
    BitmapInfo resized = output565;
    resized.bmiHeader.biSizeImage = 12345;
    FailNthAllocation(1);
    EXPECT_TRUE(Decode(hic.get(), input, clip.frames[1].bytes, output565, dib565));
    EXPECT_TRUE(Decode(hic.get(), input, clip.frames[2].bytes, resized, dib565));
    FailNthAllocation(0);
}

INSTANTIATE_TEST_SUITE_P(CodecManager, CodecManagerClip, testing::Values("cinepak", "msvideo1"));

TEST(CodecManagerBegin, FailsWhenMemoryRunsOut) {
    const Clip& clip = ClipFor("cinepak");
    const BitmapInfoHeader input = clip.Input();
    const BitmapInfo output = MakeOutput("Bgrx32", kWidth, kHeight);
    auto hic = ICLocate(kIcTypeVideo, clip.code, &input, &output, IcMode::Decompress);
    FailNthAllocation(1);
    EXPECT_FALSE(ICDecompressBegin(hic.get(), &input, &output));
    FailNthAllocation(0);
    std::vector<uint8_t> dib = UntouchedDib(output);
    EXPECT_FALSE(Decode(hic.get(), input, clip.frames[0].bytes, output, dib));
    ASSERT_TRUE(ICDecompressBegin(hic.get(), &input, &output));
    EXPECT_TRUE(Decode(hic.get(), input, clip.frames[0].bytes, output, dib));
}

// ---- Palette formats ----------------------------------------------------------------------------

// An 8-bit MS Video 1 format: the header and its colour table, as an AVI stream keeps it.
std::vector<uint8_t> PaletteFormat(uint32_t claimedColours, const std::vector<RgbQuad>& colours) {
    BitmapInfoHeader header = CompressedHeader(Code("CRAM"), kWidth, kHeight, 8);
    header.biClrUsed = claimedColours;
    std::vector<uint8_t> format(sizeof header + colours.size() * sizeof(RgbQuad));
    std::memcpy(format.data(), &header, sizeof header);
    std::memcpy(format.data() + sizeof header, colours.data(), colours.size() * sizeof(RgbQuad));
    return format;
}

TEST(CodecManagerPalette, HandsTheFormatsColoursToTheDecoder) {
    const std::vector<RgbQuad> colours = {
        {10, 20, 30, 0}, {200, 100, 50, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    // Every 4x4 block one colour: byte 0 the colour, byte 1 0x80 marks a one-colour block.
    std::vector<uint8_t> frame;
    const int blocks = (kWidth / 4) * (kHeight / 4);
    for (int b = 0; b < blocks; ++b) {
        frame.push_back(static_cast<uint8_t>(b % 4));
        frame.push_back(0x80);
    }
    // Blocks are stored bottom row first, left to right.
    RgbPicture expected{kWidth, kHeight, {}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int block = ((kHeight - 1 - y) / 4) * (kWidth / 4) + x / 4;
            const RgbQuad& c = colours[block % 4];
            expected.pixels.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue});
        }
    }
    // The header claims 256 colours but the format holds 4: only those 4 are read.
    const std::vector<uint8_t> format = PaletteFormat(256, colours);
    const auto* input = reinterpret_cast<const BitmapInfoHeader*>(format.data());
    for (const DibFormatCase* format_case :
         {&DibOutputFormat("Bgrx32"), &DibOutputFormat("Rgb565"), &DibOutputFormat("Palette332")}) {
        SCOPED_TRACE(format_case->name);
        const BitmapInfo output = MakeOutput(*format_case, kWidth, kHeight);
        auto hic = ICLocate(kIcTypeVideo, 0, input, &output, IcMode::Decompress);
        ASSERT_TRUE(hic);
        ASSERT_TRUE(ICDecompressBegin(hic.get(), input, &output, format.size()));
        for (int pass = 0; pass < 2; ++pass) {  // the palette outlives a flush
            std::vector<uint8_t> dib = UntouchedDib(output);
            ASSERT_TRUE(Decode(hic.get(), *input, frame, output, dib));
            ExpectDibShows(dib, output, *format_case, expected);
            ICDecompressFlush(hic.get());
        }
    }
}

TEST(CodecManagerPalette, ReadsOnlyTheFormatBytesItIsGiven) {
    // Header sizes from a file: too small, past the format's end, and larger than 40 bytes.
    std::vector<uint8_t> frame;
    for (int b = 0; b < (kWidth / 4) * (kHeight / 4); ++b) frame.insert(frame.end(), {1, 0x80});
    const BitmapInfo output = MakeOutput("Bgrx32", kWidth, kHeight);
    for (uint32_t headerSize : {0u, 44u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(headerSize);
        std::vector<uint8_t> format = PaletteFormat(0, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
        std::memcpy(format.data(), &headerSize, sizeof headerSize);
        const auto* input = reinterpret_cast<const BitmapInfoHeader*>(format.data());
        auto hic = ICLocate(kIcTypeVideo, 0, input, &output, IcMode::Decompress);
        ASSERT_TRUE(ICDecompressBegin(hic.get(), input, &output, format.size()));
        std::vector<uint8_t> dib = UntouchedDib(output);
        EXPECT_TRUE(Decode(hic.get(), *input, frame, output, dib));
    }

    // Bytes after a 24-bit format's header reach the decoder as extradata, harmlessly here.
    const Clip& clip = ClipFor("cinepak");
    const BitmapInfoHeader header = clip.Input();
    std::vector<uint8_t> format(sizeof header + 16, 0x33);
    std::memcpy(format.data(), &header, sizeof header);
    const auto* input = reinterpret_cast<const BitmapInfoHeader*>(format.data());
    auto hic = ICLocate(kIcTypeVideo, 0, input, &output, IcMode::Decompress);
    ASSERT_TRUE(ICDecompressBegin(hic.get(), input, &output, format.size()));
    std::vector<uint8_t> dib = UntouchedDib(output);
    ASSERT_TRUE(Decode(hic.get(), *input, clip.frames[0].bytes, output, dib));
    ExpectDibShows(dib, output, DibOutputFormat("Bgrx32"), clip.pictures[0]);
}

}  // namespace
}  // namespace pelmora
