#include <utility>

#include "audio/wave_device.h"

namespace pelmora {

RecordingWaveDevice::RecordingWaveDevice(FormatFilter accept) : m_accept(std::move(accept)) {}

bool RecordingWaveDevice::Open(const WaveFormat& format) {
    std::lock_guard lock(m_lock);
    m_open = false;
    m_requested.push_back(format);
    if (m_accept && !m_accept(format)) {
        ++m_counts.refused;
        return false;
    }
    ++m_counts.open;
    m_open = true;
    m_bytesTaken = 0;
    m_paused = false;
    m_format = format;
    return true;
}

void RecordingWaveDevice::Close() {
    std::lock_guard lock(m_lock);
    ++m_counts.close;
    m_open = false;
    m_paused = false;
}

bool RecordingWaveDevice::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_open;
}

void RecordingWaveDevice::Write(WaveHeader* header) {
    if (header == nullptr) return;
    std::lock_guard lock(m_lock);
    ++m_counts.write;
    const int32_t length = header->length;
    if (m_open && header->data != nullptr && length > 0) {
        m_bytesTaken += length;
        if (m_sink) {
            const std::span<const uint8_t> bytes(header->data, static_cast<size_t>(length));
            if (!m_streamFailed && !m_sink(bytes)) m_streamFailed = true;
        } else {
            m_written.push_back({header->user, length, m_bytes.size()});
            m_bytes.insert(m_bytes.end(), header->data, header->data + length);
        }
    }
    header->MarkDone();
}

void RecordingWaveDevice::Pause() {
    std::lock_guard lock(m_lock);
    ++m_counts.pause;
    m_paused = m_open;
}

void RecordingWaveDevice::Restart() {
    std::lock_guard lock(m_lock);
    ++m_counts.restart;
    m_paused = false;
}

void RecordingWaveDevice::Reset() {
    std::lock_guard lock(m_lock);
    ++m_counts.reset;
    m_paused = false;
}

WavePlayed RecordingWaveDevice::Played() const {
    std::lock_guard lock(m_lock);
    return WavePlayed{m_bytesTaken, false};
}

void RecordingWaveDevice::SetFormatFilter(FormatFilter accept) {
    std::lock_guard lock(m_lock);
    m_accept = std::move(accept);
}

WaveFormat RecordingWaveDevice::format() const {
    std::lock_guard lock(m_lock);
    return m_format;
}

std::vector<WaveFormat> RecordingWaveDevice::requestedFormats() const {
    std::lock_guard lock(m_lock);
    return m_requested;
}

std::vector<uint8_t> RecordingWaveDevice::bytes() const {
    std::lock_guard lock(m_lock);
    return m_bytes;
}

std::vector<RecordingWaveDevice::Written> RecordingWaveDevice::written() const {
    std::lock_guard lock(m_lock);
    return m_written;
}

RecordingWaveDevice::Counts RecordingWaveDevice::counts() const {
    std::lock_guard lock(m_lock);
    return m_counts;
}

bool RecordingWaveDevice::IsPaused() const {
    std::lock_guard lock(m_lock);
    return m_paused;
}

void RecordingWaveDevice::ClearRecording() {
    std::lock_guard lock(m_lock);
    m_bytes.clear();
    m_written.clear();
}

void RecordingWaveDevice::TakeRecording(std::vector<uint8_t>& into) {
    std::lock_guard lock(m_lock);
    into.clear();
    into.swap(m_bytes);
    m_written.clear();
}

void RecordingWaveDevice::StreamTo(ByteSink sink) {
    std::lock_guard lock(m_lock);
    m_sink = std::move(sink);
    m_streamFailed = false;
}

bool RecordingWaveDevice::StreamFailed() const {
    std::lock_guard lock(m_lock);
    return m_streamFailed;
}

}  // namespace pelmora
