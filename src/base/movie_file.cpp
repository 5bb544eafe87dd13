#include "base/movie_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmora {

bool MovieFile::Open(const std::string& path) {
    Close();
    m_openFailure.clear();
    // O_NONBLOCK: opening a FIFO (or a device) for reading would otherwise wait for a writer
    // for ever. Nothing but a regular file is kept, so the flag never affects a read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_openFailure = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_openFailure = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = st.st_size;
    m_position = 0;
    m_path = path;
    return true;
}

void MovieFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_position = 0;
    m_size = 0;
}

int64_t MovieFile::Read(void* buffer, int64_t bytes) {
    if (m_fd < 0 || bytes <= 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < bytes) {
        ssize_t got =
            ::pread(m_fd, out + done, static_cast<size_t>(bytes - done), m_position + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    m_position += done;
    return done;
}

bool MovieFile::Seek(int64_t offset) {
    if (m_fd < 0 || offset < 0) return false;
    m_position = offset;
    return true;
}

std::string MovieFile::GetFileName() const {
    auto slash = m_path.find_last_of('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

}  // namespace pelmora
