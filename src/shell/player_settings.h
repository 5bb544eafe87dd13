#pragma once
// The settings file: one fixed 3744-byte record of little-endian 32-bit integers, read when the
// main window is created and written when it closes. The record in memory has the file's layout
// (the offsets below are checked at compile time), but the bytes always go through explicit
// little-endian encoding, so the file is the same on every machine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pelmora {

inline constexpr int kLayoutCount = 8;
inline constexpr int kLayoutWindowMax = 16;
inline constexpr size_t kSettingsFileSize = 3744;
inline constexpr size_t kOlderSettingsFileSize = 3720;
inline constexpr std::array<uint8_t, 4> kSettingsMagic = {'P', 'L', 'M', 'R'};

// One display window of a saved layout.
struct LayoutEntry {
    int32_t x = 0;
    int32_t y = 0;
    int32_t zoom = 0;   // 1..4
    int32_t mode = 0;   // DisplayMode 0..7
    int32_t frame = 0;  // 1: the window has its caption frame
    std::array<uint8_t, 8> reserved{};

    bool operator==(const LayoutEntry&) const = default;
};

// Value-initialised, the record is all zero, as it is before anything was read.
struct PlayerSettings {
    std::array<uint8_t, 4> magic{};
    std::array<uint8_t, 48> reservedHead{};  // carried as read
    int32_t autoPlay = 0;
    int32_t quitAtEnd = 0;
    int32_t reservedWord = 0;  // carried as read
    int32_t loop = 0;
    int32_t startMinimized = 0;
    int32_t pcmRateIndex = 0;  // 0: 11025 Hz, 1: 22050 Hz, 2: 44100 Hz
    int32_t pcmBitsIndex = 0;  // 0: 8-bit, 1: 16-bit
    int32_t startLayout = 0;   // 0..7
    int32_t windowX = 0;
    int32_t windowY = 0;
    std::array<int32_t, kLayoutCount> layoutWindowCount{};  // 0..16 each
    int32_t timingCorrection = 0;                           // -99..99, hundredths of a percent
    std::array<std::array<LayoutEntry, kLayoutWindowMax>, kLayoutCount> layouts{};
    int32_t systemRateConversion = 0;
    std::array<uint8_t, 28> reservedTail{};

    bool operator==(const PlayerSettings&) const = default;
};

// Byte offsets of the fields in the settings file.
namespace settings_offset {
inline constexpr size_t kMagic = 0;
inline constexpr size_t kReservedHead = 4;
inline constexpr size_t kAutoPlay = 52;
inline constexpr size_t kQuitAtEnd = 56;
inline constexpr size_t kReservedWord = 60;
inline constexpr size_t kLoop = 64;
inline constexpr size_t kStartMinimized = 68;
inline constexpr size_t kPcmRateIndex = 72;
inline constexpr size_t kPcmBitsIndex = 76;
inline constexpr size_t kStartLayout = 80;
inline constexpr size_t kWindowX = 84;
inline constexpr size_t kWindowY = 88;
inline constexpr size_t kLayoutWindowCount = 92;
inline constexpr size_t kTimingCorrection = 124;
inline constexpr size_t kLayouts = 128;  // entry i of layout n at kLayouts + 448 n + 28 i
inline constexpr size_t kLayoutStride = 448;
inline constexpr size_t kEntrySize = 28;
inline constexpr size_t kSystemRateConversion = 3712;
inline constexpr size_t kReservedTail = 3716;
}  // namespace settings_offset

static_assert(sizeof(LayoutEntry) == settings_offset::kEntrySize);
static_assert(offsetof(LayoutEntry, y) == 4 && offsetof(LayoutEntry, zoom) == 8 &&
              offsetof(LayoutEntry, mode) == 12 && offsetof(LayoutEntry, frame) == 16 &&
              offsetof(LayoutEntry, reserved) == 20);
