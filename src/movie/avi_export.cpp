#include "movie/avi_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/free_space.h"

namespace pelmora {

std::string ExportFailureText(const ExportResult& result, const std::string& target) {
    switch (result.failure) {
        case ExportFailure::None:
            return {};
        case ExportFailure::SameFile:
            return target + ": is the movie being converted";
        case ExportFailure::Create:
            return target + ": cannot be created: " + ErrorText(result.error);
        case ExportFailure::Write:
            return target + ": cannot be written: " + ErrorText(result.error);
        case ExportFailure::Read:
            return target + ": the movie cannot be read: " + ErrorText(result.error);
        case ExportFailure::Memory:
            return target + ": " + ErrorText(ENOMEM);
        case ExportFailure::TooLarge:
            return target + ": the movie is too large for an AVI file";
        case ExportFailure::NoRoom:
            return target + ": " + result.detail;
        case ExportFailure::NotConvertible:
            return target + ": " + result.detail;
    }
    return target;
}

ExportResult WriterFailure(const AviWriter& writer, ExportFailure otherwise) {
    switch (writer.LastError()) {
        case AviWriteError::System:
            return ExportResult{ExportFailure::Write, writer.SystemError(), {}};
        case AviWriteError::TooLarge:
            return ExportResult{ExportFailure::TooLarge, 0, {}};
        case AviWriteError::NoRoom:
            return ExportResult{ExportFailure::NoRoom, ENOSPC, {}};
        case AviWriteError::None:
        case AviWriteError::BadCall:
            break;
    }
    return ExportResult{otherwise, EINVAL, {}};
}

int ExportPercent(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 100;
    return static_cast<int>(done * 100 / total);  // counts stay far below 2^56
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The buffer is the sink's own and not a working buffer of the export: without it the bytes
// still arrive, one write each.
ReplacementSink::ReplacementSink(FileReplacement& replacement, ExportProgress* progress)
    : m_replacement(replacement),
      m_progress(progress),
      m_block(new (std::nothrow) uint8_t[kBlockBytes]) {}

bool ReplacementSink::Write(std::span<const uint8_t> bytes) {
    if (Error() != 0) return false;
    if (!m_block) return m_replacement.Write(bytes);
    while (!bytes.empty()) {
        if (m_held == 0 && bytes.size() >= kBlockBytes) return m_replacement.Write(bytes);
        const size_t take = std::min(bytes.size(), kBlockBytes - m_held);
        std::memcpy(m_block.get() + m_held, bytes.data(), take);
        m_held += take;
        bytes = bytes.subspan(take);
        if (m_held == kBlockBytes && !Flush()) return false;
    }
    return true;
}

bool ReplacementSink::WriteAt(int64_t offset, std::span<const uint8_t> bytes) {
    if (Error() != 0) return false;
    const int64_t written = m_replacement.Position();
    const int64_t position = Position();
    // Past what is held the replacement decides; it sees the held bytes first.
    if (offset < 0 || offset > position || static_cast<int64_t>(bytes.size()) > position - offset)
        return Flush() && m_replacement.WriteAt(offset, bytes);
    if (offset + static_cast<int64_t>(bytes.size()) > written) {
        const size_t before = offset < written ? static_cast<size_t>(written - offset) : 0;
        std::memcpy(m_block.get() + (offset + static_cast<int64_t>(before) - written),
                    bytes.data() + before, bytes.size() - before);
        bytes = bytes.first(before);
    }
    return bytes.empty() || m_replacement.WriteAt(offset, bytes);
}

bool ReplacementSink::Flush() {
    if (m_held == 0) return Error() == 0;
    const size_t held = std::exchange(m_held, 0);
    return m_replacement.Write(std::span<const uint8_t>(m_block.get(), held));
}

bool ReplacementSink::Reserve(int64_t plannedBytes) {
    if (m_progress) m_progress->Planned(plannedBytes);
    m_refusal = RefusalForLackOfRoom(m_replacement.TargetPath(), plannedBytes);
    return m_refusal.empty();
}

ExportResult ExportIntoFile(const std::string& source, const std::string& target,
                            const std::function<ExportResult(AviSink& sink)>& write,
                            ExportProgress* progress) {
    if (IsSameFile(source, target)) return ExportResult{ExportFailure::SameFile, 0, {}};
    FileReplacement replacement;
    if (!replacement.Begin(target)) {
        return ExportResult{ExportFailure::Create, replacement.ErrorNumber(), {}};
    }
    ReplacementSink sink(replacement, progress);
    ExportResult result = write(sink);
    if (result.failure == ExportFailure::NoRoom) result.detail = sink.Refusal();
    if (!result.Ok()) return result;  // the replacement removes its temporary file
    if (!sink.Flush() || !replacement.Commit()) {
        return ExportResult{ExportFailure::Write, replacement.ErrorNumber(), {}};
    }
    return result;
}

}  // namespace pelmora
