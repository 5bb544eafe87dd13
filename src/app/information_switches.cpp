#include "app/information_switches.h"

#include <cstring>

#include "app/export_module.h"
#include "frame/help_page.h"

#ifndef PELMORA_VERSION
#error "PELMORA_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace pelmora {

std::string ProgramHelp(const std::string& helpPage, const std::string& exportModule) {
    return std::string(
               "usage: pelmora [FILE]... [/play] [/close]\n"
               "       pelmora --help | --version\n\n"
               "Plays SiV, SjV, VPK, XVD, FILM and AVI movies, one after another in the order\n"
               "given. Switches begin with - or / and are read in any case:\n\n"
               "  play       start each movie as soon as it is open\n"
               "  close      quit when the last movie has played\n"
               "  --help     print this text and exit\n"
               "  --version  print the version and exit\n\n"
               "Other switches are ignored.\n\n"
               "Environment:\n"
               "  PELMORA_SCREEN_BITS  8, 15, 16, 24 or 32: the screen format pictures are\n"
               "                       converted to\n"
               "  PELMORA_CONFIG_DIR   the folder of the settings file and the profile\n"
               "                       (otherwise $XDG_CONFIG_HOME/pelmora)\n"
               "  GDK_BACKEND          x11 unless set: window layouts need X11 (XWayland)\n"
               "  GDK_GL               disable unless set: the windows do not use OpenGL\n"
               "  PELMORA_PICTURE_UPLOAD  plain or cairo: hand the display windows' pictures to\n"
               "                       the X server without shared memory, or scaled by cairo\n\n"
               "Help page: ") +
           (helpPage.empty() ? std::string("not installed") : helpPage) + "\nExport module: " +
           (exportModule.empty() ? std::string("not installed") : exportModule) +
           "\n"
           "See pelmora(1).\n";
}

std::string ProgramVersion() {
    return "pelmora " PELMORA_VERSION "\n";
}

std::optional<int> AnswerInformationSwitch(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0;
        if (!help && std::strcmp(argv[i], "--version") != 0) continue;
        const std::string text =
            help ? ProgramHelp(FindHelpPage(), FindExportModule()) : ProgramVersion();
        std::fputs(text.c_str(), out);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace pelmora
