#include "shell/player_settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using fixtures::ReadFileBytes;
using fixtures::TempDir;
namespace fs = std::filesystem;

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

std::vector<uint8_t> RecordBytes(const PlayerSettings& settings) {
    const auto bytes = EncodeSettings(settings);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

PlayerSettings Defaults() {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    return settings;
}

int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<int32_t>(GetLittleEndian32(bytes.data() + offset));
}

void PutIntAt(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    PutLittleEndian32(bytes.data() + offset, static_cast<uint32_t>(value));
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsRecord, EveryFieldLandsAtItsOffsetLittleEndian) {
    PlayerSettings settings{};
    settings.magic = kSettingsMagic;
    struct Field {
        size_t offset;
        int32_t PlayerSettings::*member;
    };
    const Field fields[] = {
        {52, &PlayerSettings::autoPlay},          {56, &PlayerSettings::quitAtEnd},
        {60, &PlayerSettings::reservedWord},      {64, &PlayerSettings::loop},
        {68, &PlayerSettings::startMinimized},    {72, &PlayerSettings::pcmRateIndex},
        {76, &PlayerSettings::pcmBitsIndex},      {80, &PlayerSettings::startLayout},
        {84, &PlayerSettings::windowX},           {88, &PlayerSettings::windowY},
        {124, &PlayerSettings::timingCorrection}, {3712, &PlayerSettings::systemRateConversion},
    };
    int32_t value = 0x01020304;
    for (const Field& field : fields) settings.*field.member = value++;
    for (int n = 0; n < kLayoutCount; ++n) settings.layoutWindowCount[n] = -1 - n;
    settings.layouts[5][9] = {-7, 8, 3, 6, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    settings.reservedHead[0] = 0x11;
    settings.reservedHead[47] = 0x12;
    settings.reservedTail[27] = 0x13;

    const std::vector<uint8_t> bytes = RecordBytes(settings);
    ASSERT_EQ(bytes.size(), 3744u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PLMR");
    value = 0x01020304;
    for (const Field& field : fields) {
        EXPECT_EQ(IntAt(bytes, field.offset), value++) << "offset " << field.offset;
    }
    EXPECT_EQ(bytes[52], 0x04);  // least significant byte first
    for (int n = 0; n < kLayoutCount; ++n) EXPECT_EQ(IntAt(bytes, 92 + 4 * n), -1 - n);
    const size_t entry = 128 + 448 * 5 + 28 * 9;
    EXPECT_EQ(IntAt(bytes, entry), -7);
    EXPECT_EQ(IntAt(bytes, entry + 4), 8);
    EXPECT_EQ(IntAt(bytes, entry + 8), 3);
    EXPECT_EQ(IntAt(bytes, entry + 12), 6);
    EXPECT_EQ(IntAt(bytes, entry + 16), 1);
    EXPECT_EQ(bytes[entry + 20], 1);
    EXPECT_EQ(bytes[entry + 27], 8);
    EXPECT_EQ(bytes[4], 0x11);
    EXPECT_EQ(bytes[51], 0x12);
    EXPECT_EQ(bytes[3743], 0x13);
}

TEST(SettingsRecord, DecodeThenEncodeGivesBackEveryByte) {
    std::vector<uint8_t> bytes = RandomBytes(kSettingsFileSize, 7);
    std::copy(kSettingsMagic.begin(), kSettingsMagic.end(), bytes.begin());
    PlayerSettings settings{};
    ASSERT_TRUE(DecodeSettings(bytes, settings));
    EXPECT_EQ(RecordBytes(settings), bytes);
}

TEST(SettingsRecord, DecodeRefusesShortInputAndWrongMagicWithoutTouchingTheRecord) {
    const PlayerSettings before = Defaults();
    std::vector<uint8_t> bytes = RecordBytes(before);
    bytes[0] = 'X';
    PlayerSettings settings = before;
    settings.windowX = 5;
    const PlayerSettings expected = settings;
    EXPECT_FALSE(DecodeSettings(bytes, settings));
    bytes[0] = 'P';
    EXPECT_FALSE(DecodeSettings(std::span(bytes).first(kSettingsFileSize - 1), settings));
    EXPECT_FALSE(DecodeSettings(std::span(bytes).first(2), settings));
    EXPECT_EQ(settings, expected);
}

TEST(SettingsDefaults, FirstStartValues) {
    PlayerSettings settings{};
    settings.reservedHead.fill(0xAA);
    settings.reservedWord = 9;
    settings.reservedTail.fill(0xCC);
    settings.layouts[2][3].reserved.fill(0xBB);
    SetDefaultSettings(settings);

    EXPECT_EQ(settings.magic, kSettingsMagic);
    EXPECT_EQ(settings.autoPlay, 0);
    EXPECT_EQ(settings.quitAtEnd, 0);
    EXPECT_EQ(settings.loop, 0);
    EXPECT_EQ(settings.startMinimized, 0);
    EXPECT_EQ(settings.pcmRateIndex, 2);
    EXPECT_EQ(settings.pcmBitsIndex, 1);
    EXPECT_EQ(settings.startLayout, 0);
    EXPECT_EQ(settings.windowX, 100);
    EXPECT_EQ(settings.windowY, 100);
    EXPECT_EQ(settings.timingCorrection, 0);
    EXPECT_EQ(settings.systemRateConversion, 0);
    for (int n = 0; n < kLayoutCount; ++n) {
        EXPECT_EQ(settings.layoutWindowCount[n], 1);
        for (int i = 0; i < kLayoutWindowMax; ++i) {
            const LayoutEntry& entry = settings.layouts[n][i];
            EXPECT_EQ(entry.x, 20 * i);
            EXPECT_EQ(entry.y, 20 * i);
            EXPECT_EQ(entry.zoom, 1);
            EXPECT_EQ(entry.mode, 0);
            EXPECT_EQ(entry.frame, 1);
        }
    }
    // The reserved word and the tail have defaults of their own; the other reserved bytes stay.
    EXPECT_EQ(settings.reservedWord, 0);
    EXPECT_EQ(settings.reservedTail, decltype(settings.reservedTail){});
    EXPECT_EQ(settings.reservedHead[20], 0xAA);
    EXPECT_EQ(settings.layouts[2][3].reserved[7], 0xBB);
}

TEST(SettingsWorkingValues, FollowTheStoredIndexesAndStartLayout) {
    PlayerSettings settings = Defaults();
    WorkingValues values = MakeWorkingValues(settings);
    EXPECT_EQ(values.m_pcmRate, 44100);
    EXPECT_EQ(values.m_pcmBits, 16);
    EXPECT_EQ(values.m_curLayout, 0);
    EXPECT_EQ(values.m_windowCount, 1);

    settings.pcmRateIndex = 0;
    settings.pcmBitsIndex = 0;
    settings.startLayout = 6;
    settings.layoutWindowCount[6] = 16;
    settings.autoPlay = 1;
    settings.loop = 1;
    values = MakeWorkingValues(settings);
    EXPECT_EQ(values.m_pcmRate, 11025);
    EXPECT_EQ(values.m_pcmBits, 8);
    EXPECT_EQ(values.m_curLayout, 6);
    EXPECT_EQ(values.m_windowCount, 16);
    EXPECT_EQ(values.m_autoPlay, 1);
    EXPECT_EQ(values.m_loop, 1);
    EXPECT_EQ(values.m_quitAtEnd, 0);
    EXPECT_EQ(PcmRateForIndex(1), 22050);

    // Even an unrepaired record never indexes past a table.
    settings.startLayout = 1000;
    settings.pcmRateIndex = -5;
    values = MakeWorkingValues(settings);
    EXPECT_EQ(values.m_curLayout, 0);
    EXPECT_EQ(values.m_pcmRate, 44100);
}

struct RepairCase {
    const char* name;
    std::function<void(PlayerSettings&)> damage;
    std::function<void(const PlayerSettings&)> check;
};

class SettingsRepair : public ::testing::TestWithParam<RepairCase> {};

// The damaged record goes through the file, as a damaged settings file would.
TEST_P(SettingsRepair, DamagedValueFallsBackToItsDefault) {
    TempDir dir;
    PlayerSettings stored = Defaults();
    stored.windowX = -40;
    GetParam().damage(stored);
    const std::string path = dir.Write("p.CNF", RecordBytes(stored));

    PlayerSettings loaded{};
    ASSERT_EQ(LoadSettings(path, "", loaded), SettingsOrigin::kSettingsFile);
    GetParam().check(loaded);
    EXPECT_EQ(loaded.windowX, -40);  // the rest of the record is kept

    ASSERT_TRUE(SaveSettings(path, loaded));
    PlayerSettings again{};
    ASSERT_TRUE(DecodeSettings(ReadFileBytes(path), again));
    EXPECT_EQ(again, loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRepair,
    ::testing::Values(
        RepairCase{"TimingCorrection100", [](PlayerSettings& s) { s.timingCorrection = 100; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.timingCorrection, 0); }},
        RepairCase{"TimingCorrectionMinus100", [](PlayerSettings& s) { s.timingCorrection = -100; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.timingCorrection, 0); }},
        RepairCase{"TimingCorrectionLimitsKept",
                   [](PlayerSettings& s) {
                       s.timingCorrection = -99;
                       s.startLayout = 7;
                   },
                   [](const PlayerSettings& s) {
                       EXPECT_EQ(s.timingCorrection, -99);
                       EXPECT_EQ(s.startLayout, 7);
                   }},
        RepairCase{"StartLayout8", [](PlayerSettings& s) { s.startLayout = 8; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.startLayout, 0); }},
        RepairCase{"StartLayoutNegative", [](PlayerSettings& s) { s.startLayout = -1; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.startLayout, 0); }},
        RepairCase{"WindowCounts",
                   [](PlayerSettings& s) {
                       s.layoutWindowCount = {17, -1, 0, 16, INT32_MIN, 5, 1, INT32_MAX};
                   },
                   [](const PlayerSettings& s) {
                       const std::array<int32_t, kLayoutCount> expected = {1, 1, 0, 16, 1, 5, 1, 1};
                       EXPECT_EQ(s.layoutWindowCount, expected);
                   }},
        RepairCase{"PcmRateIndex3", [](PlayerSettings& s) { s.pcmRateIndex = 3; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.pcmRateIndex, 2); }},
        RepairCase{"PcmRateIndexNegative", [](PlayerSettings& s) { s.pcmRateIndex = -1; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.pcmRateIndex, 2); }},
        RepairCase{"PcmRateIndex0Kept", [](PlayerSettings& s) { s.pcmRateIndex = 0; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.pcmRateIndex, 0); }},
        RepairCase{"PcmBitsIndex2", [](PlayerSettings& s) { s.pcmBitsIndex = 2; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.pcmBitsIndex, 1); }},
        RepairCase{"PcmBitsIndex0Kept", [](PlayerSettings& s) { s.pcmBitsIndex = 0; },
                   [](const PlayerSettings& s) { EXPECT_EQ(s.pcmBitsIndex, 0); }},
        RepairCase{"ZoomAndMode",
                   [](PlayerSettings& s) {
                       s.layouts[0][0].zoom = 0;
                       s.layouts[3][15].zoom = 5;
                       s.layouts[7][8].zoom = 4;
                       s.layouts[1][1].mode = 8;
                       s.layouts[2][2].mode = -1;
                       s.layouts[4][4].mode = 7;
                   },
                   [](const PlayerSettings& s) {
                       EXPECT_EQ(s.layouts[0][0].zoom, 1);
                       EXPECT_EQ(s.layouts[3][15].zoom, 1);
                       EXPECT_EQ(s.layouts[7][8].zoom, 4);
                       EXPECT_EQ(s.layouts[1][1].mode, 0);
                       EXPECT_EQ(s.layouts[2][2].mode, 0);
                       EXPECT_EQ(s.layouts[4][4].mode, 7);
                   }}),
    [](const ::testing::TestParamInfo<RepairCase>& paramInfo) { return paramInfo.param.name; });

