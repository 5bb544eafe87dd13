#include "wx/wx_text.h"

#include <wx/strconv.h>
#include <wx/translation.h>

#include "base/text_encoding.h"

namespace pelmora {

wxString ToWx(const std::string& utf8Text) {
    wxString text = wxString::FromUTF8(utf8Text.data(), utf8Text.size());
    if (text.empty() && !utf8Text.empty()) {
        text = wxString(utf8Text.data(), wxConvISO8859_1, utf8Text.size());
    }
    return text;
}

std::string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString Tr(const char* utf8Source) {
    // The empty text would find the catalog's header.
    if (*utf8Source == '\0') return {};
    return wxGetTranslation(wxString::FromUTF8(utf8Source));
}

wxString PathToWx(const std::string& path) {
    wxString text(path.data(), *wxConvFileName, path.size());
    return text.empty() ? ToWx(path) : text;
}

wxString PathToShow(const std::string& path) {
    // A name in another encoding (Shift_JIS, from the system these movies come from) is shown
    // as it was meant: the file-name conversion would keep its bytes as private-use characters,
    // which show as boxes.
    return IsValidUtf8(path) ? PathToWx(path) : ToWx(FileNameToUtf8(path));
}

std::string PathFromWx(const wxString& path) {
    const wxScopedCharBuffer bytes = path.fn_str();
    if (bytes.length() == 0 && !path.empty()) return FromWx(path);
    return std::string(bytes.data(), bytes.length());
}

}  // namespace pelmora
