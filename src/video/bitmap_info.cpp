#include "video/bitmap_info.h"

#include <cstring>

namespace pelmora {

// The masks live where BI_BITFIELDS readers look for them: the first three colour entries,
// each read as one 32-bit word.
uint32_t BitmapInfo::Mask(int channel) const {
    uint32_t mask = 0;
    std::memcpy(&mask, static_cast<const void*>(&bmiColors[channel]), sizeof mask);
    return mask;
}

void BitmapInfo::SetMask(int channel, uint32_t mask) {
    std::memcpy(static_cast<void*>(&bmiColors[channel]), &mask, sizeof mask);
}

}  // namespace pelmora