// What LoadSettings finds with each combination of settings file and older file.
struct LoadCase {
    const char* name;
    std::function<std::vector<uint8_t>()> settingsFile;  // nothing: no such file
    std::function<std::vector<uint8_t>()> olderFile;
    SettingsOrigin origin;
};

std::vector<uint8_t> ValidRecord() {
    PlayerSettings settings = Defaults();
    settings.windowX = 321;
    return RecordBytes(settings);
}

std::vector<uint8_t> ValidOlderRecord() {
    std::vector<uint8_t> bytes(kOlderSettingsFileSize);
    std::copy(kSettingsMagic.begin(), kSettingsMagic.end(), bytes.begin());
    PutIntAt(bytes, 20, 1);                                                     // pcmRateIndex
    PutIntAt(bytes, 24, 1);                                                     // pcmBitsIndex
    PutIntAt(bytes, 32, 77);                                                    // windowX
    for (size_t at = 88; at < 88 + 3584; at += 28) PutIntAt(bytes, at + 8, 2);  // every zoom 2
    return bytes;
}

template <typename... Steps>
std::function<std::vector<uint8_t>()> Changed(std::vector<uint8_t> (*make)(), Steps... steps) {
    return [=] {
        std::vector<uint8_t> bytes = make();
        (steps(bytes), ...);
        return bytes;
    };
}

