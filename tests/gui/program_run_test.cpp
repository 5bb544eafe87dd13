// The real program, started as a user starts it: "pelmora /play /close MOVIE" plays the movie to
// its end and exits 0, and what it keeps (settings file, profile, recent files) survives into
// the next run, also under LANG=C with a Japanese path and with no config folder made yet.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/shell/player_settings.h"
#include "app/wx_profile.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"

extern char** environ;

namespace pelmora::gui {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool exited = false;
    int status = -1;
};

// Runs `program` with `arguments` in `folder`, with the environment changed by `settings`
// ("NAME=value", or "NAME=" to remove), and waits up to `timeout` for it to end.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::vector<std::string>& settings,
                     std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string item = *entry;
        const std::string name = item.substr(0, item.find('='));
        bool replaced = false;
        for (const std::string& setting : settings) {
            replaced |= setting.substr(0, setting.find('=')) == name;
        }
        if (!replaced) environment.push_back(item);
    }
    for (const std::string& setting : settings) {
        if (setting.back() != '=') environment.push_back(setting);
    }

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers, envPointers;
    for (std::string& text : argv) argvPointers.push_back(text.data());
    for (std::string& text : environment) envPointers.push_back(text.data());
    argvPointers.push_back(nullptr);
    envPointers.push_back(nullptr);

    const fs::path before = fs::current_path();
    fs::current_path(folder);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argvPointers.data(),
                                    envPointers.data());
    fs::current_path(before);
    RunResult result;
    if (spawned != 0) return result;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.exited = WIFEXITED(status);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Program() {
    const char* program = std::getenv("PELMORA_BINARY");
    return program ? program : "";
}

std::string WriteMovie(const fixtures::TempDir& dir, const std::string& name) {
    fixtures::SivFamilyParams params;
    params.frameCount = 12;
    params.vsyncsPerFrame = 4;
    params.soundFormat = fixtures::kSiv22050Stereo;
    return dir.Write(name, fixtures::WriteSivFamilyMovie(params).bytes);
}

class ProgramRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Program().empty()) GTEST_SKIP() << "PELMORA_BINARY names no program";
        fs::create_directories(m_dir.path() / "work");
    }
    std::string Work() const { return (m_dir.path() / "work").string(); }

    fixtures::TempDir m_dir;
};

TEST_F(ProgramRunTest, PlayCloseEndsAtTheEndOfTheMovieAndKeepsWhatItLearned) {
    const std::string config = (m_dir.path() / "not" / "yet" / "there").string();
    const std::string first = WriteMovie(m_dir, "first.vdt");
    const std::vector<std::string> environment = {"PELMORA_CONFIG_DIR=" + config,
                                                  "SDL_AUDIODRIVER=dummy"};

    RunResult run = RunProgram(Program(), {"/play", "/close", first}, Work(), environment);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);

    const std::vector<uint8_t> settings = fixtures::ReadFileBytes(config + "/pelmora.CNF");
    ASSERT_EQ(settings.size(), kSettingsFileSize);
    EXPECT_EQ(std::string(settings.begin(), settings.begin() + 4), "PLMR");
    {
        WxProfileStore profile(config + "/pelmora.ini");
        EXPECT_EQ(profile.ReadString("Recent File List", "File1"), first);
        EXPECT_EQ(profile.ReadString("Setup", "CurrentDir"), Work());
    }

    const std::string second = WriteMovie(m_dir, "second.vdt");
    run = RunProgram(Program(), {"-PLAY", "-Close", second}, Work(), environment);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    WxProfileStore profile(config + "/pelmora.ini");
    EXPECT_EQ(profile.ReadString("Recent File List", "File1"), second);
    EXPECT_EQ(profile.ReadString("Recent File List", "File2"), first);
}

TEST_F(ProgramRunTest, JapanesePathsSurviveTheCLocaleAndTheConfigFolderIsMadeWhenMissing) {
    // No override: the settings file goes beside the executable, the profile into
    // $XDG_CONFIG_HOME/pelmora, which does not exist yet.
    const fs::path bin = m_dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / "pelmora";
    fs::copy_file(Program(), program);
    const fs::path xdg = m_dir.path() / "xdg";
    fs::create_directories(m_dir.path() / "映像");
    const std::string movie = WriteMovie(m_dir, "映像/デモ動画.vdt");
    const std::vector<std::string> environment = {
        "PELMORA_CONFIG_DIR=", "XDG_CONFIG_HOME=" + xdg.string(), "LANG=C", "LC_ALL=C",
        "SDL_AUDIODRIVER=dummy"};

    const RunResult run =
        RunProgram(program.string(), {"/play", "/close", movie}, Work(), environment);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fs::file_size(bin / "pelmora.CNF"), kSettingsFileSize);
    WxProfileStore profile((xdg / "pelmora" / "pelmora.ini").string());
    EXPECT_EQ(profile.ReadString("Recent File List", "File1"), movie);
}

}  // namespace
}  // namespace pelmora::gui
