// main() of the window tests: starts wx on the display, runs the tests inside an active event
// loop, and turns a failed wx assert into a test failure instead of a modal box that would
// hang an unattended run. Listing the tests needs no display.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

#include "frame/translations.h"
#include "shell/settings_location.h"

namespace {

class GuiTestApp final : public wxApp {
  public:
    // As the program does: the locale of the test decides the language of the windows.
    bool OnInit() override {
        pelmora::InstallTranslations(pelmora::CurrentExecutablePath());
        return true;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    ADD_FAILURE() << "wx assert " << condition.utf8_str() << " in " << function.utf8_str() << " ("
                  << file.utf8_str() << ":" << line << "): " << message.utf8_str();
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    setenv("GDK_BACKEND", "x11", 0);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new GuiTestApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start wx: is there a display (DISPLAY=%s)?\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    // The tests make and close main windows one after another; none of them ends the program.
    wxTheApp->SetExitOnFrameDelete(false);

    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
