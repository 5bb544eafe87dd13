#include "shell/player_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/byte_order.h"
#include "base/file_replacement.h"

namespace pelmora {

namespace {

namespace off = settings_offset;

constexpr int32_t kDefaultPcmRateIndex = 2;
constexpr int32_t kDefaultPcmBitsIndex = 1;
constexpr int32_t kDefaultWindowPosition = 100;
constexpr int32_t kDefaultLayoutWindowCount = 1;
constexpr int32_t kDefaultEntrySpacing = 20;
constexpr int32_t kMaxTimingCorrection = 99;
constexpr int32_t kMaxZoom = 4;
constexpr int32_t kMaxDisplayMode = 7;
constexpr size_t kLayoutsBytes = off::kLayoutStride * kLayoutCount;

// The older file keeps the same fields in another order.
namespace older_offset {
constexpr size_t kLayoutWindowCount = 40;
constexpr size_t kLayouts = 88;
constexpr size_t kReservedHead = 3672;
}  // namespace older_offset

struct IntField {
    size_t offset;
    int32_t PlayerSettings::*member;
};

constexpr IntField kIntFields[] = {
    {off::kAutoPlay, &PlayerSettings::autoPlay},
    {off::kQuitAtEnd, &PlayerSettings::quitAtEnd},
    {off::kReservedWord, &PlayerSettings::reservedWord},
    {off::kLoop, &PlayerSettings::loop},
    {off::kStartMinimized, &PlayerSettings::startMinimized},
    {off::kPcmRateIndex, &PlayerSettings::pcmRateIndex},
    {off::kPcmBitsIndex, &PlayerSettings::pcmBitsIndex},
    {off::kStartLayout, &PlayerSettings::startLayout},
    {off::kWindowX, &PlayerSettings::windowX},
    {off::kWindowY, &PlayerSettings::windowY},
    {off::kTimingCorrection, &PlayerSettings::timingCorrection},
    {off::kSystemRateConversion, &PlayerSettings::systemRateConversion},
};

constexpr IntField kOlderIntFields[] = {
    {4, &PlayerSettings::autoPlay},          {8, &PlayerSettings::quitAtEnd},
    {12, &PlayerSettings::reservedWord},     {16, &PlayerSettings::loop},
    {20, &PlayerSettings::pcmRateIndex},     {24, &PlayerSettings::pcmBitsIndex},
    {28, &PlayerSettings::startLayout},      {32, &PlayerSettings::windowX},
    {36, &PlayerSettings::windowY},          {72, &PlayerSettings::startMinimized},
    {76, &PlayerSettings::timingCorrection},
};

int32_t GetInt(const uint8_t* bytes) {
    return static_cast<int32_t>(GetLittleEndian32(bytes));
}

void PutInt(uint8_t* bytes, int32_t value) {
    PutLittleEndian32(bytes, static_cast<uint32_t>(value));
}

template <size_t N>
void GetBytes(const uint8_t* bytes, std::array<uint8_t, N>& to) {
    std::copy_n(bytes, N, to.begin());
}

template <size_t N>
void PutBytes(uint8_t* bytes, const std::array<uint8_t, N>& from) {
    std::copy(from.begin(), from.end(), bytes);
}

bool HasMagic(std::span<const uint8_t> bytes) {
    return std::equal(kSettingsMagic.begin(), kSettingsMagic.end(), bytes.begin());
}

void GetCounts(const uint8_t* bytes, PlayerSettings& settings) {
    for (int n = 0; n < kLayoutCount; ++n) settings.layoutWindowCount[n] = GetInt(bytes + 4 * n);
}

// Both files hold the layouts as the same 3584-byte block.
void GetLayouts(const uint8_t* bytes, PlayerSettings& settings) {
    for (int n = 0; n < kLayoutCount; ++n) {
        for (int i = 0; i < kLayoutWindowMax; ++i) {
            const uint8_t* at = bytes + off::kLayoutStride * n + off::kEntrySize * i;
            LayoutEntry& entry = settings.layouts[n][i];
            entry.x = GetInt(at);
            entry.y = GetInt(at + 4);
            entry.zoom = GetInt(at + 8);
            entry.mode = GetInt(at + 12);
            entry.frame = GetInt(at + 16);
            GetBytes(at + 20, entry.reserved);
        }
    }
}

void PutLayouts(uint8_t* bytes, const PlayerSettings& settings) {
    for (int n = 0; n < kLayoutCount; ++n) {
        for (int i = 0; i < kLayoutWindowMax; ++i) {
            uint8_t* at = bytes + off::kLayoutStride * n + off::kEntrySize * i;
            const LayoutEntry& entry = settings.layouts[n][i];
            PutInt(at, entry.x);
            PutInt(at + 4, entry.y);
            PutInt(at + 8, entry.zoom);
            PutInt(at + 12, entry.mode);
            PutInt(at + 16, entry.frame);
            PutBytes(at + 20, entry.reserved);
        }
    }
}

void KeepInRange(int32_t& value, int32_t low, int32_t high, int32_t fallback) {
    if (value < low || value > high) value = fallback;
}

// Up to `limit` bytes from the start of a regular file; nothing when it cannot be opened. A
// FIFO or device of that name would block or never end, so it counts as not there.
std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::string& path, size_t limit) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid()) return std::nullopt;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<uint8_t> bytes(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = read(fd.Get(), bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

void SetDefaultSettings(PlayerSettings& settings) {
    settings.magic = kSettingsMagic;
    settings.autoPlay = 0;
    settings.quitAtEnd = 0;
    settings.reservedWord = 0;
    settings.loop = 0;
    settings.startMinimized = 0;
    settings.pcmRateIndex = kDefaultPcmRateIndex;
    settings.pcmBitsIndex = kDefaultPcmBitsIndex;
    settings.startLayout = 0;
    settings.windowX = kDefaultWindowPosition;
    settings.windowY = kDefaultWindowPosition;
    settings.layoutWindowCount.fill(kDefaultLayoutWindowCount);
    settings.timingCorrection = 0;
    for (auto& layout : settings.layouts) {
        for (int i = 0; i < kLayoutWindowMax; ++i) {
            LayoutEntry& entry = layout[i];
            entry.x = kDefaultEntrySpacing * i;
            entry.y = kDefaultEntrySpacing * i;
            entry.zoom = 1;
            entry.mode = 0;
            entry.frame = 1;
        }
    }
    settings.systemRateConversion = 0;
    settings.reservedTail.fill(0);
}

void RepairSettings(PlayerSettings& settings) {
    KeepInRange(settings.startLayout, 0, kLayoutCount - 1, 0);
    KeepInRange(settings.pcmRateIndex, 0, 2, kDefaultPcmRateIndex);
    KeepInRange(settings.pcmBitsIndex, 0, 1, kDefaultPcmBitsIndex);
    KeepInRange(settings.timingCorrection, -kMaxTimingCorrection, kMaxTimingCorrection, 0);
    for (int32_t& count : settings.layoutWindowCount) {
        KeepInRange(count, 0, kLayoutWindowMax, kDefaultLayoutWindowCount);
    }
    for (auto& layout : settings.layouts) {
        for (LayoutEntry& entry : layout) {
            KeepInRange(entry.zoom, 1, kMaxZoom, 1);
            KeepInRange(entry.mode, 0, kMaxDisplayMode, 0);
        }
    }
}

std::array<uint8_t, kSettingsFileSize> EncodeSettings(const PlayerSettings& settings) {
    std::array<uint8_t, kSettingsFileSize> bytes{};
    uint8_t* out = bytes.data();
    PutBytes(out + off::kMagic, settings.magic);
    PutBytes(out + off::kReservedHead, settings.reservedHead);
    for (const IntField& field : kIntFields) PutInt(out + field.offset, settings.*field.member);
    for (int n = 0; n < kLayoutCount; ++n) {
        PutInt(out + off::kLayoutWindowCount + 4 * n, settings.layoutWindowCount[n]);
    }
    PutLayouts(out + off::kLayouts, settings);
    PutBytes(out + off::kReservedTail, settings.reservedTail);
    return bytes;
}

bool DecodeSettings(std::span<const uint8_t> bytes, PlayerSettings& settings) {
    if (bytes.size() < kSettingsFileSize || !HasMagic(bytes)) return false;
    const uint8_t* in = bytes.data();
    GetBytes(in + off::kMagic, settings.magic);
    GetBytes(in + off::kReservedHead, settings.reservedHead);
    for (const IntField& field : kIntFields) settings.*field.member = GetInt(in + field.offset);
    GetCounts(in + off::kLayoutWindowCount, settings);
    GetLayouts(in + off::kLayouts, settings);
    GetBytes(in + off::kReservedTail, settings.reservedTail);
    return true;
}

bool DecodeOlderSettings(std::span<const uint8_t> bytes, PlayerSettings& settings) {
    static_assert(older_offset::kLayouts + kLayoutsBytes == older_offset::kReservedHead);
    static_assert(older_offset::kReservedHead + 48 == kOlderSettingsFileSize);
    if (bytes.size() < kOlderSettingsFileSize || !HasMagic(bytes)) return false;
    const uint8_t* in = bytes.data();
    settings = PlayerSettings{};
    GetBytes(in, settings.magic);
    for (const IntField& field : kOlderIntFields) {
        settings.*field.member = GetInt(in + field.offset);
    }
    GetCounts(in + older_offset::kLayoutWindowCount, settings);
    GetLayouts(in + older_offset::kLayouts, settings);
    GetBytes(in + older_offset::kReservedHead, settings.reservedHead);
    return true;
}

SettingsOrigin LoadSettings(const std::string& settingsPath, const std::string& olderPath,
                            PlayerSettings& settings) {
    settings = PlayerSettings{};
    SettingsOrigin origin = SettingsOrigin::kDefaults;
    // A settings file that opens decides on its own: when it is damaged, the defaults win over
    // the older file, which the first close has superseded.
    if (auto bytes = ReadFilePrefix(settingsPath, kSettingsFileSize)) {
        if (DecodeSettings(*bytes, settings)) origin = SettingsOrigin::kSettingsFile;
    } else if (auto older = ReadFilePrefix(olderPath, kOlderSettingsFileSize)) {
        if (DecodeOlderSettings(*older, settings)) origin = SettingsOrigin::kOlderFile;
    }
    if (origin == SettingsOrigin::kDefaults) SetDefaultSettings(settings);
    RepairSettings(settings);
    return origin;
}

bool SaveSettings(const std::string& settingsPath, const PlayerSettings& settings,
                  std::string* whyNot) {
    const auto bytes = EncodeSettings(settings);
    return ReplaceFileContents(settingsPath, bytes, whyNot);
}

int32_t PcmRateForIndex(int32_t pcmRateIndex) {
    constexpr int32_t kRates[] = {11025, 22050, 44100};
    if (pcmRateIndex < 0 || pcmRateIndex > 2) pcmRateIndex = kDefaultPcmRateIndex;
    return kRates[pcmRateIndex];
}

int32_t PcmBitsForIndex(int32_t pcmBitsIndex) {
    if (pcmBitsIndex < 0 || pcmBitsIndex > 1) pcmBitsIndex = kDefaultPcmBitsIndex;
    return 8 * pcmBitsIndex + 8;
}

WorkingValues MakeWorkingValues(const PlayerSettings& settings) {
    PlayerSettings safe = settings;
    RepairSettings(safe);
    WorkingValues values;
    values.m_autoPlay = safe.autoPlay;
    values.m_quitAtEnd = safe.quitAtEnd;
    values.m_loop = safe.loop;
    values.m_pcmRate = PcmRateForIndex(safe.pcmRateIndex);
    values.m_pcmBits = PcmBitsForIndex(safe.pcmBitsIndex);
    values.m_curLayout = safe.startLayout;
    values.m_windowCount = safe.layoutWindowCount[safe.startLayout];
    return values;
}

}  // namespace pelmora
