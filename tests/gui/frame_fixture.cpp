#include "frame_fixture.h"

#include <wx/weakref.h>

#include "gui_test_support.h"

namespace pelmora::gui {

void FrameFixture::SetUp() {
    CPlayerFrame::SetErrorMessageHandler(
        [this](const std::string& text) { m_errors.push_back(text); });
}

void FrameFixture::TearDown() {
    EXPECT_TRUE(CloseFrame());
    CPlayerFrame::SetErrorMessageHandler({});
}

PlayerPaths FrameFixture::Paths() const {
    const std::string folder = m_dir.path().string();
    return PlayerPaths{folder + "/pelmora.CNF", folder + "/pelmora.GID", folder + "/pelmora.ini"};
}

CPlayerFrame* FrameFixture::StartFrame(const CommandLine& commandLine) {
    auto* frame = new CPlayerFrame(Paths());
    if (!frame->CreatePlayerWindow()) {
        frame->Destroy();
        ADD_FAILURE() << "the main window was not created";
        return nullptr;
    }
    m_frame = frame;
    frame->ApplyCommandLine(commandLine);
    const bool minimized = StartsMinimized(commandLine, frame->Settings());
    frame->ShowAtStart(minimized);
    if (!minimized) {
        EXPECT_TRUE(WaitUntilShown(frame));
    }
    return frame;
}

bool FrameFixture::CloseFrame() {
    if (!m_frame) return true;
    wxWeakRef<CPlayerFrame> frame(m_frame);
    m_frame->Close(true);
    m_frame = nullptr;
    return WaitFor([&] { return !frame; });
}

std::string FrameFixture::WriteSivMovie(const std::string& name, int32_t frameCount) {
    fixtures::SivFamilyParams params;
    params.kind = MovieKind::SiV;
    params.frameCount = frameCount;
    params.vsyncsPerFrame = 4;
    params.soundFormat = fixtures::kSiv22050Mono;
    return m_dir.Write(name, fixtures::WriteSivFamilyMovie(params).bytes);
}

bool FrameFixture::OpenMovie(const std::string& path) {
    m_frame->QueueDroppedFiles({path});
    return WaitFor([&] {
        return m_frame->GetPlayer().MovieOpen() &&
               m_frame->GetPlayer().m_window.m_fileQueue.empty() &&
               m_frame->GetPlayer().State() != PlayState::Idle;
    });
}

}  // namespace pelmora::gui
