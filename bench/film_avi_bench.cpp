// FILM and AVI pictures on every screen depth: the whole headless pipeline (the engine reads a
// frame, decodes it into the screen's DIB and presents it to one window) next to two
// references measured on the same coded frames in the same run, straight on libavcodec and
// libswscale: decode alone, and decode followed by one swscale pass (nearest neighbour, no
// dithering) into the same bottom-up DIB format. Uncompressed AVI pictures have nothing to
// decode: their "decode" is a copy of the stored picture, and the swscale pass starts from it.
//
// The movies are silent, so that the pipeline does the pictures' work and nothing else. Items
// are frames.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/cinepak_encoder.h"
#include "fixtures/film_writer.h"
#include "fixtures/quiet_engine.h"
#include "movie/vfw/dib_pixels.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace pelmora {
namespace {

using fixtures::EncodedVideoFrame;
using fixtures::Picture;
using fixtures::QuietEngine;

constexpr int kWidth = 320;
constexpr int kHeight = 224;
constexpr int kFrames = 30;  // 15 frames a second; each movie loops
const int kScreenBits[] = {8, 15, 16, 24, 32};

struct Size {
    int width = kWidth;
    int height = kHeight;
    auto operator<=>(const Size&) const = default;
};
// Raw pictures cost more per pixel as they grow past the caches; MS Video 1 is the coded kind
// nearest its reference. Both are measured at these sizes too, at 8 and 32 bits.
const Size kLargerSizes[] = {{320, 240}, {640, 480}, {1280, 720}};

enum class Kind { FilmCinepak, AviCinepak, AviMsVideo1, AviRaw24 };

struct KindCase {
    const char* name;
    Kind kind;
};

const KindCase kKinds[] = {
    {"FILM_cinepak", Kind::FilmCinepak},
    {"AVI_cinepak", Kind::AviCinepak},
    {"AVI_msvideo1", Kind::AviMsVideo1},
    {"AVI_raw24", Kind::AviRaw24},
};

// The movie file of a kind, and the frames as its decoder (or the copy) takes them.
struct KindMovie {
    std::vector<uint8_t> file;
    std::string fileName;
    std::vector<std::vector<uint8_t>> frames;
    AVCodecID codec = AV_CODEC_ID_NONE;  // none: uncompressed 24-bit bottom-up DIBs
    int bitsPerCodedSample = 24;
    Size size;
};

std::vector<uint8_t> BottomUpBgr24(const Picture& topDown, Size size) {
    const int64_t stride = DibStride(size.width, 24);
    std::vector<uint8_t> dib(static_cast<size_t>(stride * size.height), 0);
    for (int y = 0; y < size.height; ++y) {
        std::memcpy(dib.data() + (size.height - 1 - y) * stride,
                    topDown.data() + int64_t{y} * size.width * 3, size_t(size.width) * 3);
    }
    return dib;
}

const KindMovie& MovieOf(Kind kind, Size size) {
    static std::map<std::pair<Kind, Size>, KindMovie> movies;
    auto found = movies.find({kind, size});
    if (found != movies.end()) return found->second;
    KindMovie movie;
    movie.size = size;
    if (kind == Kind::FilmCinepak) {
        fixtures::FilmParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.frameCount = kFrames;
        params.timeBase = 600;
        params.frameDuration = 40;
        params.rate = 0;
        const fixtures::WrittenFilm film = fixtures::WriteFilmMovie(params);
        movie.file = film.bytes;
        movie.fileName = "movie.cpk";
        for (const EncodedVideoFrame& frame : film.expected.frames) {
            movie.frames.push_back(frame.bytes);
        }
        movie.codec = AV_CODEC_ID_CINEPAK;
    } else {
        fixtures::AviMovieSpec spec;
        spec.width = size.width;
        spec.height = size.height;
        spec.frames = kFrames;
        spec.keyFrameInterval = 0;
        spec.codec = kind == Kind::AviCinepak    ? "cinepak"
                     : kind == Kind::AviMsVideo1 ? "msvideo1"
                                                 : "";
        const fixtures::AviMovie avi = fixtures::BuildAviMovie(spec);
        movie.file = avi.bytes;
        movie.fileName = "movie.avi";
        if (spec.codec.empty()) {
            for (const Picture& picture :
                 fixtures::MakeBgr24Pictures(size.width, size.height, kFrames)) {
                movie.frames.push_back(BottomUpBgr24(picture, size));
            }
        } else {
            // The coded frames as the file stores them (the encoder is slow: no second run).
            for (int k = 0; k < kFrames && k < static_cast<int>(avi.frameBytes.size()); ++k) {
                const int64_t at = fixtures::FindChunkData(avi.bytes, "00dc", k);
                const int64_t bytes = avi.frameBytes[static_cast<size_t>(k)];
                if (at < 4 || at + bytes > static_cast<int64_t>(avi.bytes.size())) break;
                const uint8_t* first = avi.bytes.data() + at;
                const uint32_t stored = uint32_t{first[-4]} | uint32_t{first[-3]} << 8 |
                                        uint32_t{first[-2]} << 16 | uint32_t{first[-1]} << 24;
                if (stored != bytes) break;
                movie.frames.emplace_back(first, first + bytes);
            }
            movie.codec = kind == Kind::AviCinepak ? AV_CODEC_ID_CINEPAK : AV_CODEC_ID_MSVIDEO1;
            movie.bitsPerCodedSample = kind == Kind::AviCinepak ? 24 : 16;
        }
    }
    return movies.emplace(std::pair{kind, size}, std::move(movie)).first->second;
}

// ---- The pipeline ------------------------------------------------------------------------

QuietEngine* PlayingEngine(Kind kind, Size size, int screenBits) {
    static std::map<std::tuple<Kind, Size, int>, std::unique_ptr<QuietEngine>> engines;
    std::unique_ptr<QuietEngine>& engine = engines[{kind, size, screenBits}];
    if (!engine) {
        const KindMovie& movie = MovieOf(kind, size);
        auto created = std::make_unique<QuietEngine>(screenBits);
        if (movie.file.empty() || !created->initialised ||
            !created->Open(movie.file, movie.fileName)) {
            return nullptr;
        }
        created->player.m_options.m_loop = 1;
        created->player.OnPlay();
        if (created->player.State() != PlayState::Playing) return nullptr;
        engine = std::move(created);
    }
    return engine.get();
}

void Pipeline(benchmark::State& state, Kind kind, Size size, int screenBits) {
    QuietEngine* engine = PlayingEngine(kind, size, screenBits);
    if (!engine) {
        state.SkipWithError("the movie does not play");
        return;
    }
    for (auto _ : state) {
        if (!engine->PlayOneFrame()) {
            state.SkipWithError("no frame was presented");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- The references ----------------------------------------------------------------------

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The coded frames in padded packets, decoded one after the other and round again.
class ReferenceDecoder {
  public:
    explicit ReferenceDecoder(const KindMovie& movie) : m_movie(movie) {
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (movie.codec == AV_CODEC_ID_NONE) {
            m_ready = !movie.frames.empty();
            return;
        }
        const AVCodec* codec = avcodec_find_decoder(movie.codec);
        if (!codec || !m_frame || !m_packet) return;
        m_context.reset(avcodec_alloc_context3(codec));
        if (!m_context) return;
        m_context->width = movie.size.width;
        m_context->height = movie.size.height;
        m_context->bits_per_coded_sample = movie.bitsPerCodedSample;
        m_context->thread_count = 1;
        if (avcodec_open2(m_context.get(), codec, nullptr) < 0) return;
        for (const std::vector<uint8_t>& bytes : movie.frames) {
            std::vector<uint8_t> padded(bytes);
            padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            m_padded.push_back(std::move(padded));
        }
        m_ready = !m_padded.empty();
    }

    bool ready() const { return m_ready; }
    bool uncompressed() const { return !m_context; }

    // The next frame, decoded; for uncompressed movies null, with the copy in `copy`.
    const AVFrame* Next(std::vector<uint8_t>& copy) {
        const size_t index = m_next;
        m_next = (m_next + 1) % m_movie.frames.size();
        if (!m_context) {
            const std::vector<uint8_t>& stored = m_movie.frames[index];
            copy.resize(stored.size());
            std::memcpy(copy.data(), stored.data(), stored.size());
            return nullptr;
        }
        m_packet->data = m_padded[index].data();
        m_packet->size = static_cast<int>(m_movie.frames[index].size());
        if (avcodec_send_packet(m_context.get(), m_packet.get()) < 0) return nullptr;
        av_frame_unref(m_frame.get());
        if (avcodec_receive_frame(m_context.get(), m_frame.get()) < 0) return nullptr;
        return m_frame.get();
    }

  private:
    const KindMovie& m_movie;
    std::unique_ptr<AVCodecContext, CodecFree> m_context;
    std::unique_ptr<AVFrame, FrameFree> m_frame;
    std::unique_ptr<AVPacket, PacketFree> m_packet;
    std::vector<std::vector<uint8_t>> m_padded;
    size_t m_next = 0;
    bool m_ready = false;
};

void DecodeOnly(benchmark::State& state, Kind kind, Size size) {
    ReferenceDecoder decoder(MovieOf(kind, size));
    if (!decoder.ready()) {
        state.SkipWithError("no decoder");
        return;
    }
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        const AVFrame* frame = decoder.Next(copy);
        if (!frame && !decoder.uncompressed()) {
            state.SkipWithError("a frame did not decode");
            break;
        }
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// The swscale format that lays pixels out as the screen's DIB does.
AVPixelFormat DibFormat(int screenBits) {
    switch (screenBits) {
        case 8:
            return AV_PIX_FMT_RGB8;  // 3-3-2, red on top
        case 15:
            return AV_PIX_FMT_RGB555LE;
        case 16:
            return AV_PIX_FMT_RGB565LE;
        case 24:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_BGR0;
    }
}

void DecodeAndSwscale(benchmark::State& state, Kind kind, Size size, int screenBits) {
    ReferenceDecoder decoder(MovieOf(kind, size));
    if (!decoder.ready()) {
        state.SkipWithError("no decoder");
        return;
    }
    const int width = size.width, height = size.height;
    const int dibBits = screenBits == 15 ? 16 : screenBits;
    const int64_t stride = DibStride(width, dibBits);
    std::vector<uint8_t> dib(static_cast<size_t>(stride * height) + 64, 0);
    SwsContext* scaler = nullptr;
    int scalerFormat = -1;
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        const AVFrame* frame = decoder.Next(copy);
        const uint8_t* sourceData[4] = {};
        int sourceStrides[4] = {};
        int format = AV_PIX_FMT_BGR24;
        if (frame) {
            for (int i = 0; i < 4; ++i) {
                sourceData[i] = frame->data[i];
                sourceStrides[i] = frame->linesize[i];
            }
            format = frame->format;
        } else if (decoder.uncompressed()) {
            // A bottom-up DIB read from its top row.
            const int64_t sourceStride = DibStride(width, 24);
            sourceData[0] = copy.data() + (height - 1) * sourceStride;
            sourceStrides[0] = -static_cast<int>(sourceStride);
        } else {
            state.SkipWithError("a frame did not decode");
            break;
        }
        if (!scaler || format != scalerFormat) {
            sws_freeContext(scaler);
            scaler =
                sws_getContext(width, height, static_cast<AVPixelFormat>(format), width, height,
                               DibFormat(screenBits), SWS_POINT, nullptr, nullptr, nullptr);
            scalerFormat = format;
            if (!scaler) {
                state.SkipWithError("swscale refuses the formats");
                break;
            }
        }
        // Bottom-up: the top row of the picture is the last one of the DIB.
        uint8_t* target[4] = {dib.data() + (height - 1) * stride, nullptr, nullptr, nullptr};
        const int targetStrides[4] = {-static_cast<int>(stride), 0, 0, 0};
        sws_scale(scaler, sourceData, sourceStrides, 0, height, target, targetStrides);
        benchmark::DoNotOptimize(dib.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(scaler);
    state.SetItemsProcessed(state.iterations());
}

void Register(const KindCase& kind, Size size, const std::string& name,
              const std::vector<int>& screenBits) {
    benchmark::RegisterBenchmark(std::string("DecodeOnly/").append(name).c_str(), DecodeOnly,
                                 kind.kind, size)
        ->Unit(benchmark::kMicrosecond);
    for (const int bits : screenBits) {
        const std::string suffix =
            std::string("/").append(name).append("/").append(std::to_string(bits)).append("bit");
        benchmark::RegisterBenchmark(std::string("Pipeline").append(suffix).c_str(), Pipeline,
                                     kind.kind, size, bits)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(std::string("DecodeSwscale").append(suffix).c_str(),
                                     DecodeAndSwscale, kind.kind, size, bits)
            ->Unit(benchmark::kMicrosecond);
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const KindCase& kind : kKinds) {
        Register(kind, Size{}, kind.name, {std::begin(kScreenBits), std::end(kScreenBits)});
    }
    for (const KindCase& kind : kKinds) {
        if (kind.kind != Kind::AviMsVideo1 && kind.kind != Kind::AviRaw24) continue;
        for (const Size size : kLargerSizes) {
            const std::string name = std::string(kind.name)
                                         .append("@")
                                         .append(std::to_string(size.width))
                                         .append("x")
                                         .append(std::to_string(size.height));
            Register(kind, size, name, {8, 32});
        }
    }
    return true;
}();

}  // namespace
}  // namespace pelmora
