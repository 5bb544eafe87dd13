// Pelmora's desktop program.

#include <SDL.h>
#include <wx/app.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/information_switches.h"
#include "app/player_app.h"
#include "base/text_encoding.h"

wxIMPLEMENT_APP_NO_MAIN(pelmora::CPlayerApp);

int main(int argc, char** argv) {
    if (const auto answered = pelmora::AnswerInformationSwitch(argc, argv, stdout)) {
        return *answered;
    }
    // Layouts are absolute screen positions, which only X11 lets a program choose; under
    // Wayland XWayland provides it. The user's own choice stands.
    setenv("GDK_BACKEND", "x11", 0);
    // The windows are painted with cairo, never with OpenGL. Left alone, GDK probes GLX when it
    // opens the display, which loads the OpenGL driver: with Mesa's software renderer that is
    // LLVM, some 50 MB resident and a share of the start-up, for nothing.
    setenv("GDK_GL", "disable", 0);
    // Otherwise SDL would take SIGINT and SIGTERM for itself once the sound starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    pelmora::CPlayerApp::SetArguments(argc, argv);
    // The program reads its own arguments as bytes (above). wx and GTK get them too, for their
    // own switches, and a name that is not UTF-8 would make wx warn on stderr: they get its
    // readable form instead.
    std::vector<std::string> readable(argv, argv + argc);
    for (std::string& argument : readable) argument = pelmora::FileNameToUtf8(argument);
    std::vector<char*> toolkitArgv;
    for (std::string& argument : readable) toolkitArgv.push_back(argument.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = argc;
    return wxEntry(toolkitArgc, toolkitArgv.data());
}
