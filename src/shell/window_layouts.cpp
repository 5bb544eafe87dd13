#include "shell/window_layouts.h"

#include <algorithm>
#include <charconv>

namespace pelmora {

int32_t PreviousLayout(int32_t layout) {
    return layout <= 0 ? kLayoutCount - 1 : layout - 1;
}

int32_t NextLayout(int32_t layout) {
    return layout >= kLayoutCount - 1 ? 0 : layout + 1;
}

const LayoutEntry* FindLayoutEntry(const PlayerSettings& settings, int32_t layout, int32_t index) {
    if (layout < 0 || layout >= kLayoutCount || index < 0 || index >= kLayoutWindowMax) {
        return nullptr;
    }
    return &settings.layouts[static_cast<size_t>(layout)][static_cast<size_t>(index)];
}

void TakeLayoutEntry(const LayoutEntry& entry, DisplayWindowState& window) {
    window.m_bFrame = entry.frame;
    window.m_nX = entry.x;
    window.m_nY = entry.y;
    window.m_nZoom = entry.zoom;
    window.m_nMode = entry.mode;
}

void SaveLayout(PlayerSettings& settings, int32_t layout, const DisplayWindows& windows,
                int32_t windowCount) {
    if (layout < 0 || layout >= kLayoutCount) return;
    const int32_t count = std::clamp(windowCount, 0, kMaxDisplayWindows);
    settings.layoutWindowCount[static_cast<size_t>(layout)] = count;
    auto& entries = settings.layouts[static_cast<size_t>(layout)];
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        const DisplayWindowState& window = windows[k];
        LayoutEntry& entry = entries[k];
        entry.x = window.m_nX;
        entry.y = window.m_nY;
        entry.zoom = window.m_nZoom;
        entry.mode = window.m_nMode;
        entry.frame = window.m_bFrame;
    }
}

int32_t AlignedCoordinate(int32_t position, int32_t start, int32_t spacing) {
    const int64_t step = std::max(spacing, 1);
    const int64_t aligned = int64_t{start} + step * (int64_t{position} / step);
    return static_cast<int32_t>(std::clamp<int64_t>(aligned, INT32_MIN, INT32_MAX));
}

int32_t SpinPositionFor(int32_t value, SpinRange range) {
    const auto position = static_cast<int16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
    return std::clamp<int32_t>(position, range.minimum, range.maximum);
}

int32_t SpinPositionFromText(std::string_view text, SpinRange range, int32_t lastValid) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return lastValid;
    if (value < range.minimum || value > range.maximum) return lastValid;
    return value;
}

}  // namespace pelmora
