// Start-up and shutdown of the real main window: placement and size, the display windows of
// the start layout, the settings file written at exit, the older file, damaged files,
// minimising.

#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.h"
#include "frame_fixture.h"
#include "gui_test_support.h"
#include "shell/player_settings.h"
#include "ui/movie_wnd.h"
#include "wx/command_ids.h"
#include "wx/wx_profile.h"

namespace pelmora::gui {
namespace {

using fixtures::ReadFileBytes;

PlayerSettings Defaults() {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    return settings;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteSettings(const std::string& path, const PlayerSettings& settings, size_t extraBytes = 0) {
    const auto record = EncodeSettings(settings);
    std::vector<uint8_t> bytes(record.begin(), record.end());
    bytes.resize(bytes.size() + extraBytes, 0xEE);
    WriteBytes(path, bytes);
}

PlayerSettings ReadSettings(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), kSettingsFileSize);
    PlayerSettings settings{};
    EXPECT_TRUE(DecodeSettings(bytes, settings));
    return settings;
}

void PutLe32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

using StartupTest = FrameFixture;

TEST_F(StartupTest, FirstStartPlacesTheWindowsAndWritesTheSettingsAtExit) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->GetPosition() == wxPoint(100, 100); }))
        << frame->GetPosition().x << "," << frame->GetPosition().y;
    EXPECT_EQ(frame->PlayerClientSize(), wxSize(182, 68));
    EXPECT_EQ(frame->GetTitle(), "Pelmora");

    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(frame->MovieWnd(1), nullptr);
    EXPECT_TRUE(WaitUntilShown(window));
    EXPECT_TRUE(WaitFor([&] { return window->GetPosition() == wxPoint(0, 0); }))
        << window->GetPosition().x << "," << window->GetPosition().y;
    EXPECT_EQ(window->GetClientSize(), wxSize(160, 120));
    EXPECT_EQ(window->GetTitle(), "1-pelmora");
    const DisplayWindowState& state = frame->GetPlayer().m_window.m_movieWnds[0];
    EXPECT_EQ(state.m_nZoom, 1);
    EXPECT_EQ(state.m_bFrame, 1);

    EXPECT_EQ(frame->GetPlayer().m_options.m_pcm.pcmRate, 44100);
    EXPECT_EQ(frame->GetPlayer().m_options.m_pcm.pcmBits, 16);
    EXPECT_EQ(StatusText(frame, 1), "   0");
    EXPECT_EQ(StatusText(frame, 2), "   1");
    EXPECT_EQ(StatusText(frame, 3), "0");
    EXPECT_EQ(StatusText(frame, 4), " 0");
    // Every text a pane can show fits it whole, inside the bar's margin of 2 pixels a side.
    const struct {
        int pane;
        std::vector<const char*> texts;
    } panes[] = {{0, {"PAUSE", "100.0％", "変換開始", "変換終了", "100%"}},
                 {1, {"9999"}},
                 {2, {"9999"}},
                 {3, {"7"}},
                 {4, {"99"}}};
    wxStatusBar* bar = frame->GetStatusBar();
    for (const auto& pane : panes) {
        wxRect field;
        ASSERT_TRUE(bar->GetFieldRect(pane.pane, field));
        for (const char* text : pane.texts) {
            EXPECT_LE(bar->GetTextExtent(wxString::FromUTF8(text)).x + 4, field.width)
                << "pane " << pane.pane << ": " << text;
        }
    }

    ASSERT_TRUE(CloseFrame());
    const std::vector<uint8_t> bytes = ReadFileBytes(SettingsFile());
    ASSERT_EQ(bytes.size(), kSettingsFileSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "PLMR");
    PlayerSettings expected = Defaults();
    EXPECT_EQ(ReadSettings(SettingsFile()), expected);

    WxProfileStore profile(Paths().profileFile);
    EXPECT_EQ(profile.ReadString("Setup", "CurrentDir"), std::filesystem::current_path().string());
}

