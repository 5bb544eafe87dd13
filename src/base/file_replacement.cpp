#include "base/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

namespace pelmora {

namespace {

// Bytes appended before their write-back is started (see FileReplacement::WriteBack).
constexpr int64_t kWriteBackStep = int64_t{8} << 20;

std::atomic<bool> g_unnamedAllowed{true};

// A name beside `path` that no other writer uses: the pid keeps processes apart, the counter
// threads and earlier attempts of this one.
std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Runs `create` on fresh temporary names until one is free; errno tells why it gave up.
template <typename Create>
bool OnFreshName(const std::string& path, std::string& temporaryPath, Create create) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = TemporaryName(path);
        if (create(temporaryPath)) return true;
        if (errno != EEXIST) break;
    }
    temporaryPath.clear();
    return false;
}

UniqueFd CreateNamedBeside(const std::string& path, std::string& temporaryPath) {
    UniqueFd fd;
    OnFreshName(path, temporaryPath, [&](const std::string& name) {
        fd.Reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        return fd.IsValid();
    });
    return fd;
}

// A file without a name in the folder of `path`, or none where the file system (or the kernel)
// has no such files.
UniqueFd CreateUnnamedBeside(const std::string& path) {
    if (!g_unnamedAllowed.load()) return UniqueFd();
    return UniqueFd(open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
}

// Gives the unnamed file `fd` the name `name`. Through /proc first: AT_EMPTY_PATH needs a
// capability that ordinary users lack.
bool LinkDescriptor(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// The pid of a temporary file's name `name` beside `base` ("<base>.tmp-<pid>-<n>", both
// numbers decimal), or 0 when the name is none of ours.
pid_t TemporaryOwner(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp-";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    int64_t pid = 0;
    size_t at = prefix.size();
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        pid = pid * 10 + (name[at] - '0');
        if (pid > std::numeric_limits<pid_t>::max()) return 0;
    }
    if (at == prefix.size() || at + 1 >= name.size() || name[at] != '-') return 0;
    for (++at; at < name.size(); ++at) {
        if (name[at] < '0' || name[at] > '9') return 0;
    }
    return static_cast<pid_t>(pid);
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void AllowUnnamedTemporaries(bool allowed) {
    g_unnamedAllowed.store(allowed);
}

void RemoveStaleTemporaries(const std::string& targetPath) {
    const std::string folder = FolderOf(targetPath);
    const size_t slash = targetPath.rfind('/');
    const std::string base = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t owner = TemporaryOwner(name, base);
        // Only a process that is gone for certain has given its file up: one that runs (or
        // that we may not signal) may still be writing it.
        if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
        (void)unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0 && m_fd != fd) (void)close(m_fd);  // the caller chose not to hear of it
    m_fd = fd;
}

int UniqueFd::Close() {
    if (m_fd < 0) return 0;
    // Linux releases the descriptor even when close fails, so it is never closed twice.
    int result = close(Release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

int WriteAllAt(int fd, int64_t offset, std::span<const uint8_t> bytes) {
    if (offset < 0 ||
        bytes.size() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - offset))
        return EINVAL;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A write that makes no progress would repeat forever; the disk has no room for it.
        if (n == 0) return ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_targetPath(std::move(other.m_targetPath)),
      m_temporaryPath(std::move(other.m_temporaryPath)),
      m_position(std::exchange(other.m_position, 0)),
      m_size(std::exchange(other.m_size, 0)),
      m_waitFrom(std::exchange(other.m_waitFrom, 0)),
      m_writeBackFrom(std::exchange(other.m_writeBackFrom, 0)),
      m_error(std::exchange(other.m_error, 0)) {
    other.m_targetPath.clear();
    other.m_temporaryPath.clear();
}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        Abort();
        m_fd = std::move(other.m_fd);
        m_targetPath = std::move(other.m_targetPath);
        m_temporaryPath = std::move(other.m_temporaryPath);
        m_position = std::exchange(other.m_position, 0);
        m_size = std::exchange(other.m_size, 0);
        m_waitFrom = std::exchange(other.m_waitFrom, 0);
        m_writeBackFrom = std::exchange(other.m_writeBackFrom, 0);
        m_error = std::exchange(other.m_error, 0);
        other.m_targetPath.clear();
        other.m_temporaryPath.clear();
    }
    return *this;
}

bool FileReplacement::Begin(const std::string& targetPath) {
    Abort();
    m_targetPath = targetPath;
    m_temporaryPath.clear();
    m_position = 0;
    m_size = 0;
    m_waitFrom = 0;
    m_writeBackFrom = 0;
    m_error = 0;
    if (targetPath.empty()) return Fail(EINVAL);
    m_fd = CreateUnnamedBeside(targetPath);
    if (m_fd.IsValid()) return true;
    // Named files are left behind by killed writers. They go now, not only after a success: a
    // target that never converts again would keep them for good. (With unnamed files there is
    // nothing to look for, and a folder of thousands of pictures is not read once per picture.)
    RemoveStaleTemporaries(targetPath);
    m_fd = CreateNamedBeside(targetPath, m_temporaryPath);
    if (!m_fd.IsValid()) return Fail(errno);
    return true;
}

bool FileReplacement::Fail(int error) {
    if (m_error == 0) m_error = error;
    return false;
}

bool FileReplacement::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    if (m_error != 0) return false;
    if (!m_fd.IsValid()) return Fail(EBADF);
    if (int error = WriteAllAt(m_fd.Get(), offset, bytes)) return Fail(error);
    m_size = std::max(m_size, offset + static_cast<int64_t>(bytes.size()));
    return m_size - m_writeBackFrom < kWriteBackStep || WriteBack();
}

