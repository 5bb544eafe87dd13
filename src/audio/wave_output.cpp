#include "audio/wave_output.h"

namespace pelmora {
namespace {

int32_t ChooseOutputRate(int32_t srcRate, int32_t pcmRate) {
    if (srcRate >= pcmRate) return pcmRate;
    if (srcRate <= 11025) return 11025;
    if (srcRate <= 22050) return 22050;
    return 44100;
}

WaveFormat PcmFormat(int32_t channels, int32_t rate, int32_t bits) {
    return WaveFormat{channels, rate, bits};
}

}  // namespace

bool WaveOutput::OpenWaveOutput(const WaveSource& source, const PcmSettings& settings,
                                UserNotifier& notifier) {
    CloseWaveOutput();
    if (source.srcRate == 0) return true;
    if (source.srcRate < kMinSoundRate || source.channels < 1 || source.channels > 2 ||
        (source.srcBits != 8 && source.srcBits != 16) || source.srcChunkBytes < 0 ||
        source.ringSize < 1 || source.ringSize > kMaxRing) {
        return true;  // nothing playable: the movie plays without sound
    }
    WaveRing& ring = m_ring;
    ring.m_waveOpen = 0;
    const int32_t srcFrameBytes = (source.srcBits / 8) * source.channels;

    bool opened = false;
    if (settings.systemRateConversion &&
        m_device.Open(PcmFormat(source.channels, source.srcRate, source.srcBits))) {
        opened = true;
        ring.m_outRate = source.srcRate;
        ring.m_outBits = source.srcBits;
        // Whole sample frames only: a partial frame at the end of every buffer would play a
        // byte that nothing wrote and shift the alignment of every buffer after it.
        ring.m_waveBufferBytes = source.srcChunkBytes / srcFrameBytes * srcFrameBytes;
        if (source.nominalChunks) ring.m_outFramesPerBuffer = source.srcChunkBytes / srcFrameBytes;
    }
    if (!opened) {
        ring.m_outBits = (source.srcBits == 16 && settings.pcmBits == 16) ? 16 : 8;
        ring.m_outRate = ChooseOutputRate(source.srcRate, settings.pcmRate);
        const int32_t outFrameBytes = (ring.m_outBits / 8) * source.channels;
        const int64_t frames =
            int64_t{source.srcChunkBytes / srcFrameBytes} * ring.m_outRate / source.srcRate;
        if (frames * outFrameBytes > kMaxBlockBytes / kMaxRing) return true;
        ring.m_waveBufferBytes = static_cast<int32_t>(frames * outFrameBytes);
        if (source.nominalChunks)
            ring.m_outFramesPerBuffer = ring.m_waveBufferBytes / outFrameBytes;
        if (!m_device.Open(PcmFormat(source.channels, ring.m_outRate, ring.m_outBits))) return true;
    }
    m_format = PcmFormat(source.channels, ring.m_outRate, ring.m_outBits);

    const int64_t stride = (int64_t{ring.m_waveBufferBytes} + 3) / 4 * 4 + kWaveSpareBytes;
    if (!AllocateBlock(m_block, stride * (source.ringSize + 1))) {
        m_device.Close();
        notifier.ShowErrorMessage(kMemoryMessage);
        return false;
    }
    ring.m_discardData = m_block.data() + stride * source.ringSize;
    ring.m_ringSize = source.ringSize;
    ring.m_waveCapacity = static_cast<int32_t>(stride);
    ring.m_waveIndex = 0;
    for (int k = 0; k < ring.m_ringSize; ++k) {
        WaveHeader& header = m_waveHdr[static_cast<size_t>(k)];
        ring.m_waveData[static_cast<size_t>(k)] = m_block.data() + k * stride;
        ring.m_waveLength[static_cast<size_t>(k)] = ring.m_waveBufferBytes;
        header.data = ring.m_waveData[static_cast<size_t>(k)];
        header.length = ring.m_waveBufferBytes;
        header.user = k;
        header.MarkDone();
        ring.m_waveHeader[static_cast<size_t>(k)] = &header;
    }
    ring.m_waveOpen = 1;
    return true;
}

void WaveOutput::CloseWaveOutput() {
    if (!m_ring.m_waveOpen) return;
    m_device.Reset();
    m_device.Close();
    m_block.reset();
    m_ring = WaveRing{};
}

void WaveOutput::Write(int k) {
    if (!m_ring.m_waveOpen || k < 0 || k >= m_ring.m_ringSize) return;
    WaveHeader& header = m_waveHdr[static_cast<size_t>(k)];
    header.length = m_ring.m_waveLength[static_cast<size_t>(k)];
    m_device.Write(&header);
}

void WaveOutput::WriteRange(int first, int count) {
    if (!m_ring.m_waveOpen || m_ring.m_ringSize <= 0) return;
    for (int i = 0; i < count; ++i) Write((first + i) % m_ring.m_ringSize);
}

void WaveOutput::Pause() {
    if (m_ring.m_waveOpen) m_device.Pause();
}

void WaveOutput::Restart() {
    if (m_ring.m_waveOpen) m_device.Restart();
}

void WaveOutput::Reset() {
    if (m_ring.m_waveOpen) m_device.Reset();
}

}  // namespace pelmora
