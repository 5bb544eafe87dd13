#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "audio/wave_device.h"

namespace pelmora {

static_assert(std::is_same_v<SDL_AudioDeviceID, uint32_t>);
static_assert(std::is_same_v<Uint8, uint8_t>);

namespace {

constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 384000;
constexpr int32_t kMaxChannels = 8;  // the most SDL2 opens

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints every failed probe of a missing card on stderr, eight lines for one attempt to
// open the default device, through a handler of its own. SDL links the same library, so
// setting that handler here reaches the copy SDL uses; the one line of ReportSoundOff says
// what the user needs to know. A system without ALSA has nothing to silence.
void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto* set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&IgnoreAlsaMessage);
}

// Once per process: a machine without sound plays every movie silently, and saying so for each
// of them would bury the rest of the output.
void ReportSoundOff() {
    static std::once_flag reported;
    std::call_once(reported, [] {
        std::fprintf(stderr, "pelmora: the sound is off (movies play silently): %s\n",
                     SDL_GetError());
    });
}

// Started on first use and never shut down: devices come and go with every movie, and starting
// the subsystem again each time would cost more than keeping it. One attempt per process.
[[nodiscard]] bool StartSdlAudio() {
    static const bool started = [] {
        // SDL would otherwise take over SIGINT and SIGTERM, and the program would not stop.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SilenceAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
        ReportSoundOff();
        return false;
    }();
    return started;
}

bool IsPlayable(const WaveFormat& format) {
    return format.channels >= 1 && format.channels <= kMaxChannels &&
           (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
           format.samplesPerSec >= kMinRate && format.samplesPerSec <= kMaxRate;
}

// A power of two at most 40 ms long: short enough that a reset is heard at once, long enough
// that a busy machine does not starve the device.
Uint16 CallbackFrames(int32_t rate) {
    int32_t frames = 64;
    while (frames * 2 <= rate / 25) frames *= 2;
    return static_cast<Uint16>(frames);
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SdlWaveDevice::~SdlWaveDevice() {
    Close();
}

bool SdlWaveDevice::Open(const WaveFormat& format) {
    Close();
    if (!IsPlayable(format) || !StartSdlAudio()) return false;

    SDL_AudioSpec wanted{};
    wanted.freq = format.samplesPerSec;
    wanted.format = format.bitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = CallbackFrames(format.samplesPerSec);
    wanted.callback = &SdlWaveDevice::FeedAudio;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the hardware wants, so what we queue is
    // exactly what we asked for.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        ReportSoundOff();
        return false;
    }
    if (obtained.freq != wanted.freq || obtained.format != wanted.format ||
        obtained.channels != wanted.channels) {
        SDL_CloseAudioDevice(device);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_device = device;
        m_silence = obtained.silence;
        m_paused = false;
        m_head = 0;
        m_count = 0;
        m_bytesPerSecond =
            int64_t{format.samplesPerSec} * format.channels * format.bitsPerSample / 8;
        m_playedBeforeLast = 0;
        m_lastTaken = 0;
        m_lastFull = false;
        m_lastCallbackNs = NowNs();
    }
    // SDL opens paused; a wave device plays what it is given from the start, silence until then.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlWaveDevice::Close() {
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard lock(m_lock);
        MarkAllDoneLocked();
        device = m_device;
        m_device = 0;
    }
    // Outside the lock: closing waits for the audio thread, which may be waiting for the lock.
    if (device != 0) SDL_CloseAudioDevice(device);
}

bool SdlWaveDevice::IsOpen() const {
    std::lock_guard lock(m_lock);
    return m_device != 0;
}

void SdlWaveDevice::Write(WaveHeader* header) {
    if (header == nullptr) return;
    std::lock_guard lock(m_lock);
    if (IsQueuedLocked(header)) return;
    const int32_t length = header->length;
    if (m_device == 0 || header->data == nullptr || length <= 0) {
        header->MarkDone();
        return;
    }
    header->ClearDone();
    PushLocked({header, header->data, length, 0});
}

void SdlWaveDevice::Pause() {
    std::lock_guard lock(m_lock);
    m_paused = true;
}

void SdlWaveDevice::Restart() {
    std::lock_guard lock(m_lock);
    m_paused = false;
}

void SdlWaveDevice::Reset() {
    std::lock_guard lock(m_lock);
    MarkAllDoneLocked();
    m_paused = false;
    // What the last callback took belongs to the sound that was stopped: the count stands
    // still from here until new sound is taken.
    m_playedBeforeLast += m_lastTaken;
    m_lastTaken = 0;
}

void SdlWaveDevice::FeedAudio(void* device, uint8_t* stream, int len) {
    static_cast<SdlWaveDevice*>(device)->Fill(stream, len);
}

void SdlWaveDevice::Fill(uint8_t* stream, int32_t len) {
    std::lock_guard lock(m_lock);
    int32_t filled = 0;
    while (!m_paused && m_count > 0 && filled < len) {
        Queued& entry = m_queue[m_head];
        const int32_t n = std::min(len - filled, entry.length - entry.played);
        std::memcpy(stream + filled, entry.data + entry.played, static_cast<size_t>(n));
        filled += n;
        entry.played += n;
        if (entry.played == entry.length) {
            entry.header->MarkDone();
            m_head = (m_head + 1) % m_queue.size();
            --m_count;
        }
    }
    // Only a starved or paused device plays silence.
    std::memset(stream + filled, m_silence, static_cast<size_t>(len - filled));
    m_playedBeforeLast += m_lastTaken;
    m_lastTaken = filled;
    m_lastFull = filled == len;
    m_lastCallbackNs = NowNs();
}

WavePlayed SdlWaveDevice::Played() const {
    std::lock_guard lock(m_lock);
    const int64_t sinceCallback = std::max<int64_t>(0, NowNs() - m_lastCallbackNs);
    const int64_t heard = std::min<int64_t>(
        m_lastTaken, static_cast<int64_t>(static_cast<double>(sinceCallback) * 1e-9 *
                                          static_cast<double>(m_bytesPerSecond)));
    const bool playing = m_device != 0 && !m_paused && m_lastFull && m_count > 0;
    return WavePlayed{m_playedBeforeLast + heard, playing};
}

bool SdlWaveDevice::IsQueuedLocked(const WaveHeader* header) const {
    for (size_t i = 0; i < m_count; ++i) {
        if (m_queue[(m_head + i) % m_queue.size()].header == header) return true;
    }
    return false;
}

void SdlWaveDevice::PushLocked(const Queued& entry) {
    if (m_count == m_queue.size()) {
        std::vector<Queued> grown;
        grown.reserve(std::max<size_t>(16, m_queue.size() * 2));
        for (size_t i = 0; i < m_count; ++i)
            grown.push_back(m_queue[(m_head + i) % m_queue.size()]);
        grown.resize(grown.capacity());
        m_queue = std::move(grown);
        m_head = 0;
    }
    m_queue[(m_head + m_count) % m_queue.size()] = entry;
    ++m_count;
}

void SdlWaveDevice::MarkAllDoneLocked() {
    for (size_t i = 0; i < m_count; ++i) m_queue[(m_head + i) % m_queue.size()].header->MarkDone();
    m_head = 0;
    m_count = 0;
}

}  // namespace pelmora
