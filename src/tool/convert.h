#pragma once
// pelmora-tool convert FILE OUT.avi: a FILM movie copied into an AVI without decoding, any
// movie of the SiV family or XVD written as what the player shows and plays.

#include <string>
#include <vector>

namespace pelmora {

// The command's exit code: 0 with nothing printed, 1 with one line on stderr when the movie
// cannot be converted (no file written, an existing OUT.avi untouched), 2 on a usage error.
int RunConvert(const std::vector<std::string>& args);

}  // namespace pelmora
