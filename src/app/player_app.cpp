#include "app/player_app.h"

#include <wx/log.h>

#include <cstdio>

#include "frame/player_frame.h"
#include "frame/translations.h"
#include "shell/command_line.h"
#include "shell/settings_location.h"

namespace pelmora {
namespace {

// Debian's wx checks its asserts in release builds too, and a failed one opens a modal box;
// the program has no log, so one line on stderr is all it gets.
void AssertToStderr(const wxString& file, int line, const wxString& function,
                    const wxString& condition, const wxString& message) {
    std::fprintf(stderr, "pelmora: wx assert %s in %s (%s:%d): %s\n",
                 static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(function.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(message.utf8_str()));
}

}  // namespace

std::vector<std::string>& CPlayerApp::Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

void CPlayerApp::SetArguments(int argc, const char* const* argv) {
    Arguments().assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool CPlayerApp::OnInit() {
    // wxApp::OnInit is left out on purpose: it would parse the command line by wx's rules and
    // refuse the program's own switches.
    wxSetAssertHandler(AssertToStderr);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    InstallTranslations(CurrentExecutablePath());

    const SettingsLocation location = LocateSettings(CurrentExecutablePath(), SystemEnvironment);
    const PlayerPaths paths{location.settingsFile, location.olderFile,
                            ProfilePath(SystemEnvironment)};
    auto* frame = new CPlayerFrame(paths);
    if (!frame->CreatePlayerWindow()) {
        frame->Destroy();
        return false;
    }
    SetTopWindow(frame);

    const CommandLine commandLine = ParseCommandLine(Arguments());
    frame->ApplyCommandLine(commandLine);
    frame->ShowAtStart(StartsMinimized(commandLine, frame->Settings()));
    return true;
}

int CPlayerApp::OnExit() {
    delete wxLog::SetActiveTarget(nullptr);
    return wxApp::OnExit();
}

}  // namespace pelmora
