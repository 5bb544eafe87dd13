#pragma once
// The wave output of the open movie: the output format chosen from the movie's sound and the
// user's PCM settings, the device opened in it, and the ring of wave buffers (one allocation,
// each buffer with 16 spare bytes for the frame that up-sampling can add, and one more buffer
// that is never played).

#include <array>
#include <cstdint>

#include "audio/sound_sink.h"
#include "audio/wave_device.h"
#include "audio/wave_ring.h"
#include "base/heap_block.h"
#include "base/user_notifier.h"

namespace pelmora {

// What the output format is chosen from.
struct WaveSource {
    int32_t srcRate = 0;  // 0: the movie is silent
    int32_t srcBits = 16;
    int32_t channels = 1;
    // Bytes of source sound per buffer (the largest, for chunks that vary).
    int32_t srcChunkBytes = 0;
    // Every buffer holds one chunk of one nominal length, whose frames the output then fixes.
    bool nominalChunks = false;
    int32_t ringSize = kRingSlots;
};

struct PcmSettings {
    int32_t pcmRate = 44100;  // 11025, 22050 or 44100
    int32_t pcmBits = 16;     // 8 or 16
    bool systemRateConversion = false;
};

inline constexpr int32_t kWaveSpareBytes = 16;

// The lowest sound rate that plays. Slower than this is no recording but a damaged header: the
// output converts it up to at least 11025 Hz, so a chunk of a few hundred bytes would fill
// megabytes of every wave buffer. Such a movie plays without sound.
inline constexpr int32_t kMinSoundRate = 1000;

class WaveOutput {
  public:
    explicit WaveOutput(WaveDevice& device) : m_device(device) {}
    ~WaveOutput() { CloseWaveOutput(); }
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    // False only when the buffers cannot be allocated (the memory message has been shown). A
    // silent movie, or a device that refuses the format, gives true with m_waveOpen 0.
    [[nodiscard]] bool OpenWaveOutput(const WaveSource& source, const PcmSettings& settings,
                                      UserNotifier& notifier);
    void CloseWaveOutput();

    bool IsOpen() const { return m_ring.m_waveOpen != 0; }
    // Queues buffer k with the length the filler set.
    void Write(int k);
    // Queues `count` buffers from `first` on, wrapping at the ring size.
    void WriteRange(int first, int count);
    bool IsDone(int k) const { return m_waveHdr[static_cast<size_t>(k)].IsDone(); }
    void Pause();
    void Restart();
    void Reset();
    [[nodiscard]] WavePlayed Played() const { return m_device.Played(); }
    // Bytes of the open output's format per second of sound.
    [[nodiscard]] int64_t BytesPerSecond() const {
        return int64_t{m_format.samplesPerSec} * m_format.channels * m_format.bitsPerSample / 8;
    }
    // A buffer of the same size that is never queued: sound that must be decoded but not
    // played goes there.
    uint8_t* DiscardBuffer() { return m_ring.m_discardData; }
    // The engine's view of the ring, through which sound is handed on.
    [[nodiscard]] SoundSink Sink() { return SoundSink{m_ring}; }

    WaveRing m_ring;
    WaveFormat m_format{};

  private:
    WaveDevice& m_device;
    std::array<WaveHeader, kMaxRing> m_waveHdr{};
    ByteBlock m_block;
};

}  // namespace pelmora
