#include "base/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"

namespace pelmora {
namespace {

using fixtures::ReadFileBytes;
using fixtures::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
    return std::vector<uint8_t>(bytes);
}

bool IsOpenDescriptor(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// The file size limit stops writes past `bytes` with EFBIG, as a full disk would with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_previousAction);
        getrlimit(RLIMIT_FSIZE, &m_previousLimit);
        rlimit small = m_previousLimit;
        small.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    bool IsSet() const { return m_set; }

  private:
    struct sigaction m_previousAction {};
    rlimit m_previousLimit{};
    bool m_set = false;
};

TEST(UniqueFd, ClosesOnceWhenDestroyedAndFollowsItsMoves) {
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd first(raw);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.IsValid());
        UniqueFd third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), raw);
        EXPECT_TRUE(IsOpenDescriptor(raw));
    }
    EXPECT_FALSE(IsOpenDescriptor(raw));

    UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = kept.Release();
    EXPECT_TRUE(IsOpenDescriptor(released));
    UniqueFd closing(released);
    EXPECT_EQ(closing.Close(), 0);
    EXPECT_FALSE(closing.IsValid());
    EXPECT_FALSE(IsOpenDescriptor(released));
}

TEST(WriteAllAt, ReportsTheErrorOfTheDeviceAndOfABadOffset) {
    UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.IsValid());
    const std::vector<uint8_t> bytes(100, 7);
    EXPECT_EQ(WriteAllAt(full.Get(), 0, bytes), ENOSPC);
    EXPECT_EQ(ErrorText(ENOSPC), std::strerror(ENOSPC));
    EXPECT_EQ(WriteAllAt(full.Get(), -1, bytes), EINVAL);
    EXPECT_EQ(WriteAllAt(-1, 0, bytes), EBADF);
}

// Unnamed temporary files, and the named ones of file systems that have none.
class TemporaryKinds : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { AllowUnnamedTemporaries(GetParam()); }
    void TearDown() override { AllowUnnamedTemporaries(true); }
};

TEST_P(TemporaryKinds, StreamsPatchesAndCommitsOverTheOldFile) {
    TempDir dir;
    const std::string target = dir.Write("movie.avi", std::vector<uint8_t>(5000, 0xEE));

    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    if (GetParam()) {
        ASSERT_TRUE(replacement.IsUnnamed()) << "the test folder has no O_TMPFILE";
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"movie.avi"});
    } else {
        // The temporary file sits beside the target under a name of this process.
        const std::string prefix = target + ".tmp-" + std::to_string(getpid()) + "-";
        EXPECT_FALSE(replacement.IsUnnamed());
        EXPECT_EQ(replacement.TemporaryPath().rfind(prefix, 0), 0u) << replacement.TemporaryPath();
        EXPECT_TRUE(fs::exists(replacement.TemporaryPath()));
    }

    // A header left open, the body in parts, then the header patched in.
    ASSERT_TRUE(replacement.Seek(4));
    ASSERT_TRUE(replacement.Write(Bytes({1, 2, 3})));
    ASSERT_TRUE(replacement.Write(Bytes({4, 5})));
    EXPECT_EQ(replacement.Position(), 9);
    ASSERT_TRUE(replacement.WriteAt(0, Bytes({'H', 'E', 'A', 'D'})));
    EXPECT_EQ(replacement.Position(), 9);
    EXPECT_EQ(replacement.Size(), 9);
    // The old file is whole until the commit.
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>(5000, 0xEE));

    ASSERT_TRUE(replacement.Commit());
    EXPECT_FALSE(replacement.InProgress());
    EXPECT_EQ(ReadFileBytes(target), Bytes({'H', 'E', 'A', 'D', 1, 2, 3, 4, 5}));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"movie.avi"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::owner_write);

    // The one-shot form, onto a name that did not exist.
    const std::string fresh = (dir.path() / "fresh").string();
    ASSERT_TRUE(ReplaceFileContents(fresh, Bytes({9, 8})));
    EXPECT_EQ(ReadFileBytes(fresh), Bytes({9, 8}));
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"fresh", "movie.avi"}));
}

