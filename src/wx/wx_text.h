#pragma once
// Conversions between the engine's strings and wxString. The engine's texts are UTF-8; wx 3.2
// does not set the C locale, so a char literal or a default conversion would lose every
// character beyond ASCII. File names are bytes in the file-name encoding (UTF-8 on GTK unless
// G_FILENAME_ENCODING says otherwise).

#include <wx/string.h>

#include <string>

#include "base/translatable.h"

namespace pelmora {

// A UTF-8 text; bytes that are not UTF-8 show as Latin-1 rather than vanishing.
wxString ToWx(const std::string& utf8Text);
inline wxString ToWx(const char* utf8Text) {
    return ToWx(std::string(utf8Text));
}

std::string FromWx(const wxString& text);  // UTF-8

// A text of the user interface in the user's language: the source text (UTF-8) looked up in the
// message catalog, or the source text itself when there is no catalog or no entry.
wxString Tr(const char* utf8Source);
inline wxString Tr(const std::string& utf8Source) {
    return Tr(utf8Source.c_str());
}

// A path as the file system spells it (bytes beyond the file-name encoding survive the round
// trip through PathFromWx as private-use characters).
wxString PathToWx(const std::string& path);
// A path, or a text that holds one, as a person reads it: one that is not UTF-8 as
// FileNameToUtf8 shows it. For showing only: it does not name the file.
wxString PathToShow(const std::string& path);
std::string PathFromWx(const wxString& path);

}  // namespace pelmora
