#include "shell/recent_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {
namespace {

using Strings = std::vector<std::string>;

class MapProfile final : public ProfileStore {
  public:
    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& key) const override {
        auto found = m_values.find({section, key});
        if (found == m_values.end()) return std::nullopt;
        return found->second;
    }
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override {
        m_values[{section, key}] = value;
    }
    void RemoveKey(const std::string& section, const std::string& key) override {
        m_values.erase({section, key});
    }

    std::map<std::pair<std::string, std::string>, std::string> m_values;
};

size_t Utf8Characters(const std::string& text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

struct AddCase {
    const char* name;
    Strings added;
    Strings expected;
};

class RecentFileAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(RecentFileAdd, KeepsTheMostRecentSixWithoutDuplicates) {
    RecentFileList list;
    for (const std::string& path : GetParam().added) list.Add(path);
    EXPECT_EQ(list.Entries(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecentFileAdd,
    ::testing::Values(
        AddCase{"MostRecentFirst", {"/m/a", "/m/b", "/m/c"}, {"/m/c", "/m/b", "/m/a"}},
        AddCase{"AgainMovesToTheTop", {"/m/a", "/m/b", "/m/c", "/m/a"}, {"/m/a", "/m/c", "/m/b"}},
        AddCase{"TopAgainChangesNothing", {"/m/a", "/m/b", "/m/b"}, {"/m/b", "/m/a"}},
        AddCase{"AsciiCaseIgnoredNewSpellingWins",
                {"/m/Clip.VDT", "/m/b", "/M/clip.vdt"},
                {"/M/clip.vdt", "/m/b"}},
        AddCase{
            "OtherLettersComparedAsTheyAre", {"/m/Ä.vdt", "/m/ä.vdt"}, {"/m/ä.vdt", "/m/Ä.vdt"}},
        AddCase{"SeventhDropsTheOldest",
                {"/1", "/2", "/3", "/4", "/5", "/6", "/7"},
                {"/7", "/6", "/5", "/4", "/3", "/2"}},
        AddCase{"RepeatInAFullListDropsNothing",
                {"/1", "/2", "/3", "/4", "/5", "/6", "/3"},
                {"/3", "/6", "/5", "/4", "/2", "/1"}},
        AddCase{"FullPathIsNormalised", {"/m/./x/../a.vdt", "/m/a.vdt"}, {"/m/a.vdt"}},
        AddCase{"EmptyPathIgnored", {"/m/a", ""}, {"/m/a"}}),
    [](const ::testing::TestParamInfo<AddCase>& paramInfo) { return paramInfo.param.name; });

TEST(RecentFileList, RelativePathBecomesAbsolute) {
    RecentFileList list;
    list.Add("movies/a.vdt");
    ASSERT_EQ(list.Entries().size(), 1u);
    EXPECT_EQ(list.Entries()[0], (std::filesystem::current_path() / "movies/a.vdt").string());
}

TEST(RecentFileList, APickedEntryLeavesUntilItsOpenPutsItBackOnTop) {
    RecentFileList list;
    for (const char* path : {"/m/a", "/m/b", "/m/c"}) list.Add(path);
    EXPECT_EQ(list.Pick(1), "/m/b");
    EXPECT_EQ(list.Entries(), (Strings{"/m/c", "/m/a"}));
    EXPECT_EQ(list.Pick(2), std::nullopt);
    list.Add("/m/b");  // the movie opened
    EXPECT_EQ(list.Entries(), (Strings{"/m/b", "/m/c", "/m/a"}));
    // One that fails to open stays out.
    EXPECT_EQ(list.Pick(2), "/m/a");
    EXPECT_EQ(list.Entries(), (Strings{"/m/b", "/m/c"}));
}

struct AbbreviationCase {
    const char* name;
    std::string path;
    std::string expected;
};

class PathAbbreviation : public ::testing::TestWithParam<AbbreviationCase> {};

TEST_P(PathAbbreviation, KeepsTheFileNameAndTheLeadingFolder) {
    const std::string shortened = AbbreviatePath(GetParam().path, kRecentFileLabelLength);
    EXPECT_EQ(shortened, GetParam().expected);
    if (shortened != GetParam().path && shortened.find('/') != std::string::npos) {
        EXPECT_LE(Utf8Characters(shortened), kRecentFileLabelLength);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathAbbreviation,
    ::testing::Values(
        AbbreviationCase{"Short", "/home/me/clip.vdt", "/home/me/clip.vdt"},
        AbbreviationCase{"ExactlyThirty", "/home/user/movies/abcdefgh.vdt",
                         "/home/user/movies/abcdefgh.vdt"},
        AbbreviationCase{"OneOverThirty", "/home/user/movies/abcdefghi.vdt",
                         "/home/.../movies/abcdefghi.vdt"},
        AbbreviationCase{"MiddleFolders", "/home/user/movies/anime/clip.vdt",
                         "/home/.../anime/clip.vdt"},
        AbbreviationCase{"KeepsAsManyTrailingFoldersAsFit", "/home/user/a/b/c/d/e/f/g/h/clip.vdt",
                         "/home/.../c/d/e/f/g/h/clip.vdt"},
        AbbreviationCase{"OnlyTheFileNameFitsAfterTheLeadingFolder",
                         "/home/user/movies/twenty-chars-abc.vdt",
                         "/home/.../twenty-chars-abc.vdt"},
        AbbreviationCase{"LeadingFolderAndNameTooLong", "/home/user/movies/twenty-one-chars1.vdt",
                         "twenty-one-chars1.vdt"},
        AbbreviationCase{"NameLongerThanTheLimitStaysWhole",
                         "/m/a-file-name-of-thirty-five-chars.vdt",
                         "a-file-name-of-thirty-five-chars.vdt"},
        AbbreviationCase{"FileInTheRootFolder", "/a-name-of-exactly-thirty-chars",
                         "a-name-of-exactly-thirty-chars"},
        AbbreviationCase{"LongLeadingFolder", "/an-extremely-long-first-folder/x/clip.vdt",
                         "clip.vdt"},
        AbbreviationCase{"RelativePath", "movies/user/a/b/c/d/e/f/g/clip.vdt",
                         "movies/.../c/d/e/f/g/clip.vdt"},
        AbbreviationCase{"NoFolderAtAll", "just-a-very-long-file-name-without-folders.vdt",
                         "just-a-very-long-file-name-without-folders.vdt"},
        // Thirty characters but far more bytes: counted as characters, cut only at "/".
        AbbreviationCase{"Japanese", "/home/ユーザー/動画/アニメ/第一話/オープニング映像.vdt",
                         "/home/.../アニメ/第一話/オープニング映像.vdt"},
        AbbreviationCase{"JapaneseFitsWhole", "/home/ユーザー/動画/アニメ/オープニング.vdt",
                         "/home/ユーザー/動画/アニメ/オープニング.vdt"}),
    [](const ::testing::TestParamInfo<AbbreviationCase>& paramInfo) {
        return paramInfo.param.name;
    });

TEST(PathAbbreviation, SmallLimitsNeverFailOrSplitCharacters) {
    const std::string path = "/ホーム/ユーザー/動画/第一話.vdt";
    for (size_t limit = 0; limit <= 40; ++limit) {
        const std::string shortened = AbbreviatePath(path, limit);
        EXPECT_TRUE(shortened == path || shortened == "第一話.vdt" ||
                    shortened.starts_with("/ホーム/.../"))
            << limit << ": " << shortened;
    }
    EXPECT_EQ(AbbreviatePath("", 0), "");
    EXPECT_EQ(AbbreviatePath("//", 1), "");
}

TEST(RecentFileList, MenuLabelsAreNumberedFromOneWithAmpersandsDoubled) {
    RecentFileList list;
    list.Add("/home/user/movies/anime/clip.vdt");
    list.Add("/m/Tom & Jerry.vdt");
    EXPECT_EQ(list.MenuLabel(0), "&1 /m/Tom && Jerry.vdt");
    EXPECT_EQ(list.MenuLabel(1), "&2 /home/.../anime/clip.vdt");
    EXPECT_EQ(list.MenuLabel(2), "");
    for (int i = 0; i < 6; ++i) list.Add("/m/" + std::to_string(i));
    EXPECT_EQ(list.MenuLabel(5), "&6 /m/0");
}

TEST(RecentFileList, LoadsAndSavesFileOneToSixOfItsSection) {
    MapProfile profile;
    profile.WriteString(kRecentFileSection, "File1", "/m/first.vdt");
    profile.WriteString(kRecentFileSection, "File3", "/m/third.vdt");
    profile.WriteString(kRecentFileSection, "File4", "");
    profile.WriteString(kRecentFileSection, "File6", "/m/sixth.vdt");
    profile.WriteString(kRecentFileSection, "File7", "/m/beyond.vdt");
    profile.WriteString("Setup", "CurrentDir", "/m");

    RecentFileList list;
    list.Load(profile);
    EXPECT_EQ(list.Entries(), (Strings{"/m/first.vdt", "/m/third.vdt", "/m/sixth.vdt"}));

    ASSERT_TRUE(list.Pick(0));
    list.Save(profile);
    const std::map<std::pair<std::string, std::string>, std::string> expected = {
        {{kRecentFileSection, "File1"}, "/m/third.vdt"},
        {{kRecentFileSection, "File2"}, "/m/sixth.vdt"},
        {{kRecentFileSection, "File7"}, "/m/beyond.vdt"},
        {{"Setup", "CurrentDir"}, "/m"},
    };
    EXPECT_EQ(profile.m_values, expected);

    RecentFileList reloaded;
    reloaded.Load(profile);
    EXPECT_EQ(reloaded.Entries(), list.Entries());
}

// A Shift_JIS name is bytes the profile's text cannot hold: it is stored as ASCII and comes
// back byte for byte, so the entry opens the same file after a restart.
TEST(RecentFileList, NamesThatAreNotUtf8ComeBackByteForByte) {
    const std::string sjis = "/m/\x83\x65\x83\x58\x83\x67 100%.vdt";
    const std::string utf8 = "/m/映像 100%.vdt";
    const std::string marked = "/m/bytes:%41";  // plain text that only looks escaped
    MapProfile profile;
    RecentFileList list;
    for (const std::string& path : {marked, utf8, sjis}) list.Add(path);
    list.Save(profile);
    const std::string& stored = profile.m_values.at({kRecentFileSection, "File1"});
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](char c) {
        return c >= 0x20 && c < 0x7F;
    })) << stored;
    // Names that are text already are stored as they are, as before.
    EXPECT_EQ(profile.m_values.at({kRecentFileSection, "File2"}), utf8);
    EXPECT_EQ(profile.m_values.at({kRecentFileSection, "File3"}), marked);

    RecentFileList reloaded;
    reloaded.Load(profile);
    EXPECT_EQ(reloaded.Entries(), (Strings{sjis, utf8, marked}));

    // A damaged escape is dropped rather than opening some other name.
    profile.WriteString(kRecentFileSection, "File1", "bytes:/m/%8");
    reloaded.Load(profile);
    EXPECT_EQ(reloaded.Entries(), (Strings{utf8, marked}));
}

}  // namespace
}  // namespace pelmora
