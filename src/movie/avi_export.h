#pragma once
// What every export into an AVI file shares: how it ends (and why it failed), the file it
// writes, which goes to a temporary file beside the target and replaces the target only once the
// AVI is complete, and the guard that keeps an export from writing over the movie it reads.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/file_replacement.h"
#include "movie/vfw/avi_file.h"
#include "movie/vfw/avi_sink.h"

namespace pelmora {

enum class ExportFailure {
    None,
    SameFile,       // the target is the movie being read
    Create,         // the file or a stream could not be created
    Write,          // a write failed (a full disk, an I/O error, a size limit)
    Read,           // the movie file could not be read
    Memory,         // the working buffer could not be allocated
    TooLarge,       // more than an AVI file can index
    NoRoom,         // the planned file does not fit on the target's disk (detail: the figures)
    NotConvertible  // nothing in the movie can be written this way
};

struct ExportResult {
    ExportFailure failure = ExportFailure::None;
    int error = 0;       // errno of a Create, Write or Read failure
    std::string detail;  // NotConvertible: why; NoRoom: "needs N MB, M MB free"

    bool Ok() const { return failure == ExportFailure::None; }
};

// The failure in words for someone who asked to write `target`: the file's name, then the
// system's text or the reason.
std::string ExportFailureText(const ExportResult& result, const std::string& target);

// The result of a writer's failed call: a system failure as a write failure with its errno,
// a refused size as TooLarge, anything else as `otherwise`.
ExportResult WriterFailure(const AviWriter& writer, ExportFailure otherwise);

// Told how far an export has come, in the units of `total` (pictures written, or frames).
class ExportProgress {
  public:
    virtual ~ExportProgress() = default;
    // The planned size of the file, before anything is written.
    virtual void Planned(int64_t bytes) { (void)bytes; }
    // Everything is in place and writing begins.
    virtual void Started(int64_t total) = 0;
    virtual void Advanced(int64_t done, int64_t total) = 0;
};

// done × 100 / total, in 64 bits: a hostile table can make done × 100 pass 32 bits.
int ExportPercent(int64_t done, int64_t total);

// Whether `a` and `b` name the same file (whatever the spelling: links, "./", "..").
// False when either does not exist.
bool IsSameFile(const std::string& a, const std::string& b);

// An AviSink over a FileReplacement: the AVI goes to its temporary file, after the free space
// of the target's file system has been found large enough for the planned file. Appended bytes
// are gathered in one buffer and reach the file kBlockBytes at a time (a chunk at least that
// large goes straight through), so a movie of small chunks costs a system call per block, not
// per chunk; Flush writes what is still held, and the file is complete only after it.
class ReplacementSink final : public AviSink {
  public:
    static constexpr size_t kBlockBytes = size_t{1} << 20;

    explicit ReplacementSink(FileReplacement& replacement, ExportProgress* progress = nullptr);
    ReplacementSink(const ReplacementSink&) = delete;
    ReplacementSink& operator=(const ReplacementSink&) = delete;

    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override;
    [[nodiscard]] bool WriteAt(int64_t offset, std::span<const uint8_t> bytes) override;
    int64_t Position() const override {
        return m_replacement.Position() + static_cast<int64_t>(m_held);
    }
    int Error() const override { return m_replacement.ErrorNumber(); }
    [[nodiscard]] bool Reserve(int64_t plannedBytes) override;
    // Writes the bytes still held in the buffer.
    [[nodiscard]] bool Flush();
    // Why the last Reserve refused, in "needs N MB, M MB free" form; empty when it did not.
    const std::string& Refusal() const { return m_refusal; }

  private:
    FileReplacement& m_replacement;
    ExportProgress* m_progress;
    std::string m_refusal;
    // kBlockBytes, or none when it could not be had: then every write goes straight through.
    std::unique_ptr<uint8_t[]> m_block;
    size_t m_held = 0;  // bytes in m_block, which belong at m_replacement.Position()
};

// Runs `write` into a sink whose bytes become `target` only when `write` succeeds and the file
// reaches the disk whole; otherwise no trace of the attempt is left and an existing `target`
// stays as it was. `source` is the movie being read: a target that is that same file is refused
// before anything is created. A planned file larger than the target's free space is refused
// before anything is written (NoRoom); `progress` hears of the planned size.
ExportResult ExportIntoFile(const std::string& source, const std::string& target,
                            const std::function<ExportResult(AviSink& sink)>& write,
                            ExportProgress* progress = nullptr);

}  // namespace pelmora