TEST_F(StartupTest, StoredSettingsComeBackAndMenuChangesAreNotSaved) {
    PlayerSettings stored = Defaults();
    stored.reservedHead.fill(0x5C);
    stored.reservedWord = 77;
    stored.windowX = 240;
    stored.windowY = 180;
    stored.loop = 1;
    stored.autoPlay = 1;
    stored.pcmRateIndex = 0;
    stored.pcmBitsIndex = 0;
    stored.startLayout = 2;
    stored.layoutWindowCount[2] = 2;
    stored.layouts[2][0] = LayoutEntry{400, 50, 2, 0, 1, {}};
    stored.layouts[2][1] = LayoutEntry{700, 60, 1, 3, 0, {}};
    stored.timingCorrection = -100;  // out of range: 0 from now on
    stored.systemRateConversion = 1;
    // Bytes beyond the record are ignored and gone after the next close.
    WriteSettings(SettingsFile(), stored, 10);
    {
        WxProfileStore profile(Paths().profileFile);
        profile.WriteString("Setup", "CurrentDir", "/srv/movies/アニメ");
        ASSERT_TRUE(profile.Flush());
    }

    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->GetPosition() == wxPoint(240, 180); }));
    Player& player = frame->GetPlayer();
    EXPECT_EQ(player.m_options.m_loop, 1);
    EXPECT_EQ(player.m_options.m_autoPlay, 1);
    EXPECT_EQ(player.m_options.m_pcm.pcmRate, 11025);
    EXPECT_EQ(player.m_options.m_pcm.pcmBits, 8);
    EXPECT_TRUE(player.m_options.m_pcm.systemRateConversion);
    EXPECT_EQ(player.TimingCorrection(), 0);
    EXPECT_EQ(frame->CurrentLayout(), 2);
    EXPECT_EQ(StatusText(frame, 3), "2");
    EXPECT_EQ(frame->SelectDir(), "/srv/movies/アニメ");  // where the last Select chose files

    ASSERT_EQ(player.m_window.m_windowCount, 2);
    const DisplayWindowState& first = player.m_window.m_movieWnds[0];
    const DisplayWindowState& second = player.m_window.m_movieWnds[1];
    EXPECT_EQ(first.m_nZoom, 2);
    EXPECT_EQ(second.m_nMode, 3);
    EXPECT_EQ(second.m_bFrame, 0);
    ASSERT_NE(frame->MovieWnd(1), nullptr);
    EXPECT_EQ(frame->MovieWnd(2), nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->MovieWnd(0)->GetPosition() == wxPoint(400, 50); }));
    EXPECT_EQ(frame->MovieWnd(0)->GetClientSize(), wxSize(320, 240));
    EXPECT_EQ(frame->MovieWnd(1)->GetClientSize(), wxSize(160, 120));
    EXPECT_EQ(frame->MovieWnd(1)->GetTitle(), "2-pelmora");

    frame->ProcessCommandId(ID_SET_22050);
    frame->ProcessCommandId(ID_SET_LOOP);
    EXPECT_EQ(player.m_options.m_pcm.pcmRate, 22050);
    EXPECT_EQ(player.m_options.m_loop, 0);

    ASSERT_TRUE(CloseFrame());
    PlayerSettings expected = stored;
    expected.timingCorrection = 0;
    EXPECT_EQ(ReadSettings(SettingsFile()), expected);
}

TEST_F(StartupTest, OlderFileIsImportedAndLeftAlone) {
    std::vector<uint8_t> older(kOlderSettingsFileSize, 0);
    older[0] = 'P', older[1] = 'L', older[2] = 'M', older[3] = 'R';
    PutLe32(older, 4, 1);     // autoPlay
    PutLe32(older, 20, 1);    // pcmRateIndex: 22050 Hz
    PutLe32(older, 24, 1);    // pcmBitsIndex: 16-bit
    PutLe32(older, 32, 150);  // windowX
    PutLe32(older, 36, 120);  // windowY
    PutLe32(older, 40, 1);    // one window in layout 0
    PutLe32(older, 88, 30);   // layout 0, window 0: x, y, zoom, mode, frame
    PutLe32(older, 92, 40);
    PutLe32(older, 96, 1);
    PutLe32(older, 100, 0);
    PutLe32(older, 104, 1);
    const std::string olderPath = Paths().olderFile;
    WriteBytes(olderPath, older);

    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->GetPosition() == wxPoint(150, 120); }));
    EXPECT_EQ(frame->GetPlayer().m_options.m_autoPlay, 1);
    EXPECT_EQ(frame->GetPlayer().m_options.m_pcm.pcmRate, 22050);
    EXPECT_FALSE(frame->GetPlayer().m_options.m_pcm.systemRateConversion);
    EXPECT_EQ(frame->GetPlayer().m_window.m_movieWnds[0].m_nX, 30);
    EXPECT_EQ(frame->GetPlayer().m_window.m_movieWnds[0].m_nY, 40);

    ASSERT_TRUE(CloseFrame());
    const PlayerSettings saved = ReadSettings(SettingsFile());
    EXPECT_EQ(saved.autoPlay, 1);
    EXPECT_EQ(saved.windowX, 150);
    EXPECT_EQ(ReadFileBytes(olderPath), older);
}

