#include <cstring>

#include "video/picture_rows.h"
#include "video/vector_clones.h"

namespace pelmora::convert {
namespace {

constexpr int32_t kRun = 256;

template <class Rule>
[[gnu::always_inline]] inline void ScreenPixels(const Rule& rule, const uint8_t* __restrict in,
                                                int32_t count, uint32_t* __restrict out) {
    for (int32_t x = 0; x < count; ++x) out[x] = rule.FromPixel(MoviePixel(in, x));
}

template <class Rule, class Run>
[[gnu::always_inline]] inline void EachRun(const Rule& rule, const uint8_t* in, int32_t pixels,
                                           Run run) {
    uint32_t buffer[kRun];
    for (int32_t first = 0; first < pixels; first += kRun) {
        const int32_t count = pixels - first < kRun ? pixels - first : kRun;
        ScreenPixels(rule, in + 2 * first, count, buffer);
        run(buffer, count, first);
    }
}
// Error diffusion onto the colour cube: each channel's remainder is carried to the next pixel,
// across rows too, and a channel that overflows its top level drops its error. The carried
// error makes this one chain through the whole picture; only the channels' values come from
// vector code.
class CubeDitherer {
  public:
    uint8_t Index(uint32_t entry) {
        const uint32_t green = Level(m_eG, (entry >> 8) & 0xFF, 2, 7);
        const uint32_t red = Level(m_eR, entry & 0xFF, 3, 3);
        const uint32_t blue = Level(m_eB, (entry >> 16) & 0xFF, 3, 3);
        return static_cast<uint8_t>(32 * blue + 4 * green + red);
    }

  private:
    static uint32_t Level(uint32_t& error, uint32_t channel, int levelShift, uint32_t topLevel) {
        const uint32_t sum = error + channel;
        if (sum > 31) {
            error = 0;
            return topLevel;
        }
        error = sum & ((1u << levelShift) - 1);
        return sum >> levelShift;
    }

    uint32_t m_eR = 0, m_eG = 0, m_eB = 0;
};

PELMORA_VECTOR_CLONES
void Convert8Old(const Rows& rows) {
    CubeDitherer ditherer;
    const int32_t pixels = rows.groups * 4;
    for (int32_t r = 0; r < rows.height; ++r) {
        uint8_t* out0 = rows.Slot0Row(r);
        uint8_t* out1 = rows.Slot1Row(r);
        EachRun(Rule8{}, rows.SourceRow(r), pixels,
                [&](const uint32_t* p, int32_t count, int32_t first) {
                    uint8_t* to0 = out0 + (rows.widen ? first / 4 * 5 : first);
                    uint8_t* to1 = out1 + first;
                    for (int32_t g = 0; g < count / 4; ++g, to1 += 4) {
                        const uint32_t* q = p + 4 * g;
                        to1[0] = to0[0] = ditherer.Index(q[0]);
                        to1[1] = to0[1] = ditherer.Index(q[1]);
                        to1[2] = to0[2] = ditherer.Index(q[2]);
                        to1[3] = to0[3] = ditherer.Index(q[3]);
                        to0 += 4;
                        if (rows.widen) *to0++ = ditherer.Index(q[3]);
                    }
                });
    }
}

}  // namespace

void Convert8(const Rows& rows) {
    Convert8Old(rows);
}

}  // namespace pelmora::convert
