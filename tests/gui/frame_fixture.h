#pragma once
// A main window of its own for each test: settings file, older file and profile in a fresh
// folder, error boxes recorded instead of shown, and the window closed (as the user closes it)
// at the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "frame/player_frame.h"
#include "shell/command_line.h"

namespace pelmora::gui {

class FrameFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    PlayerPaths Paths() const;
    // Creates, fills from the command line and shows the main window, as start-up does.
    CPlayerFrame* StartFrame(const CommandLine& commandLine = {});
    // Closes the window and waits until it is gone; true when it went.
    bool CloseFrame();

    // A SiV movie with 22050 Hz sound, written into the test's folder.
    std::string WriteSivMovie(const std::string& name, int32_t frameCount = 45);
    // Queues `path` and waits until the movie is open.
    bool OpenMovie(const std::string& path);

    std::string SettingsFile() const { return Paths().settingsFile; }

    fixtures::TempDir m_dir;
    CPlayerFrame* m_frame = nullptr;
    std::vector<std::string> m_errors;
};

}  // namespace pelmora::gui
