// Comments as the movies store them, turned into the UTF-8 that the dialogs and the tool show.

#include <gtest/gtest.h>

#include "base/text_encoding.h"

namespace pelmora {
namespace {

TEST(TextEncoding, CommentsBecomeUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ASCII", "pelmora test movie", "pelmora test movie"},
        {"empty", "", ""},
        {"UTF-8 already", "映像のﾃﾞﾓ", "映像のﾃﾞﾓ"},
        {"Shift_JIS", "\x83\x65\x83\x58\x83\x67 1", "テスト 1"},
        {"half-width katakana", "\xC3\xDE\xD3", "ﾃﾞﾓ"},
        // Only code page 932 has the circled digits, and it maps 81 60 to the full-width tilde
        // where plain Shift_JIS gives the wave dash.
        {"code page 932 only", "\x87\x40\x81\x60", "①～"},
        {"a byte that starts no character", "a\xA0z", "a\uFFFDz"},
        {"a lead byte cut off", "\x83\x65\x83", "テ\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommentToUtf8(c.bytes), c.utf8) << c.name;
        EXPECT_TRUE(IsValidUtf8(CommentToUtf8(c.bytes))) << c.name;
    }
}

TEST(TextEncoding, OnlyWellFormedUtf8IsTakenAsIs) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xE6\x98\xA0", true},       // 映
        {"\xF0\x9F\x8E\xA5", true},   // a four-byte character
        {"\xE6\x98", false},          // cut off
        {"\xC0\xAF", false},          // overlong '/'
        {"\xE0\x80\xAF", false},      // overlong in three bytes
        {"\xED\xA0\x80", false},      // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x83\x65", false},          // Shift_JIS "テ"
        {"\xE6\x41\xA0", false},      // a continuation byte missing
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// Names are shown part by part: a Shift_JIS file name in a UTF-8 folder keeps both readable.
TEST(TextEncoding, FileNamesAreShownPartByPart) {
    const struct {
        std::string path;
        std::string shown;
    } cases[] = {
        {"/home/user/movie.vdt", "/home/user/movie.vdt"},
        {"/m/映像/clip.vdt", "/m/映像/clip.vdt"},
        {"/m/映像/\x83\x65\x83\x58\x83\x67.vdt", "/m/映像/テスト.vdt"},
        {"/\xC3\xDE\xD3/a\xA0.xvd", "/ﾃﾞﾓ/a\uFFFD.xvd"},
        {"relative/\x83", "relative/\uFFFD"},
        {"\x83\x65/", "テ/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameToUtf8(c.path), c.shown) << c.path;
        EXPECT_TRUE(IsValidUtf8(FileNameToUtf8(c.path))) << c.path;
    }
}

}  // namespace
}  // namespace pelmora
