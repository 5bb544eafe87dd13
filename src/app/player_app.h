#pragma once
// The application object: finds where the settings and the profile live, creates the main
// window, hands it the command line and shows it.

#include <wx/app.h>

#include <string>
#include <vector>

namespace pelmora {

class CPlayerApp final : public wxApp {
  public:
    // The arguments exactly as main received them (argv[0] left out). Taken before wx sees
    // them: wx would decode them by a locale it never set, losing every name beyond ASCII.
    static void SetArguments(int argc, const char* const* argv);

    bool OnInit() override;
    int OnExit() override;

  private:
    static std::vector<std::string>& Arguments();
};

}  // namespace pelmora
