#include "base/free_space.h"

#include <sys/statvfs.h>

#include <limits>

#include "base/file_replacement.h"

namespace pelmora {
namespace {

constexpr int64_t kMegabyte = int64_t{1} << 20;

}  // namespace

std::optional<int64_t> FreeBytesFor(const std::string& targetPath) {
    struct statvfs fs {};
    if (targetPath.empty() || statvfs(FolderOf(targetPath).c_str(), &fs) != 0) return {};
    const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (unit != 0 && fs.f_bavail > limit / unit) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(fs.f_bavail * unit);
}

std::string MegabytesText(int64_t bytes) {
    const int64_t megabytes = bytes <= 0 ? 0 : bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0);
    return std::to_string(megabytes) + " MB";
}

std::string NoRoomText(int64_t neededBytes, int64_t freeBytes) {
    const int64_t available = freeBytes > 0 ? freeBytes / kMegabyte : 0;
    return "needs " + MegabytesText(neededBytes) + ", " + std::to_string(available) + " MB free";
}

std::string RefusalForLackOfRoom(const std::string& targetPath, int64_t plannedBytes) {
    const std::optional<int64_t> freeBytes = FreeBytesFor(targetPath);
    if (!freeBytes || plannedBytes <= *freeBytes) return {};
    return NoRoomText(plannedBytes, *freeBytes);
}

}  // namespace pelmora
