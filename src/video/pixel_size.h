#pragma once
// How many bytes one pixel of a bitmap takes, for the depths the display paths draw.

namespace pelmora {

// Bytes per pixel for a bitmap-info bit count of 8, 16, 24 or 32; 0 for any other count, for
// which the code that works on pixels leaves its destination untouched.
constexpr int PixelSizeForBitCount(int bitCount) {
    switch (bitCount) {
        case 8:
            return 1;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return 4;
        default:
            return 0;
    }
}

}  // namespace pelmora