struct DamagedFile {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;

    friend void PrintTo(const DamagedFile& file, std::ostream* out) { *out << file.name; }
};

class DamagedSettingsTest : public FrameFixture,
                            public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedSettingsTest, StartsWithTheDefaultsAndRewritesTheFile) {
    WriteBytes(SettingsFile(), GetParam().bytes());
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->GetPosition() == wxPoint(100, 100); }));
    EXPECT_EQ(frame->GetPlayer().m_window.m_windowCount, 1);
    EXPECT_EQ(frame->CurrentLayout(), 0);
    ASSERT_TRUE(CloseFrame());
    EXPECT_EQ(ReadSettings(SettingsFile()).startLayout, 0);
}

std::vector<uint8_t> EncodedDefaults() {
    const auto record = EncodeSettings(Defaults());
    return std::vector<uint8_t>(record.begin(), record.end());
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsTest,
                         ::testing::Values(DamagedFile{"OneByteShort",
                                                       [] {
                                                           auto bytes = EncodedDefaults();
                                                           bytes.pop_back();
                                                           return bytes;
                                                       }},
                                           DamagedFile{"WrongMagic",
                                                       [] {
                                                           auto bytes = EncodedDefaults();
                                                           bytes[0] = 'X';
                                                           return bytes;
                                                       }},
                                           DamagedFile{"LayoutOutOfRange",
                                                       [] {
                                                           PlayerSettings settings = Defaults();
                                                           settings.windowX = 100;
                                                           settings.startLayout = 12;
                                                           settings.layoutWindowCount[0] = 99;
                                                           const auto record =
                                                               EncodeSettings(settings);
                                                           return std::vector<uint8_t>(
                                                               record.begin(), record.end());
                                                       }}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(StartupTest, MinimisingHidesTheDisplayWindowsAndRestoringBringsThemBack) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    CMovieWnd* window = frame->MovieWnd(0);
    ASSERT_TRUE(WaitUntilShown(window));

    frame->Iconize(true);
    EXPECT_TRUE(WaitFor([&] { return !window->IsShown(); }));
    frame->Iconize(false);
    EXPECT_TRUE(WaitFor([&] { return window->IsShown() && !frame->IsIconized(); }));
    EXPECT_TRUE(WaitFor([&] { return window->GetPosition() == wxPoint(0, 0); }));
}

TEST_F(StartupTest, StartingMinimisedWithAMovieKeepsTheDisplayWindowsShowing) {
    PlayerSettings stored = Defaults();
    stored.startMinimized = 1;
    WriteSettings(SettingsFile(), stored);
    CommandLine commandLine;
    commandLine.files.push_back(WriteSivMovie("movie.vdt"));

    CPlayerFrame* frame = StartFrame(commandLine);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(WaitFor([&] { return frame->IsIconized(); }));
    EXPECT_TRUE(WaitFor([&] { return frame->GetPlayer().State() == PlayState::Stopped; }));
    EXPECT_TRUE(frame->MovieWnd(0)->IsShown());
    // The user's own minimising, after a restore, hides them as always.
    frame->Iconize(false);
    EXPECT_TRUE(WaitFor([&] { return !frame->IsIconized(); }));
    frame->Iconize(true);
    EXPECT_TRUE(WaitFor([&] { return !frame->MovieWnd(0)->IsShown(); }));
    // Files on the command line make the Select dialog open where the program started.
    EXPECT_EQ(frame->SelectDir(), std::filesystem::current_path().string());
}

// Settings that cannot be written at exit would take the run's layouts with them without a
// word: the failure is told, naming the file and the reason. The suite runs as the superuser,
// whom no permission stops, so the settings path is a folder.
TEST_F(StartupTest, SettingsThatCannotBeWrittenAtExitAreReported) {
    std::filesystem::create_directory(SettingsFile());
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    ::testing::internal::CaptureStderr();
    const bool closed = CloseFrame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find("設定を保存出来ませんでした"), std::string::npos) << m_errors[0];
    EXPECT_NE(m_errors[0].find(SettingsFile()), std::string::npos) << m_errors[0];
    EXPECT_NE(m_errors[0].find("Is a directory"), std::string::npos) << m_errors[0];
    EXPECT_EQ(err, "pelmora: cannot save the settings to " + SettingsFile() + ": Is a directory\n");
    // The folder in the file's place is left as it was, with nothing written beside it.
    EXPECT_TRUE(std::filesystem::is_directory(SettingsFile()));
    EXPECT_TRUE(std::filesystem::is_empty(SettingsFile()));
}

}  // namespace
}  // namespace pelmora::gui
