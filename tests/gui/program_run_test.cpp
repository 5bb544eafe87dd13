// The real program, started as a user starts it: "pelmora /play /close MOVIE" plays the movie to
// its end and exits 0, and what it keeps (settings file, profile, recent files) survives into
// the next run, also under LANG=C with a Japanese path and with no config folder made yet.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "shell/player_settings.h"
#include "shell/recent_files.h"
#include "wx/wx_profile.h"

extern char** environ;

namespace pelmora::gui {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    bool exited = false;
    int status = -1;
};

// Runs `program` with `arguments` in `folder`, with the environment changed by `settings`
// ("NAME=value", or "NAME=" to remove), and waits up to `timeout` for it to end. Its stderr
// goes to `errorFile` when one is named.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::vector<std::string>& settings,
                     const std::string& errorFile = {},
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                                    envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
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

// AVIs whose sound chunks last less than a tick (4096-byte chunks of 23 ms at 15 frames a
// second, 33 ms at 10), played in real time on SDL's disk device: what the device wrote is the
// whole sound, without a moment of silence inside it.
TEST_F(ProgramRunTest, ShortSoundChunksPlayWithoutAGap) {
    const struct {
        const char* name;
        uint32_t rate;
        int32_t blocksPerChunk;
    } cases[] = {{"chunks23.avi", 15, 1024}, {"chunks33.avi", 10, 1470}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::AviMovieSpec spec = fixtures::WithSound(
            {.width = 16, .height = 8, .frames = 4 * static_cast<int>(c.rate), .rate = c.rate},
            fixtures::PcmSound(44100, 16, 2, true, c.blocksPerChunk));
        spec.soundKeepsTime = true;
        const fixtures::AviMovie avi = fixtures::BuildAviMovie(spec);
        ASSERT_FALSE(avi.bytes.empty());
        const std::string movie = m_dir.Write(c.name, avi.bytes);
        const std::string output = (m_dir.path() / (std::string(c.name) + ".raw")).string();
        const RunResult run =
            RunProgram(Program(), {"/play", "/close", movie}, Work(),
                       {"PELMORA_CONFIG_DIR=" + (m_dir.path() / "config").string(),
                        "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);

        // The device plays silence until the first buffer comes; from there on every byte must
        // be the movie's, in order, to its last.
        const std::vector<uint8_t> played = fixtures::ReadFileBytes(output);
        const auto start =
            std::search(played.begin(), played.end(), avi.sound.begin(), avi.sound.begin() + 256);
        ASSERT_NE(start, played.end()) << "the sound never reached the device";
        const auto kept = static_cast<size_t>(played.end() - start);
        const size_t matching = static_cast<size_t>(
            std::mismatch(avi.sound.begin(), avi.sound.end(), start, played.end()).first -
            avi.sound.begin());
        EXPECT_EQ(matching, avi.sound.size())
            << "the sound breaks off after " << matching * 1000 / (44100 * 4) << " ms of "
            << avi.sound.size() * 1000 / (44100 * 4) << " (" << kept << " bytes written from its "
            << "start)";
    }
}

// A script that runs "pelmora /play /close FILE" must never hang, whatever FILE is.
TEST_F(ProgramRunTest, PlayCloseEndsWhenTheLastPathCannotBeOpened) {
    const std::string good = WriteMovie(m_dir, "good.vdt");
    const std::string bad = m_dir.Write("bad.vdt", fixtures::MakeArbitraryBytes(500, 9));
    const std::string missing = (m_dir.path() / "missing.vdt").string();
    const struct {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"no movie", {bad}},
        {"no such file", {missing}},
        {"a movie, then no movie", {good, bad}},
        {"no movie, then a movie", {bad, good}},
    };
    const std::vector<std::string> environment = {
        "PELMORA_CONFIG_DIR=" + (m_dir.path() / "config").string(), "SDL_AUDIODRIVER=dummy"};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"/play", "/close"};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        const RunResult run = RunProgram(Program(), arguments, Work(), environment);
        ASSERT_TRUE(run.exited) << c.name;
        EXPECT_EQ(run.status, 0) << c.name;
    }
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

