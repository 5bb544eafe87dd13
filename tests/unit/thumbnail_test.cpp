// The tool's picture parts: scaling a picture to fit a square, and the PNG files it writes.

#include "tool/thumbnail.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/temp_dir.h"
#include "tool/png_file.h"

namespace pelmora {
namespace {

using fixtures::TempDir;
namespace fs = std::filesystem;

RgbImage Filled(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    return RgbImage{width, height, pixels};
}

TEST(ScaleToFit, TheLongerSideFitsAndTheAspectStays) {
    const struct {
        int32_t width, height, size, wantWidth, wantHeight;
    } cases[] = {
        {160, 120, 256, 256, 192}, {120, 160, 256, 192, 256}, {160, 120, 64, 64, 48},
        {100, 100, 7, 7, 7},       {1000, 1, 256, 256, 1},    {3, 2, 2, 2, 1},
        {1, 1, 5, 5, 5},
    };
    for (const auto& c : cases) {
        const RgbImage source =
            Filled(c.width, c.height, std::vector<uint8_t>(size_t(c.width) * c.height * 3, 77));
        const RgbImage scaled = ScaleToFit(source, c.size);
        EXPECT_EQ(scaled.width, c.wantWidth) << c.width << "x" << c.height << " in " << c.size;
        EXPECT_EQ(scaled.height, c.wantHeight) << c.width << "x" << c.height << " in " << c.size;
        // A flat picture stays flat: the shares of every output pixel add up to one.
        EXPECT_EQ(scaled.pixels, std::vector<uint8_t>(size_t(c.wantWidth) * c.wantHeight * 3, 77));
    }
}

TEST(ScaleToFit, EachPixelAveragesTheAreaItCovers) {
    // 4 x 2: a black and a white column pair on top, red and blue below.
    const RgbImage source = Filled(4, 2, {0,   0, 0, 0,   0, 0, 255, 255, 255, 255, 255, 255,
                                          255, 0, 0, 255, 0, 0, 0,   0,   255, 0,   0,   255});
    EXPECT_EQ(ScaleToFit(source, 2).pixels, (std::vector<uint8_t>{128, 0, 0, 128, 128, 255}));
    EXPECT_EQ(ScaleToFit(source, 4).pixels, source.pixels);
    // 3 columns into 2: the middle column is shared half and half.
    const RgbImage three = Filled(3, 1, {0, 0, 0, 90, 90, 90, 180, 180, 180});
    EXPECT_EQ(ScaleToFit(three, 2).pixels, (std::vector<uint8_t>{30, 30, 30, 150, 150, 150}));
}

TEST(PngFile, WritesWhatIsReadBackAndNothingOnFailure) {
    TempDir dir;
    const RgbImage image =
        Filled(3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    const std::string path = (dir.path() / "a.png").string();
    const mode_t mask = umask(022);
    const bool written = WritePngFile(path, image);
    umask(mask);
    ASSERT_TRUE(written);
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.height, 2u);
    EXPECT_EQ(pixels, image.pixels);
    // Readable like any file the user makes, not only by its owner as a temporary file is.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    EXPECT_FALSE(WritePngFile((dir.path() / "absent" / "b.png").string(), image));
    EXPECT_FALSE(WritePngFile((dir.path() / "c.png").string(), RgbImage{}));
    EXPECT_FALSE(WritePngFile((dir.path() / "d.png").string(), Filled(2, 2, {1, 2, 3})));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace pelmora
