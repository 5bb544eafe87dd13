#include "tool/png_file.h"

#include <png.h>

#include <cerrno>
#include <vector>

#include "base/file_replacement.h"

namespace pelmora {
namespace {

// libpng would print its errors and warnings on stderr itself; the tool says what went wrong
// in one line of its own, so both handlers stay silent. An error must not return to libpng:
// it goes back to the setjmp in EncodePng.
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void QuietWarning(png_structp, png_const_charp) {}

void WriteToReplacement(png_structp png, png_bytep data, size_t length) {
    auto* replacement = static_cast<FileReplacement*>(png_get_io_ptr(png));
    if (!replacement->Write({data, length})) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// libpng reports its errors by a long jump back here; nothing with a destructor is made after
// the jump target.
bool EncodePng(FileReplacement& replacement, const RgbImage& image) {
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (size_t y = 0; y < rows.size(); ++y) {
        rows[y] =
            const_cast<png_bytep>(image.pixels.data() + y * 3 * static_cast<size_t>(image.width));
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &replacement, WriteToReplacement, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngFile(const std::string& path, const RgbImage& image, std::string* whyNot) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<size_t>(image.width) * 3 * static_cast<size_t>(image.height)) {
        if (whyNot) *whyNot = ErrorText(EINVAL);
        return false;
    }
    FileReplacement replacement;
    if (replacement.Begin(path) && EncodePng(replacement, image) && replacement.Commit())
        return true;
    if (whyNot) {
        // A failure of libpng's own (memory) leaves the replacement without an errno.
        *whyNot = replacement.ErrorText();
        if (replacement.ErrorNumber() == 0) *whyNot = "the PNG encoder failed";
    }
    return false;
}

}  // namespace pelmora
