#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "base/heap_block.h"
#include "base/movie_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

// What cannot be played is refused at once with the system's reason; a FIFO must never make the
// open wait for a writer (the window would freeze).
TEST(MovieFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("movie-file-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo, "not a regular file"},
        {folder.string(), "Is a directory"},
        {(folder / "missing").string(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MovieFile file;
        EXPECT_FALSE(file.Open(c.path));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.OpenFailure(), c.reason);
    }
    const std::string regular = (folder / "movie").string();
    std::FILE* out = std::fopen(regular.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("SiV", out);
    std::fclose(out);
    MovieFile file;
    ASSERT_TRUE(file.Open(regular));
    EXPECT_TRUE(file.OpenFailure().empty());
    char bytes[4] = {};
    EXPECT_EQ(file.Read(bytes, 4), 3);
    fs::remove_all(folder);
}

}  // namespace pelmora