// A relative config folder holds both the settings and the profile; a name that is not UTF-8
// comes back from the profile byte for byte, and the toolkit has nothing to say about it.
TEST_F(ProgramRunTest, ARelativeConfigFolderAndANameThatIsNotUtf8KeepEverything) {
    const std::string movie = WriteMovie(m_dir, "\x83\x65\x83\x58\x83\x67.vdt");
    const std::string errors = (m_dir.path() / "stderr.txt").string();
    const std::vector<std::string> environment = {"PELMORA_CONFIG_DIR=cfg",
                                                  "SDL_AUDIODRIVER=dummy"};
    const RunResult run =
        RunProgram(Program(), {"/play", "/close", movie}, Work(), environment, errors);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    const std::vector<uint8_t> said = fixtures::ReadFileBytes(errors);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(text.find("Unicode"), std::string::npos) << text;
    EXPECT_EQ(text.find("temporary file"), std::string::npos) << text;

    const fs::path config = fs::path(Work()) / "cfg";
    EXPECT_EQ(fs::file_size(config / "pelmora.CNF"), kSettingsFileSize);
    WxProfileStore profile((config / "pelmora.ini").string());
    RecentFileList recent;
    recent.Load(profile);
    EXPECT_EQ(recent.Entries(), std::vector<std::string>{movie});
}

// As root every folder is writable, so the program then runs as the unprivileged user nobody;
// any other user meets folders it may not write to as they are.
TEST_F(ProgramRunTest, RunsFromFoldersItCannotWriteAndKeepsItsSettingsInTheConfigFolder) {
    const bool asRoot = geteuid() == 0;
    if (asRoot && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    constexpr uid_t kNobody = 65534;
    const fs::path root = m_dir.path();
    const fs::path bin = root / "bin", start = root / "start", home = root / "home";
    for (const fs::path& folder : {bin, start, home}) fs::create_directories(folder);
    fs::copy_file(Program(), bin / "pelmora");
    const std::string first = WriteMovie(m_dir, "first.vdt");
    const std::string second = WriteMovie(m_dir, "second.vdt");

    std::vector<std::string> environment = {"PELMORA_CONFIG_DIR=", "HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "SDL_AUDIODRIVER=dummy"};
    std::string program = (bin / "pelmora").string();
    std::vector<std::string> prefix;
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root, readOnly | fs::perms::owner_write);
    fs::permissions(bin, readOnly);
    fs::permissions(start, readOnly);
    if (asRoot) {
        ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
        // The display's cookie must be readable by the user the program runs as.
        if (const char* cookie = std::getenv("XAUTHORITY")) {
            const fs::path copy = home / ".Xauthority";
            fs::copy_file(cookie, copy);
            ASSERT_EQ(chown(copy.c_str(), kNobody, kNobody), 0);
            environment.push_back("XAUTHORITY=" + copy.string());
        }
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
        program = "/usr/bin/setpriv";
    }
    auto run = [&](const std::string& movie) {
        std::vector<std::string> arguments = prefix;
        arguments.insert(arguments.end(), {"/play", "/close", movie});
        return RunProgram(program, arguments, start.string(), environment);
    };

    RunResult result = run(first);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    result = run(second);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);

    const fs::path config = home / "config" / "pelmora";
    EXPECT_FALSE(fs::exists(bin / "pelmora.CNF"));
    EXPECT_EQ(fs::file_size(config / "pelmora.CNF"), kSettingsFileSize);
    WxProfileStore profile((config / "pelmora.ini").string());
    EXPECT_EQ(profile.ReadString("Recent File List", "File1"), second);
    EXPECT_EQ(profile.ReadString("Recent File List", "File2"), first);
    fs::permissions(bin, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(start, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
}  // namespace pelmora::gui
