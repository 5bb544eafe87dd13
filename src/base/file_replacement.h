#pragma once
// Replacing a file so that a crash, a full disk or a failed write never leaves it half written:
// the new contents go to an unnamed file in the target's folder (O_TMPFILE: the same file
// system, so the rename cannot cross one, and the kernel frees it if the process dies), which
// reaches the disk before it gets a name of its own (`<target>.tmp-<pid>-<n>`) and is renamed
// over the target. Until then the old file stays whole. Where the file system has no unnamed
// files the temporary file is a named one from the start; a replacement that is given up
// removes it, and the leftovers of writers that were killed go when the next replacement of the
// same target begins. Nothing here throws; failures keep the errno of the first one so that a
// message can name the cause.

#include <cstdint>
#include <span>
#include <string>

namespace pelmora {

// A file descriptor that closes itself. Move-only: exactly one owner closes it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // Gives up ownership without closing.
    [[nodiscard]] int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it holds (a close error is lost: use Close where it matters) and takes `fd`.
    void Reset(int fd = -1);
    // Closes now. 0, or the errno of a failed close: for a file just written, that can be the
    // first news of a write the disk refused. Empty afterwards either way.
    [[nodiscard]] int Close();

  private:
    int m_fd = -1;
};

// Every byte of `bytes` to `fd` at `offset` (pwrite), through short writes and signals. 0, or
// the errno of the failure (EINVAL for a negative offset).
[[nodiscard]] int WriteAllAt(int fd, int64_t offset, std::span<const uint8_t> bytes);

// The folder a path names a file in: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string& path);

// The system's text for an errno value ("No space left on device").
std::string ErrorText(int error);

// Whether a commit waits for the disk. Unsynced still replaces whole or not at all, and a
// killed process leaves nothing; only a power cut may lose it. For many small files that can
// be made again (the tool's pictures), where a flush per file would cost more than the writing.
enum class Durability { Synced, Unsynced };

// One replacement in progress. Writes go to the temporary file at a position of the
// replacement's own: Write appends at it, Seek moves it (a later write past the end leaves
// zeros between), WriteAt patches earlier bytes, such as a header whose sizes are known only at
// the end, without moving it. The first failure sticks: every later call fails, Commit removes
// the temporary file, and ErrorNumber/ErrorText describe that first failure.
// A long file is handed to the disk in steps while it is written, so the flush of a Synced
// commit has little left to wait for; a write the disk refuses then fails the call that
// started that step.
class FileReplacement {
  public:
    FileReplacement() = default;
    // Without a Commit the temporary file is removed and the target stays as it was.
    ~FileReplacement() { Abort(); }
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Creates the temporary file beside `targetPath`; an unfinished earlier replacement is
    // aborted first. A named temporary file is made only after what dead writers left beside
    // the target is removed. False when it cannot be created (an empty path: EINVAL).
    [[nodiscard]] bool Begin(const std::string& targetPath);
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes);
    [[nodiscard]] bool WriteAt(int64_t offset, std::span<const uint8_t> bytes);
    // A negative offset fails with EINVAL.
    [[nodiscard]] bool Seek(int64_t offset);
    // Flushes the file to the disk (Synced only), links it under its temporary name when it has
    // none yet, closes it and renames it over the target, then flushes the folder so that the
    // rename lasts too (Synced only). False (and the temporary file removed, the target
    // untouched) when the replacement had failed or any of these steps fails.
    [[nodiscard]] bool Commit(Durability durability = Durability::Synced);
    // Closes and removes the temporary file; nothing when no replacement is in progress.
    void Abort();

    bool InProgress() const { return m_fd.IsValid(); }
    // Where the next Write lands, and the end of the furthest byte written.
    int64_t Position() const { return m_position; }
    int64_t Size() const { return m_size; }
    const std::string& TargetPath() const { return m_targetPath; }
    // The temporary file's name; empty while it is an unnamed one.
    const std::string& TemporaryPath() const { return m_temporaryPath; }
    // Whether the temporary file is unnamed, so that nothing is left if the process dies.
    bool IsUnnamed() const { return m_fd.IsValid() && m_temporaryPath.empty(); }
    // 0 while nothing has failed since Begin.
    int ErrorNumber() const { return m_error; }
    std::string ErrorText() const;

  private:
    bool Fail(int error);
    bool LinkUnnamed();
    void RemoveTemporary();
    bool WriteBack();

    UniqueFd m_fd;
    std::string m_targetPath;
    std::string m_temporaryPath;
    int64_t m_position = 0;
    int64_t m_size = 0;
    // Write-back of what has been appended: [m_waitFrom, m_writeBackFrom) has been started and
    // is waited for once the next step is started; from m_writeBackFrom on it has not begun.
    int64_t m_waitFrom = 0;
    int64_t m_writeBackFrom = 0;
    int m_error = 0;
};

// The whole of `bytes` as the new contents of `path`, through a FileReplacement. False when
// any step fails; the old file is then unchanged, no temporary file remains and `whyNot`, when
// given, holds the system's text for the first failure.
[[nodiscard]] bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                                       std::string* whyNot = nullptr,
                                       Durability durability = Durability::Synced);

// Removes the temporary files beside `targetPath` that replacements of processes no longer
// running left behind (a crash between Begin and Commit). A successful Commit does it, and so
// does a Begin that falls back to a named temporary file.
void RemoveStaleTemporaries(const std::string& targetPath);

// Whether replacements may use unnamed temporary files (true unless told otherwise). Turned off
// by tests, to run the named files that file systems without O_TMPFILE get.
void AllowUnnamedTemporaries(bool allowed);

}  // namespace pelmora