auto Resize(size_t size) {
    return [=](std::vector<uint8_t>& bytes) { bytes.resize(size, 0xEE); };
}
auto BreakMagic() {
    return [](std::vector<uint8_t>& bytes) { bytes[3] = 'X'; };
}

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, PicksTheRecordOrTheDefaults) {
    TempDir dir;
    const std::string settingsPath = (dir.path() / "p.CNF").string();
    const std::string olderPath = (dir.path() / "p.GID").string();
    if (GetParam().settingsFile) dir.Write("p.CNF", GetParam().settingsFile());
    if (GetParam().olderFile) dir.Write("p.GID", GetParam().olderFile());

    PlayerSettings settings{};
    settings.reservedHead.fill(0x55);  // loading starts from an empty record
    ASSERT_EQ(LoadSettings(settingsPath, olderPath, settings), GetParam().origin);
    switch (GetParam().origin) {
        case SettingsOrigin::kSettingsFile:
            EXPECT_EQ(settings.windowX, 321);
            break;
        case SettingsOrigin::kOlderFile:
            EXPECT_EQ(settings.windowX, 77);
            EXPECT_EQ(settings.pcmRateIndex, 1);
            break;
        case SettingsOrigin::kDefaults:
            EXPECT_EQ(settings, Defaults());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"NoFiles", nullptr, nullptr, SettingsOrigin::kDefaults},
        LoadCase{"SettingsFile", ValidRecord, ValidOlderRecord, SettingsOrigin::kSettingsFile},
        LoadCase{"LongerSettingsFile", Changed(ValidRecord, Resize(5000)), nullptr,
                 SettingsOrigin::kSettingsFile},
        LoadCase{"SettingsFileOneByteShort", Changed(ValidRecord, Resize(3743)), nullptr,
                 SettingsOrigin::kDefaults},
        LoadCase{"EmptySettingsFile", Changed(ValidRecord, Resize(0)), nullptr,
                 SettingsOrigin::kDefaults},
        LoadCase{"SettingsFileWrongMagic", Changed(ValidRecord, BreakMagic()), nullptr,
                 SettingsOrigin::kDefaults},
        // A damaged settings file is not passed over for the older one.
        LoadCase{"ShortSettingsFileBeatsOlderFile", Changed(ValidRecord, Resize(100)),
                 ValidOlderRecord, SettingsOrigin::kDefaults},
        LoadCase{"OlderFileOnly", nullptr, ValidOlderRecord, SettingsOrigin::kOlderFile},
        LoadCase{"LongerOlderFile", nullptr, Changed(ValidOlderRecord, Resize(3744)),
                 SettingsOrigin::kOlderFile},
        LoadCase{"OlderFileOneByteShort", nullptr, Changed(ValidOlderRecord, Resize(3719)),
                 SettingsOrigin::kDefaults},
        LoadCase{"OlderFileWrongMagic", nullptr, Changed(ValidOlderRecord, BreakMagic()),
                 SettingsOrigin::kDefaults}),
    [](const ::testing::TestParamInfo<LoadCase>& paramInfo) { return paramInfo.param.name; });

