#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pelmora::fuzz {

MemoryFile::~MemoryFile() {
    if (m_fd >= 0) ::close(m_fd);
}

namespace {

void WriteAll(int fd, const uint8_t* bytes, size_t size, size_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(at + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) std::abort();
        done += static_cast<size_t>(put);
    }
}

}  // namespace

const std::string& MemoryFile::Hold(std::string_view head, const uint8_t* bytes, size_t size) {
    if (m_fd < 0) {
        m_fd = ::memfd_create("pelmora-fuzz-input", MFD_CLOEXEC);
        if (m_fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    if (::ftruncate(m_fd, 0) != 0) std::abort();
    WriteAll(m_fd, reinterpret_cast<const uint8_t*>(head.data()), head.size(), 0);
    WriteAll(m_fd, bytes, size, head.size());
    return m_path;
}

}  // namespace pelmora::fuzz
