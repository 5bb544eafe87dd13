#pragma once
// Where a movie's sound is handed on: a view over the ring of wave buffers that the wave output
// owns. Whoever fills sound asks for the next buffer, writes at most Capacity() bytes into it and
// commits the length it wrote, which moves the sink on to the buffer after it. The view owns no
// buffers and allocates nothing (it remembers only whether the buffer it handed out last was the
// discard buffer), so it is made wherever it is needed.
//
// A buffer the device still holds is never written: while the next one is held, NextBuffer()
// gives the discard buffer instead (the sound is decoded all the same, so a decoder that builds
// on the sound before keeps its state) and the commit moves on without touching the held one.

#include <cstdint>

#include "audio/wave_ring.h"

namespace pelmora {

class SoundSink {
  public:
    explicit SoundSink(WaveRing& ring) : m_ring(&ring) {}

    // The output is open and its buffers exist.
    [[nodiscard]] bool IsOpen() const { return m_ring->m_waveOpen != 0; }
    [[nodiscard]] int32_t OutRate() const { return m_ring->m_outRate; }
    [[nodiscard]] int32_t OutBits() const { return m_ring->m_outBits; }
    // Bytes every buffer has room for.
    [[nodiscard]] int32_t Capacity() const { return m_ring->m_waveCapacity; }
    // The nominal length of one buffer, and, for sound whose every buffer holds one chunk of
    // that length, its frames (0 otherwise).
    [[nodiscard]] int32_t NominalBytes() const { return m_ring->m_waveBufferBytes; }
    [[nodiscard]] int32_t NominalFrames() const { return m_ring->m_outFramesPerBuffer; }
    [[nodiscard]] int32_t RingSize() const { return m_ring->m_ringSize; }

    // The buffer the next sound goes into.
    [[nodiscard]] int32_t NextIndex() const { return m_ring->m_waveIndex; }
    // The next buffer is in the ring and the device has finished with it.
    [[nodiscard]] bool NextIsFree() const {
        return IsOpen() && InRange(m_ring->m_waveIndex) && m_ring->IsFree(m_ring->m_waveIndex);
    }
    // The device still holds the next buffer: sound meant for it goes to the discard buffer.
    [[nodiscard]] bool NextIsHeld() const {
        return IsOpen() && !m_ring->IsFree(m_ring->m_waveIndex);
    }

    // Where the next sound is written: the next buffer, the discard buffer while the next one is
    // held, or nullptr when the output is closed or the index lies outside the ring.
    [[nodiscard]] uint8_t* NextBuffer() {
        const int32_t k = m_ring->m_waveIndex;
        m_intoDiscard = false;
        if (!IsOpen() || !InRange(k)) return nullptr;
        if (!m_ring->IsFree(k)) {
            m_intoDiscard = true;
            return m_ring->m_discardData;
        }
        return m_ring->m_waveData[static_cast<size_t>(k)];
    }
    // The sound written into the buffer NextBuffer() gave lasts `bytes`; on to the next buffer,
    // wrapping at the end of the ring.
    void Commit(int32_t bytes) {
        CommitInPlace(bytes);
        if (++m_ring->m_waveIndex >= m_ring->m_ringSize) m_ring->m_waveIndex = 0;
    }
    // As Commit, staying at the buffer: for sound fed by buffer, whose every buffer the engine
    // picks itself.
    void CommitInPlace(int32_t bytes) {
        const int32_t k = m_ring->m_waveIndex;
        if (!m_intoDiscard && InRange(k)) m_ring->m_waveLength[static_cast<size_t>(k)] = bytes;
        m_intoDiscard = false;
    }
    // The sound goes on at buffer k (the engine picks free buffers for sound read by buffer, and
    // a new run starts at buffer 0).
    void Select(int32_t k) {
        m_ring->m_waveIndex = k;
        m_intoDiscard = false;
    }

  private:
    [[nodiscard]] bool InRange(int32_t k) const {
        return k >= 0 && k < m_ring->m_ringSize && k < kMaxRing;
    }

    WaveRing* m_ring;
    bool m_intoDiscard = false;
};

}  // namespace pelmora
