#pragma once
// Movie comments are bytes as the system that made the movie wrote them: movies made for
// Japanese systems hold Shift_JIS (Windows code page 932). Everything that shows a comment takes
// UTF-8, so text that is not UTF-8 already is read as code page 932.

#include <string>
#include <string_view>

namespace pelmora {

bool IsValidUtf8(std::string_view bytes);

// UTF-8 text (ASCII included) unchanged; anything else converted from code page 932, with each
// byte that is no character there shown as U+FFFD.
std::string CommentToUtf8(std::string_view bytes);

// A file name or path as a person can read it: every part between slashes that is UTF-8 stays
// as it is, every other part is read as code page 932 as a comment is. Only for showing: the
// bytes themselves are what opens the file.
std::string FileNameToUtf8(std::string_view path);

}  // namespace pelmora