static_assert(sizeof(PlayerSettings) == kSettingsFileSize);
static_assert(offsetof(PlayerSettings, reservedHead) == settings_offset::kReservedHead);
static_assert(offsetof(PlayerSettings, autoPlay) == settings_offset::kAutoPlay);
static_assert(offsetof(PlayerSettings, quitAtEnd) == settings_offset::kQuitAtEnd);
static_assert(offsetof(PlayerSettings, reservedWord) == settings_offset::kReservedWord);
static_assert(offsetof(PlayerSettings, loop) == settings_offset::kLoop);
static_assert(offsetof(PlayerSettings, startMinimized) == settings_offset::kStartMinimized);
static_assert(offsetof(PlayerSettings, pcmRateIndex) == settings_offset::kPcmRateIndex);
static_assert(offsetof(PlayerSettings, pcmBitsIndex) == settings_offset::kPcmBitsIndex);
static_assert(offsetof(PlayerSettings, startLayout) == settings_offset::kStartLayout);
static_assert(offsetof(PlayerSettings, windowX) == settings_offset::kWindowX);
static_assert(offsetof(PlayerSettings, windowY) == settings_offset::kWindowY);
static_assert(offsetof(PlayerSettings, layoutWindowCount) == settings_offset::kLayoutWindowCount);
static_assert(offsetof(PlayerSettings, timingCorrection) == settings_offset::kTimingCorrection);
static_assert(offsetof(PlayerSettings, layouts) == settings_offset::kLayouts);
static_assert(sizeof(PlayerSettings::layouts[0]) == settings_offset::kLayoutStride);
static_assert(offsetof(PlayerSettings, systemRateConversion) ==
              settings_offset::kSystemRateConversion);
static_assert(offsetof(PlayerSettings, reservedTail) == settings_offset::kReservedTail);

// Every field to its first-start value; the reserved bytes at offsets 4..51 and those of the
// layout entries stay as they are.
void SetDefaultSettings(PlayerSettings& settings);

// Damaged values that would index a table or drive arithmetic out of range go back to their
// defaults: the start layout, each layout's window count, the rate and width indexes, each
// entry's zoom and mode, and a timing correction outside -99..99.
void RepairSettings(PlayerSettings& settings);

std::array<uint8_t, kSettingsFileSize> EncodeSettings(const PlayerSettings& settings);

// The first kSettingsFileSize bytes as a record; false (and `settings` untouched) when fewer
// bytes are given or the magic is wrong.
[[nodiscard]] bool DecodeSettings(std::span<const uint8_t> bytes, PlayerSettings& settings);

// A record of the older 3720-byte file, mapped onto the current fields; the fields it lacks
// become zero. False (and `settings` untouched) when fewer bytes are given or the magic is wrong.
[[nodiscard]] bool DecodeOlderSettings(std::span<const uint8_t> bytes, PlayerSettings& settings);

enum class SettingsOrigin { kSettingsFile, kOlderFile, kDefaults };

// Fills `settings` from the settings file; when that cannot be opened, from the older file;
// otherwise (or when the file opened is short or has the wrong magic) with the defaults. The
// older file is only read. The result is always repaired.
SettingsOrigin LoadSettings(const std::string& settingsPath, const std::string& olderPath,
                            PlayerSettings& settings);

// Writes the record to a temporary file beside `settingsPath`, flushes it to the disk and
// renames it over the old file, so a crash or a full disk leaves the previous settings whole.
// False when any step fails; the old file is then unchanged, no temporary file remains and
// `whyNot`, when given, holds the system's reason. Temporary files that earlier runs left
// behind when they crashed mid-save go with the next save.
[[nodiscard]] bool SaveSettings(const std::string& settingsPath, const PlayerSettings& settings,
                                std::string* whyNot = nullptr);

// The values the main window starts with; menu commands and switches change them, and they
// are never saved.
struct WorkingValues {
    int32_t m_autoPlay = 0;
    int32_t m_quitAtEnd = 0;
    int32_t m_loop = 0;
    int32_t m_pcmRate = 44100;
    int32_t m_pcmBits = 16;
    int32_t m_curLayout = 0;
    int32_t m_windowCount = 1;
};

int32_t PcmRateForIndex(int32_t pcmRateIndex);  // 11025, 22050, 44100; 44100 when out of range
int32_t PcmBitsForIndex(int32_t pcmBitsIndex);  // 8 or 16; 16 when out of range

WorkingValues MakeWorkingValues(const PlayerSettings& settings);

}  // namespace pelmora