// A file long enough for its write-back to start as it is written, written unevenly with
// its header patched in at the end, arrives whole.
TEST(FileReplacement, ALargeFileWrittenBackAsItGoesArrivesWhole) {
    TempDir dir;
    const std::string target = dir.Write("big.avi", Bytes({1}));
    std::vector<uint8_t> expected;
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    for (size_t piece = 0; expected.size() < (size_t{40} << 20); ++piece) {
        const std::vector<uint8_t> bytes(((piece * 7919) % (3 << 20)) + 1,
                                         static_cast<uint8_t>(piece));
        ASSERT_TRUE(replacement.Write(bytes));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(replacement.WriteAt(0, Bytes({'R', 'I', 'F', 'F'})));
    std::copy_n("RIFF", 4, expected.begin());
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ReadFileBytes(target), expected);
}

// A real writer killed with SIGKILL in the middle of its writes: the target is the old one, and
// the folder holds nothing new once the next replacement of the target has begun (with unnamed
// files, nothing new at all).
TEST_P(TemporaryKinds, AWriterKilledMidWriteLeavesTheOldTargetAndNothingElse) {
    TempDir dir;
    const std::vector<uint8_t> old(3000, 0x5A);
    const std::string target = dir.Write("movie.avi", old);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        FileReplacement replacement;
        const std::vector<uint8_t> block(64 * 1024, 0x11);
        const char started = replacement.Begin(target) && replacement.Write(block) ? 'w' : 'x';
        (void)write(ready[1], &started, 1);
        // Writes on until killed, over the same megabytes so that the disk cannot fill.
        for (int64_t at = 0;; at = (at + 1) % 64) {
            if (!replacement.WriteAt(at * static_cast<int64_t>(block.size()), block)) _exit(3);
        }
    }
    close(ready[1]);
    char started = 0;
    ASSERT_EQ(read(ready[0], &started, 1), 1);
    close(ready[0]);
    ASSERT_EQ(started, 'w');
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(ReadFileBytes(target), old);
    if (GetParam()) {
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"movie.avi"});
    } else {
        EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);
    }
    FileReplacement next;
    ASSERT_TRUE(next.Begin(target));
    next.Abort();
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"movie.avi"});
    EXPECT_EQ(ReadFileBytes(target), old);
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, TemporaryKinds, ::testing::Values(true, false),
                         [](const auto& kind) { return kind.param ? "Unnamed" : "Named"; });

// The pid of a process that has ended and been reaped: no process has it now.
pid_t DeadPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A writer that crashed between Begin and Commit left its named temporary file; the next
// replacement of the same target removes it (when it begins, where it falls back to named
// files), and nothing a live writer or another target may still own.
TEST(FileReplacement, BeginAndCommitRemoveTheTemporaryFilesOfWritersThatAreGone) {
    TempDir dir;
    const std::string dead = std::to_string(DeadPid());
    ASSERT_EQ(kill(std::stoi(dead), 0), -1);
    ASSERT_EQ(errno, ESRCH);
    const std::string live = std::to_string(getppid());
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {"pelmora.CNF.tmp-" + dead + "-0", true},
        {"pelmora.CNF.tmp-" + dead + "-17", true},
        {"pelmora.CNF.tmp-" + live + "-0", false},  // its writer still runs
        {"other.CNF.tmp-" + dead + "-0", false},    // another target's
        {"pelmora.CNF.tmp-" + dead, false},         // not a name we make
        {"pelmora.CNF.tmp-" + dead + "-1x", false},
        {"pelmora.CNF.tmp--0", false},
        {"pelmora.CNF.tmp-99999999999999999999-0", false},  // no pid at all
    };
    for (const auto& f : files) dir.Write(f.name, Bytes({1}));
    const std::string target = (dir.path() / "pelmora.CNF").string();
    // Where the replacement falls back to named files, already when it begins: one that then
    // fails still cleans up.
    AllowUnnamedTemporaries(false);
    FileReplacement replacement;
    const bool begun = replacement.Begin(target);
    AllowUnnamedTemporaries(true);
    ASSERT_TRUE(begun);
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(dir.path() / f.name), !f.removed) << f.name;
    }
    ASSERT_TRUE(replacement.Write(Bytes({2})));
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ReadFileBytes(target), Bytes({2}));

    // And after any successful replacement.
    for (const auto& f : files) dir.Write(f.name, Bytes({1}));
    ASSERT_TRUE(ReplaceFileContents(target, Bytes({3})));
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(dir.path() / f.name), !f.removed) << f.name;
    }
}

