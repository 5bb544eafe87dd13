#pragma once
// The wave output device: plays queued PCM buffers in order and reports each one as done when it
// has finished with it. Two implementations: SDL2 for the desktop program, and a recording device
// that keeps every byte for tests and the headless tool.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace pelmora {

// Linear PCM, little-endian, 16-bit signed or 8-bit unsigned, channels interleaved.
struct WaveFormat {
    int32_t channels = 0;
    int32_t samplesPerSec = 0;
    int32_t bitsPerSample = 0;

    bool operator==(const WaveFormat&) const = default;
};

// One buffer handed to a device. The device's thread sets `done`; the engine's threads read and
// clear it. A header nobody has written is free, so `done` starts set. The release on MarkDone
// pairs with the acquire in IsDone: once a filler sees the flag, the device has stopped reading
// the data and it may be overwritten.
struct WaveHeader {
    uint8_t* data = nullptr;
    int32_t length = 0;  // bytes to play
    int32_t user = 0;
    std::atomic<bool> done{true};

    bool IsDone() const { return done.load(std::memory_order_acquire); }
    void MarkDone() { done.store(true, std::memory_order_release); }
    void ClearDone() { done.store(false, std::memory_order_release); }
};

// How far a device has got with the sound queued to it.
struct WavePlayed {
    // Bytes of queued buffers played since Open; Reset and Pause never take it back.
    int64_t bytes = 0;
    // Whether `bytes` follows the sound being heard at this moment: the device is open, not
    // paused and not starved, and plays at its own pace. A device that takes everything at once
    // reports false, and the count is then no clock.
    bool playing = false;
};

// Open, Close, Pause, Restart and Reset come from one controlling thread; Write may come from
// another (the timer's), but never concurrently with Open or Close. Played may be asked from
// any thread.
class WaveDevice {
  public:
    virtual ~WaveDevice() = default;

    // Opens in exactly this format or refuses it (false, nothing left open). Opening an open
    // device closes it first.
    [[nodiscard]] virtual bool Open(const WaveFormat& format) = 0;
    // Resets, then releases the device. Harmless when closed.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Queues a buffer behind the ones already queued; its first `length` bytes (taken at this
    // call) play without a gap after them. Clears the done flag; the device sets it once it has
    // finished with the data. A header that is still queued is not queued a second time. With
    // the device closed, or nothing to play, the header is marked done at once, so a filler
    // waiting for it never waits forever.
    virtual void Write(WaveHeader* header) = 0;
    // Stops the sound, keeping the queued buffers and the position inside the current one.
    virtual void Pause() = 0;
    // Continues where Pause stopped.
    virtual void Restart() = 0;
    // Stops the sound at once and marks every queued buffer done before returning. A paused
    // device is no longer paused afterwards, so buffers written after a reset play.
    virtual void Reset() = 0;
    // How much of the queued sound has been played by now.
    [[nodiscard]] virtual WavePlayed Played() const = 0;
};

// Plays through SDL2. The audio subsystem is started once per process, with SDL's signal
// handlers off, and kept up; a process where it cannot start has no sound (Open is false).
class SdlWaveDevice final : public WaveDevice {
  public:
    SdlWaveDevice() = default;
    ~SdlWaveDevice() override;
    SdlWaveDevice(const SdlWaveDevice&) = delete;
    SdlWaveDevice& operator=(const SdlWaveDevice&) = delete;

    [[nodiscard]] bool Open(const WaveFormat& format) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(WaveHeader* header) override;
    void Pause() override;
    void Restart() override;
    void Reset() override;
    // The bytes the audio callback has taken, and of the last callback's bytes as many as the
    // time since it ran has played: what a callback takes is heard over the period after it.
    [[nodiscard]] WavePlayed Played() const override;

  private:
    struct Queued {
        WaveHeader* header;
        const uint8_t* data;
        int32_t length;
        int32_t played;
    };

    // The SDL audio callback (SDL_AudioCallback); runs on SDL's audio thread.
    static void FeedAudio(void* device, uint8_t* stream, int len);
    void Fill(uint8_t* stream, int32_t len);
    bool IsQueuedLocked(const WaveHeader* header) const;
    void PushLocked(const Queued& entry);
    void MarkAllDoneLocked();

