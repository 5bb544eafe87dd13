#pragma once
// Whether a file of a planned size fits on the file system that is to hold it, asked before
// anything is written: an export that would fill the disk is refused at once with the figures,
// instead of failing after minutes with a full disk that other programs then find too.

#include <cstdint>
#include <optional>
#include <string>

namespace pelmora {

// The bytes that an ordinary user may still write on the file system of the folder that holds
// `targetPath` (statvfs), or none when that cannot be learned.
std::optional<int64_t> FreeBytesFor(const std::string& targetPath);

// "needs N MB, M MB free" for a planned `neededBytes` against `freeBytes` (MB of 2^20 bytes,
// the need rounded up and the room down, so that a refusal never shows two equal figures).
std::string NoRoomText(int64_t neededBytes, int64_t freeBytes);

// "N MB" for `bytes`, rounded up as NoRoomText rounds a need.
std::string MegabytesText(int64_t bytes);

// Empty when `plannedBytes` fit beside `targetPath` (or when the free space cannot be learned:
// the write itself will tell); otherwise the refusal in NoRoomText's words. A file already at
// `targetPath` is not counted as room: it is replaced only once the new one is whole.
std::string RefusalForLackOfRoom(const std::string& targetPath, int64_t plannedBytes);

}  // namespace pelmora
