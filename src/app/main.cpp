// Pelmora's desktop program.

#include <SDL.h>
#include <wx/app.h>

#include <cstdlib>

#include "app/information_switches.h"
#include "app/player_app.h"

wxIMPLEMENT_APP_NO_MAIN(pelmora::CPlayerApp);

int main(int argc, char** argv) {
    if (const auto answered = pelmora::AnswerInformationSwitch(argc, argv, stdout)) {
        return *answered;
    }
    // Layouts are absolute screen positions, which only X11 lets a program choose; under
    // Wayland XWayland provides it. The user's own choice stands.
    setenv("GDK_BACKEND", "x11", 0);
    // Otherwise SDL would take SIGINT and SIGTERM for itself once the sound starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    pelmora::CPlayerApp::SetArguments(argc, argv);
    return wxEntry(argc, argv);
}
