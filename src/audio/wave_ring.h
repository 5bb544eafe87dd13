#pragma once
// The ring of wave buffers: the output format and, per buffer, its data and its length. The wave
// output owns the memory and the device behind it; sound is handed on through a SoundSink.

#include <array>
#include <cstdint>

#include "audio/wave_device.h"

namespace pelmora {

inline constexpr int kMaxRing = 30;
// A movie reads ahead into this many chunk slots, and its sound into as many wave buffers.
inline constexpr int32_t kRingSlots = 15;

struct WaveRing {
    int32_t m_waveOpen = 0;  // 1 while the device is open and the buffers exist
    int32_t m_outRate = 0;
    int32_t m_outBits = 16;
    int32_t m_waveBufferBytes = 0;  // nominal length of one buffer
    // Frames of one buffer when every buffer holds one chunk of the nominal length; else 0.
    int32_t m_outFramesPerBuffer = 0;
    int32_t m_waveIndex = 0;     // next buffer to fill
    int32_t m_waveCapacity = 0;  // bytes each buffer has room for (nominal + spare)
    int32_t m_ringSize = kRingSlots;
    // Room for sound that is decoded but never played; nullptr where there is none.
    uint8_t* m_discardData = nullptr;
    std::array<uint8_t*, kMaxRing> m_waveData{};
    std::array<int32_t, kMaxRing> m_waveLength{};  // bytes to play of each buffer
    // Each buffer's header, whose done flag tells that the device has finished with it; a
    // buffer without one is always free.
    std::array<const WaveHeader*, kMaxRing> m_waveHeader{};

    bool IsFree(int k) const {
        if (k < 0 || k >= kMaxRing) return false;
        const WaveHeader* header = m_waveHeader[static_cast<size_t>(k)];
        return header == nullptr || header->IsDone();
    }
};

}  // namespace pelmora
