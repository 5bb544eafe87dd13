/*
 * Checks how a write is refused when the target's file system lacks room: first the wording from
 * given byte counts, then the decision against the real disk under a temporary folder.
 */
#include "base/free_space.h"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

TEST(FreeSpace, TheRefusalRoundsTheNeedUpAndTheRoomDown) {
    constexpr int64_t kMb = int64_t{1} << 20;
    const struct {
        int64_t needed, available;
        const char* text;
    } kCases[] = {
        {kMb + 1, kMb, "needs 2 MB, 1 MB free"},
        {kMb, kMb - 1, "needs 1 MB, 0 MB free"},
        {1940 * kMb, 12 * kMb + kMb / 2, "needs 1940 MB, 12 MB free"},
        {std::numeric_limits<int64_t>::max(), 0, "needs 8796093022208 MB, 0 MB free"},
    };
    // The largest int64_t divided by 2^20 rounds up to 2^43 = 8796093022208; rounding by adding to
    // the need first would overflow there.
    for (const auto& c : kCases) EXPECT_EQ(NoRoomText(c.needed, c.available), c.text);
}

TEST(FreeSpace, RefusesOnlyWhatTheTargetsFileSystemCannotHold) {
    fixtures::TempDir dir;
    const std::string target = (dir.path() / "out.avi").string();
    const std::optional<int64_t> available = FreeBytesFor(target);
    ASSERT_TRUE(available.has_value());
    EXPECT_EQ(RefusalForLackOfRoom(target, 4096), "");
    // 2^62 bytes are 2^42 MB. Just the start is compared, because the free part depends on the
    // machine.
    EXPECT_EQ(RefusalForLackOfRoom(target, int64_t{1} << 62).rfind("needs 4398046511104 MB, ", 0),
              0u);
    // Where the free space cannot be learned the write itself will tell.
    EXPECT_FALSE(FreeBytesFor((dir.path() / "absent" / "out.avi").string()).has_value());
    EXPECT_EQ(RefusalForLackOfRoom((dir.path() / "absent" / "out.avi").string(), int64_t{1} << 62),
              "");
}

}  // namespace
}  // namespace pelmora