TEST(SettingsLoad, AFifoInPlaceOfTheFileDoesNotHang) {
    TempDir dir;
    const std::string settingsPath = (dir.path() / "p.CNF").string();
    ASSERT_EQ(mkfifo(settingsPath.c_str(), 0600), 0);
    const std::string olderPath = dir.Write("p.GID", ValidOlderRecord());
    PlayerSettings settings{};
    EXPECT_EQ(LoadSettings(settingsPath, olderPath, settings), SettingsOrigin::kOlderFile);
}

TEST(SettingsOlderFile, FieldsMapOntoTheRecordAndTheFileStaysUntouched) {
    TempDir dir;
    std::vector<uint8_t> older = RandomBytes(kOlderSettingsFileSize, 11);
    std::copy(kSettingsMagic.begin(), kSettingsMagic.end(), older.begin());
    const std::pair<size_t, int32_t> words[] = {
        {4, 1},  {8, 1},    {12, 0x5151}, {16, 1}, {20, 0},   {24, 0},
        {28, 4}, {32, -12}, {36, 345},    {72, 1}, {76, -20},
    };
    for (auto [at, value] : words) PutIntAt(older, at, value);
    for (int n = 0; n < kLayoutCount; ++n) PutIntAt(older, 40 + 4 * n, n + 2);
    for (int n = 0; n < kLayoutCount; ++n) {
        for (int i = 0; i < kLayoutWindowMax; ++i) {
            const size_t at = 88 + 448 * n + 28 * i;
            PutIntAt(older, at + 8, 1 + (n + i) % 4);  // zoom
            PutIntAt(older, at + 12, (n * i) % 8);     // mode
        }
    }
    const std::string olderPath = dir.Write("p.GID", older);
    const std::string settingsPath = (dir.path() / "p.CNF").string();
    const auto olderTime = fs::last_write_time(olderPath);

    PlayerSettings settings{};
    ASSERT_EQ(LoadSettings(settingsPath, olderPath, settings), SettingsOrigin::kOlderFile);
    EXPECT_EQ(settings.magic, kSettingsMagic);
    EXPECT_EQ(settings.autoPlay, 1);
    EXPECT_EQ(settings.quitAtEnd, 1);
    EXPECT_EQ(settings.reservedWord, 0x5151);
    EXPECT_EQ(settings.loop, 1);
    EXPECT_EQ(settings.pcmRateIndex, 0);
    EXPECT_EQ(settings.pcmBitsIndex, 0);
    EXPECT_EQ(settings.startLayout, 4);
    EXPECT_EQ(settings.windowX, -12);
    EXPECT_EQ(settings.windowY, 345);
    EXPECT_EQ(settings.startMinimized, 1);
    EXPECT_EQ(settings.timingCorrection, -20);
    for (int n = 0; n < kLayoutCount; ++n) EXPECT_EQ(settings.layoutWindowCount[n], n + 2);
    EXPECT_TRUE(std::equal(settings.reservedHead.begin(), settings.reservedHead.end(),
                           older.begin() + 3672));
    EXPECT_EQ(settings.systemRateConversion, 0);
    EXPECT_EQ(settings.reservedTail, decltype(settings.reservedTail){});
    // The layouts block is the same 3584 bytes in both files.
    const std::vector<uint8_t> record = RecordBytes(settings);
    EXPECT_TRUE(std::equal(record.begin() + 128, record.begin() + 3712, older.begin() + 88));

    ASSERT_TRUE(SaveSettings(settingsPath, settings));
    EXPECT_EQ(ReadFileBytes(olderPath), older);
    EXPECT_EQ(fs::last_write_time(olderPath), olderTime);
    PlayerSettings reloaded{};
    EXPECT_EQ(LoadSettings(settingsPath, olderPath, reloaded), SettingsOrigin::kSettingsFile);
    EXPECT_EQ(reloaded, settings);
}

