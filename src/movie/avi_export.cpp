#include "movie/avi_export.h"

#include <sys/stat.h>

#include <cerrno>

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
    if (!replacement.Commit()) {
        return ExportResult{ExportFailure::Write, replacement.ErrorNumber(), {}};
    }
    return result;
}

}  // namespace pelmora
