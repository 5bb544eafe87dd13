// The AVI file library and the settings record, fed from the input bytes.

#include <algorithm>

#include "fixtures/avi_fixtures.h"
#include "fuzz_targets.h"
#include "input_reader.h"
#include "memory_file.h"
#include "shell/player_settings.h"

namespace pelmora::fuzz {
namespace {

MemoryFile& InputFile() {
    static MemoryFile file;
    return file;
}

// What RepairSettings promises to leave in range.
bool WithinRepairedRanges(const PlayerSettings& s) {
    const auto within = [](int32_t value, int32_t low, int32_t high) {
        return value >= low && value <= high;
    };
    bool ok = within(s.startLayout, 0, kLayoutCount - 1) && within(s.pcmRateIndex, 0, 2) &&
              within(s.pcmBitsIndex, 0, 1) && within(s.timingCorrection, -99, 99);
    for (int32_t count : s.layoutWindowCount) ok = ok && within(count, 0, kLayoutWindowMax);
    for (const auto& layout : s.layouts) {
        for (const LayoutEntry& entry : layout) {
            ok = ok && within(entry.zoom, 1, 4) && within(entry.mode, 0, 7);
        }
    }
    return ok;
}

}  // namespace

// Input: an AVI file. It is opened and every sample of every stream read as a player reads
// them.
int FuzzAviFile(const uint8_t* data, size_t size) {
    const std::string& path = InputFile().Hold(data, size);
    if (fixtures::ReadEveryAviSample(path) == -2) FuzzFailure("the AVI library broke a promise");
    return 0;
}

// Input: a flag byte (bit 0: the older 3720-byte record, bit 1: read through LoadSettings from a
// file), then the record. A record that decodes is repaired, must then hold only values in
// range, survive a second repair unchanged and come back the same from its encoding.
int FuzzSettings(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const uint8_t flags = in.U8();
    const std::span<const uint8_t> record(in.Rest(), in.RestSize());
    const bool older = flags & 1;
    PlayerSettings settings;
    if (flags & 2) {
        const std::string& path = InputFile().Hold(record.data(), record.size());
        const std::string missing = "/proc/self/fd/-1";
        const SettingsOrigin origin =
            older ? LoadSettings(missing, path, settings) : LoadSettings(path, missing, settings);
        const bool whole = record.size() >= (older ? kOlderSettingsFileSize : kSettingsFileSize) &&
                           std::equal(kSettingsMagic.begin(), kSettingsMagic.end(), record.begin());
        if (origin == SettingsOrigin::kDefaults && whole) {
            FuzzFailure("a whole record with its magic was not loaded");
        }
    } else {
        const bool decoded =
            older ? DecodeOlderSettings(record, settings) : DecodeSettings(record, settings);
        if (!decoded) return 0;
        RepairSettings(settings);
    }
    if (!WithinRepairedRanges(settings)) FuzzFailure("a repaired value is out of range");
    PlayerSettings again = settings;
    RepairSettings(again);
    if (!(again == settings)) FuzzFailure("a second repair changed the record");
    const auto encoded = EncodeSettings(settings);
    PlayerSettings decoded;
    if (!DecodeSettings(encoded, decoded) || !(decoded == settings)) {
        FuzzFailure("the record did not survive its encoding");
    }
    const WorkingValues values = MakeWorkingValues(settings);
    if (values.m_windowCount != settings.layoutWindowCount[settings.startLayout]) {
        FuzzFailure("the working window count is not the start layout's");
    }
    return 0;
}

}  // namespace pelmora::fuzz
