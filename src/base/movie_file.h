#pragma once
// The open movie file: read, seek and position, with its path. Reads that end early return what
// they got; nothing here throws.

#include <cstdint>
#include <string>

namespace pelmora {

class MovieFile {
  public:
    MovieFile() = default;
    ~MovieFile() { Close(); }
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Opens `path` for reading without ever blocking. False when it cannot be opened or is not
    // a regular file (a folder, a FIFO, a device); OpenFailure() then says why.
    [[nodiscard]] bool Open(const std::string& path);
    // The system's reason the last Open failed ("No such file or directory", ...).
    const std::string& OpenFailure() const { return m_openFailure; }
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to `bytes` bytes at the current position; returns how many were read (0 at the
    // end of the file or on an error).
    int64_t Read(void* buffer, int64_t bytes);
    // Places the file at `offset` from its start. False for a negative offset or an error.
    [[nodiscard]] bool Seek(int64_t offset);
    // Moves the position by `delta` bytes.
    [[nodiscard]] bool Skip(int64_t delta) { return Seek(m_position + delta); }
    int64_t Position() const { return m_position; }
    // The size the file had when it was opened.
    int64_t Size() const { return m_size; }

    // The full path as it was opened, and its last component.
    const std::string& GetFilePath() const { return m_path; }
    std::string GetFileName() const;

  private:
    int m_fd = -1;
    int64_t m_position = 0;
    int64_t m_size = 0;
    std::string m_path;
    std::string m_openFailure;
};

}  // namespace pelmora