TEST(SettingsSave, FirstCloseWritesExactlyTheRecord) {
    TempDir dir;
    const std::string path = (dir.path() / "p.CNF").string();
    PlayerSettings settings{};
    ASSERT_EQ(LoadSettings(path, (dir.path() / "p.GID").string(), settings),
              SettingsOrigin::kDefaults);
    ASSERT_TRUE(SaveSettings(path, settings));
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, RecordBytes(Defaults()));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});

    // A longer file is replaced by exactly one record.
    dir.Write("p.CNF", std::vector<uint8_t>(9000, 1));
    ASSERT_TRUE(SaveSettings(path, settings));
    EXPECT_EQ(ReadFileBytes(path).size(), kSettingsFileSize);
}

TEST(SettingsSave, ARenameTargetThatIsAFolderFailsAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "p.CNF";
    fs::create_directory(target);
    fs::create_directory(target / "inside");
    std::string whyNot;
    EXPECT_FALSE(SaveSettings(target.string(), Defaults(), &whyNot));
    EXPECT_EQ(whyNot, "Is a directory");
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});
}

TEST(SettingsSave, AMissingFolderOrEmptyPathFails) {
    TempDir dir;
    std::string whyNot;
    EXPECT_FALSE(SaveSettings((dir.path() / "absent" / "p.CNF").string(), Defaults(), &whyNot));
    EXPECT_EQ(whyNot, "No such file or directory");
    EXPECT_FALSE(SaveSettings("", Defaults()));
}

// A save that a crash cut short left its temporary file: the next save takes it away.
TEST(SettingsSave, TheNextSaveRemovesWhatACrashedSaveLeftBehind) {
    TempDir dir;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    dir.Write("p.CNF.tmp-" + std::to_string(child) + "-0", std::vector<uint8_t>(100, 1));
    ASSERT_TRUE(SaveSettings((dir.path() / "p.CNF").string(), Defaults()));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});
}

// A full disk: the file size limit stops the write part of the way through the record.
TEST(SettingsSave, AWriteThatStopsHalfWayKeepsTheOldFile) {
    TempDir dir;
    PlayerSettings old = Defaults();
    old.windowX = 999;
    const std::string path = dir.Write("p.CNF", RecordBytes(old));

    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previousLimit{};
    getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit small = previousLimit;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveSettings(path, Defaults());
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(path), RecordBytes(old));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});
}

TEST(SettingsSave, AReadOnlyFolderFailsAndKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    TempDir dir;
    const std::string path = dir.Write("p.CNF", ValidRecord());
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SaveSettings(path, Defaults()));
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(ReadFileBytes(path), ValidRecord());
}

}  // namespace
}  // namespace pelmora
