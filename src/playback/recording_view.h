#pragma once
// A view with no window: it keeps what the engine asks of it, for the headless tool and tests.

#include <array>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "playback/player_view.h"

namespace pelmora {

class RecordingView final : public PlayerView {
  public:
    struct ToolbarButton {
        TransportButton button = TransportButton::Play;
        int image = -1;  // -1: never set
    };

    void ShowErrorMessage(const std::string& text) override { messages.push_back(text); }
    void SetStatusText(int pane, const std::string& text) override {
        if (pane >= 0 && pane < static_cast<int>(panes.size()))
            panes[static_cast<size_t>(pane)] = text;
    }
    void SetPositionRange(int minimum, int maximum, bool) override {
        rangeMin = minimum;
        rangeMax = maximum;
    }
    void SetPosition(int value, bool) override {
        position = value;
        positions.push_back(value);
    }
    [[nodiscard]] int GetPosition() const override { return position; }
    void EnablePositionBar(bool enable) override { positionBarEnabled = enable; }
    void SetToolbarButton(int index, TransportButton button, int image) override {
        if (index >= 0 && index < static_cast<int>(toolbar.size()))
            toolbar[static_cast<size_t>(index)] = ToolbarButton{button, image};
    }
    void SetPlayMenuText(const std::string& text) override { playMenuText = text; }
    void SetTitle(const std::string& text) override { title = text; }
    void AddToRecentFileList(const std::string& path) override { recentFiles.push_back(path); }
    void InvalidateDisplayWindows(int) override { ++invalidations; }
    void ApplyZoom(int index) override { zoomed.push_back(index); }
    [[nodiscard]] bool IsToolbarButtonPressed(TransportButton button) const override {
        return pressed.count(button) != 0;
    }
    void PostClose() override { closePosted = true; }
    void WakeUp() override { wakeUps.fetch_add(1, std::memory_order_relaxed); }

    std::vector<std::string> messages;
    std::array<std::string, 5> panes;
    int rangeMin = 0;
    int rangeMax = 0;
    int position = 0;
    std::vector<int> positions;
    bool positionBarEnabled = false;
    std::array<ToolbarButton, 14> toolbar{};
    std::string playMenuText;
    std::string title;
    std::vector<std::string> recentFiles;
    int invalidations = 0;
    std::vector<int> zoomed;
    std::set<TransportButton> pressed;  // buttons held down
    bool closePosted = false;
    std::atomic<int> wakeUps{0};
};

}  // namespace pelmora