TEST(FileReplacement, GivingUpLeavesTheOldFileAndNoTemporaryFile) {
    const struct {
        const char* name;
        std::function<void(FileReplacement&)> giveUp;
    } kCases[] = {
        {"abort", [](FileReplacement& r) { r.Abort(); }},
        {"destroy", [](FileReplacement&) {}},
        {"move away and destroy", [](FileReplacement& r) { FileReplacement gone(std::move(r)); }},
        {"begin again elsewhere",
         [](FileReplacement& r) {
             const std::string other = r.TargetPath() + ".other";
             ASSERT_TRUE(r.Begin(other));
             r.Abort();
         }},
        {"move another over it", [](FileReplacement& r) { r = FileReplacement(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.Write("p.CNF", Bytes({1, 2, 3}));
        auto replacement = std::make_unique<FileReplacement>();
        ASSERT_TRUE(replacement->Begin(target));
        ASSERT_TRUE(replacement->Write(std::vector<uint8_t>(4096, 0)));
        c.giveUp(*replacement);
        replacement.reset();
        EXPECT_EQ(ReadFileBytes(target), Bytes({1, 2, 3}));
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});
    }
}

TEST(FileReplacement, TheFirstWriteFailureSticksAndIsNamed) {
    TempDir dir;
    const std::string target = dir.Write("p.CNF", Bytes({1, 2, 3}));
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target));
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.IsSet());
        ASSERT_TRUE(replacement.Write(std::vector<uint8_t>(600, 1)));
        EXPECT_FALSE(replacement.Write(std::vector<uint8_t>(600, 2)));
    }
    EXPECT_EQ(replacement.ErrorNumber(), EFBIG);
    // Later calls fail without covering the cause, even ones that would fail otherwise.
    EXPECT_FALSE(replacement.Seek(-5));
    EXPECT_FALSE(replacement.Write(Bytes({3})));
    EXPECT_FALSE(replacement.WriteAt(0, Bytes({3})));
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(replacement.ErrorNumber(), EFBIG);
    EXPECT_EQ(replacement.ErrorText(), std::strerror(EFBIG));
    EXPECT_EQ(ReadFileBytes(target), Bytes({1, 2, 3}));
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});

    // A failure of the replacement's own use is reported the same way.
    ASSERT_TRUE(replacement.Begin(target));
    EXPECT_EQ(replacement.ErrorNumber(), 0);
    EXPECT_FALSE(replacement.Seek(-1));
    EXPECT_EQ(replacement.ErrorNumber(), EINVAL);
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"p.CNF"});
}

TEST(FileReplacement, TargetsThatCannotBeReplacedFailWithTheirCause) {
    const struct {
        const char* name;
        const char* target;  // under the test folder; "" for an empty path
        bool beginFails;
        int error;
    } kCases[] = {
        {"empty path", "", true, EINVAL},
        {"missing folder", "absent/p.CNF", true, ENOENT},
        {"a folder of that name", "taken", false, EISDIR},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path() / "taken" / "inside");
        const std::string target = *c.target ? (dir.path() / c.target).string() : "";
        FileReplacement replacement;
        EXPECT_EQ(replacement.Begin(target), !c.beginFails);
        if (!c.beginFails) {
            ASSERT_TRUE(replacement.Write(Bytes({1})));
            EXPECT_FALSE(replacement.Commit());
        }
        EXPECT_EQ(replacement.ErrorNumber(), c.error);
        EXPECT_EQ(replacement.ErrorText(), std::strerror(c.error));
        EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inside"));
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"taken"});
    }
}

}  // namespace
}  // namespace pelmora