// A large file left to the kernel is flushed only by the fsync of the commit, which then waits
// for all of it at once, and meanwhile its dirty pages crowd the cache. Each step of appended
// bytes is handed to the disk as soon as it is complete, and the step before it is waited for,
// so the disk works while the file is made, no more than two steps are dirty, and the fsync
// finds little left to do. Patches of earlier bytes (headers) are left to the fsync.
bool FileReplacement::WriteBack() {
    const int fd = m_fd.Get();
    const int64_t end = m_size;
    if (sync_file_range(fd, m_writeBackFrom, end - m_writeBackFrom, SYNC_FILE_RANGE_WRITE) != 0 ||
        (m_writeBackFrom > m_waitFrom &&
         sync_file_range(fd, m_waitFrom, m_writeBackFrom - m_waitFrom,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER) != 0)) {
        // A file system that cannot do this leaves it all to the fsync. Any other failure is a
        // write the disk refused, and it must be heard now: the kernel reports it once per
        // file, so the fsync of the commit would not hear of it again.
        if (errno != EINVAL && errno != ENOSYS && errno != ESPIPE && errno != EOPNOTSUPP)
            return Fail(errno);
        m_writeBackFrom = std::numeric_limits<int64_t>::max() / 2;
        return true;
    }
    m_waitFrom = m_writeBackFrom;
    m_writeBackFrom = end;
    return true;
}

bool FileReplacement::Write(std::span<const uint8_t> bytes) {
    if (!WriteAt(m_position, bytes)) return false;
    m_position += static_cast<int64_t>(bytes.size());
    return true;
}

bool FileReplacement::Seek(int64_t offset) {
    if (m_error != 0) return false;
    if (!m_fd.IsValid()) return Fail(EBADF);
    if (offset < 0) return Fail(EINVAL);
    m_position = offset;
    return true;
}

bool FileReplacement::Commit(Durability durability) {
    const bool synced = durability == Durability::Synced;
    if (m_error == 0 && !m_fd.IsValid()) Fail(EBADF);
    if (m_error == 0 && synced && fsync(m_fd.Get()) != 0) Fail(errno);
    if (m_error == 0 && m_temporaryPath.empty()) LinkUnnamed();
    if (int error = m_fd.Close(); m_error == 0 && error != 0) Fail(error);
    if (m_error == 0 && rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) Fail(errno);
    if (m_error != 0) {
        RemoveTemporary();
        return false;
    }
    m_temporaryPath.clear();
    // The rename reaches the disk with the folder. Some file systems cannot flush a folder, and
    // the new contents are in place either way, so that is no failure.
    if (synced) {
        UniqueFd folder(open(FolderOf(m_targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.IsValid()) (void)fsync(folder.Get());
    }
    // What a writer that crashed left behind goes with the next replacement. A named temporary
    // file was made after the folder was cleared, and an unnamed one is named only for the
    // moment before its rename, so an unsynced one (a picture of many in one folder) does not
    // read the whole folder again for so rare a leftover.
    if (synced) RemoveStaleTemporaries(m_targetPath);
    return true;
}

// The unnamed file gets a name of its own first: renaming it straight over the target cannot be
// done, and linking it over the target would not be atomic.
bool FileReplacement::LinkUnnamed() {
    const int fd = m_fd.Get();
    if (OnFreshName(m_targetPath, m_temporaryPath,
                    [fd](const std::string& name) { return LinkDescriptor(fd, name); }))
        return true;
    return Fail(errno);
}

void FileReplacement::Abort() {
    m_fd.Reset();
    RemoveTemporary();
}

void FileReplacement::RemoveTemporary() {
    // Nothing else writes under this name, so there is nothing to learn from a failed unlink.
    if (!m_temporaryPath.empty()) (void)unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
}

std::string FileReplacement::ErrorText() const {
    return pelmora::ErrorText(m_error);
}

bool ReplaceFileContents(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* whyNot, Durability durability) {
    FileReplacement replacement;
    if (replacement.Begin(path) && replacement.Write(bytes) && replacement.Commit(durability))
        return true;
    if (whyNot) *whyNot = replacement.ErrorText();
    return false;
}

}  // namespace pelmora
