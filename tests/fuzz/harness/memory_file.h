#pragma once
// One anonymous in-memory file per process, refilled with each input, for the code that only
// opens paths: "/proc/self/fd/N" names it, and a fresh open of that path reads what was written
// last. Cheaper than a temporary file and leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::fuzz {

class MemoryFile {
  public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with `head` followed by `bytes`; the path to open them by. Aborts
    // when the system has no in-memory files: the harness cannot do its job without one.
    const std::string& Hold(std::string_view head, const uint8_t* bytes, size_t size);
    const std::string& Hold(const uint8_t* bytes, size_t size) { return Hold({}, bytes, size); }

  private:
    int m_fd = -1;
    std::string m_path;
};

}  // namespace pelmora::fuzz
