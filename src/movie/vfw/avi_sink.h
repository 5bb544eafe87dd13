#pragma once
// Where AviWriter puts its bytes. The writer appends chunks and, when the sizes are known, writes
// over what it reserved earlier (headers, list sizes), so a sink needs no more than a positioned
// write. The first failure sticks: every call after it fails without touching the file, and
// Error() keeps the errno that caused it.

#include <cstdint>
#include <span>
#include <string>

namespace pelmora {

class AviSink {
  public:
    virtual ~AviSink() = default;

    // Appends `bytes` at Position().
    [[nodiscard]] virtual bool Write(std::span<const uint8_t> bytes) = 0;
    // Writes `bytes` over what was written from `offset` on; Position() stays where it was.
    [[nodiscard]] virtual bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) = 0;
    // Bytes written so far: where the next Write lands.
    virtual int64_t Position() const = 0;
    // The errno of the first failure; 0 while every call succeeded.
    virtual int Error() const = 0;
    // Told the planned size of the whole file before anything of it is written; false when the
    // sink has no room for it. Nothing sticks: a smaller plan may follow.
    [[nodiscard]] virtual bool Reserve(int64_t plannedBytes) {
        (void)plannedBytes;
        return true;
    }
};

// Writes through a file descriptor that the caller owns (a plain file, or the temporary file of
// a replacement), from offset 0 of the file; the descriptor's own offset is not used.
class AviFdSink : public AviSink {
  public:
    explicit AviFdSink(int fd) : m_fd(fd) {}

    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override;
    [[nodiscard]] bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override;
    int64_t Position() const override { return m_position; }
    int Error() const override { return m_error; }

  protected:
    void Fail(int error) {
        if (m_error == 0) m_error = error;
    }
    // Starts over on another descriptor: nothing written, no failure.
    void Reset(int fd) {
        m_fd = fd;
        m_position = 0;
        m_error = 0;
    }
    // The descriptor is closed: writes from now on fail.
    void Detach() { m_fd = -1; }

  private:
    bool PutAt(int64_t offset, std::span<const uint8_t> bytes);

    int m_fd;
    int64_t m_position = 0;
    int m_error = 0;
};

// A file of its own: created (or truncated) by Open, closed by Close, whose failure counts as a
// failed write (a full disk can show there first).
class AviFileSink : public AviFdSink {
  public:
    AviFileSink() : AviFdSink(-1) {}
    ~AviFileSink() override;
    AviFileSink(const AviFileSink&) = delete;
    AviFileSink& operator=(const AviFileSink&) = delete;

    // False, with the reason in Error(), when the file cannot be created; a file still open is
    // closed first.
    [[nodiscard]] bool Open(const std::string& path);
    bool IsOpen() const { return m_owned >= 0; }
    // True only when every write and the close itself succeeded.
    [[nodiscard]] bool Close();

  private:
    int m_owned = -1;
};

}  // namespace pelmora
