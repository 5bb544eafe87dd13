#include "movie/vfw/avi_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelmora {

// pwrite may write less than asked (a signal, a nearly full disk); the rest is retried until it
// either all lands or the system names a reason. A write of nothing with no reason is a full disk.
bool AviFdSink::PutAt(int64_t offset, std::span<const uint8_t> bytes) {
    if (m_error != 0) return false;
    if (m_fd < 0) {
        Fail(EBADF);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            Fail(wrote < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool AviFdSink::Write(std::span<const uint8_t> bytes) {
    if (!PutAt(m_position, bytes)) return false;
    m_position += static_cast<int64_t>(bytes.size());
    return true;
}

bool AviFdSink::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    if (offset < 0 || offset + static_cast<int64_t>(bytes.size()) > m_position) {
        Fail(EINVAL);  // only what was written may be written over
        return false;
    }
    return PutAt(offset, bytes);
}

AviFileSink::~AviFileSink() {
    if (m_owned >= 0) (void)Close();
}

bool AviFileSink::Open(const std::string& path) {
    if (m_owned >= 0) (void)Close();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    Reset(fd);
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    m_owned = fd;
    return true;
}

bool AviFileSink::Close() {
    if (m_owned < 0) return false;
    // close is not retried on EINTR: the descriptor is gone either way on Linux.
    if (::close(m_owned) != 0) Fail(errno);
    m_owned = -1;
    Detach();
    return Error() == 0;
}

}  // namespace pelmora
