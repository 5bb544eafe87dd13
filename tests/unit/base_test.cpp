#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "base/heap_block.h"

namespace pelmora {

TEST(ByteOrder, ReadsMostSignificantByteFirst) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GetBigEndian32(bytes), 0x12345678u);
    EXPECT_EQ(GetBigEndian16(bytes), 0x1234u);
    EXPECT_EQ(GetLittleEndian32(bytes), 0x78563412u);
}

TEST(HeapBlock, RefusesNegativeAndHugeSizesAndHonoursInjectedFailure) {
    ByteBlock block;
    EXPECT_FALSE(AllocateBlock(block, -1));
    EXPECT_FALSE(AllocateBlock(block, kMaxBlockBytes + 1));
    ASSERT_TRUE(AllocateBlock(block, 64));
    EXPECT_EQ(block.size(), 64u);
    EXPECT_EQ(block[63], 0);
    FailNthAllocation(2);
    EXPECT_TRUE(AllocateBlock(block, 8));
    EXPECT_FALSE(AllocateBlock(block, 8));
    EXPECT_TRUE(AllocateBlock(block, 8));
}

}  // namespace pelmora