    uint32_t m_device = 0;  // SDL_AudioDeviceID, 0 when closed
    // Guards everything below; the audio callback holds it while it copies, so a buffer that
    // Reset has returned is never read again.
    mutable std::mutex m_lock;
    uint8_t m_silence = 0;
    bool m_paused = false;
    // A ring of queued buffers that grows only on Write, so the audio thread never allocates.
    std::vector<Queued> m_queue;
    size_t m_head = 0;
    size_t m_count = 0;
    // What the callbacks have played: the bytes taken before the last one, what the last one
    // took, whether it found enough to fill its whole period, and when it ran.
    int64_t m_bytesPerSecond = 0;
    int64_t m_playedBeforeLast = 0;
    int32_t m_lastTaken = 0;
    bool m_lastFull = false;
    int64_t m_lastCallbackNs = 0;
};

// Keeps what it is given: every byte written, in order, at once, with each header marked done
// as soon as it is copied. Records the calls so that tests can check how the engine drives a
// device, and can refuse formats so that the engine's fallbacks run. All members may be called
// from any thread.
//
// Streaming instead of recording: with a sink set, the bytes of every buffer written go to the
// sink at once and are not kept, so that a long movie's sound needs no more memory than a short
// one's (bytes() and written() stay empty meanwhile).
class RecordingWaveDevice final : public WaveDevice {
  public:
    using FormatFilter = std::function<bool(const WaveFormat&)>;
    // Takes the bytes of one buffer; false when it could not keep them. Called under the
    // device's lock, so it must not call back into the device.
    using ByteSink = std::function<bool(std::span<const uint8_t> bytes)>;

    struct Counts {
        int open = 0;  // successful opens
        int refused = 0;
        int close = 0;
        int write = 0;  // every Write call, open or not
        int pause = 0;
        int restart = 0;
        int reset = 0;  // explicit Reset calls only (not the one Close implies)
    };

    struct Written {
        int32_t user;
        int32_t length;
        size_t offset;  // where its bytes start in bytes()
    };

    // Accepts every format unless told otherwise.
    RecordingWaveDevice() = default;
    explicit RecordingWaveDevice(FormatFilter accept);

    [[nodiscard]] bool Open(const WaveFormat& format) override;
    void Close() override;
    bool IsOpen() const override;
    void Write(WaveHeader* header) override;
    void Pause() override;
    void Restart() override;
    void Reset() override;
    // Everything written while open counts as played at once; never playing at a pace.
    [[nodiscard]] WavePlayed Played() const override;

    // A filter returning false makes Open refuse that format; an empty one accepts every format.
    void SetFormatFilter(FormatFilter accept);
    // The format of the last successful open.
    WaveFormat format() const;
    // Every format Open was asked for, accepted or not, in order.
    std::vector<WaveFormat> requestedFormats() const;
    std::vector<uint8_t> bytes() const;
    std::vector<Written> written() const;
    Counts counts() const;
    bool IsPaused() const;
    // Forgets the bytes and the written buffers (not the counts), e.g. between two runs.
    void ClearRecording();
    // The bytes recorded so far into `into` (whatever it held goes), and the recording cleared.
    // The two buffers trade places, so that taking the sound stretch after stretch into the
    // same vector allocates nothing once both have grown to the longest stretch.
    void TakeRecording(std::vector<uint8_t>& into);

    // Sends the bytes of every later Write to `sink` instead of keeping them; an empty sink
    // goes back to recording. Clears an earlier sink's failure.
    void StreamTo(ByteSink sink);
    // Whether the sink refused bytes since StreamTo; once it has, later buffers are not offered
    // to it (the stream has a hole and is worthless), but are still marked done.
    bool StreamFailed() const;

  private:
    mutable std::mutex m_lock;
    FormatFilter m_accept;
    bool m_open = false;
    bool m_paused = false;
    WaveFormat m_format;
    std::vector<WaveFormat> m_requested;
    std::vector<uint8_t> m_bytes;
    std::vector<Written> m_written;
    Counts m_counts;
    ByteSink m_sink;
    bool m_streamFailed = false;
    int64_t m_bytesTaken = 0;
};

}  // namespace pelmora
