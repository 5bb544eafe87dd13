#include "wx/wx_profile.h"

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <filesystem>

#include "shell/settings_location.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

wxString EntryPath(const std::string& section, const std::string& key) {
    return "/" + ToWx(section) + "/" + ToWx(key);
}

}  // namespace

WxProfileStore::WxProfileStore(const std::string& absolutePath) : m_path(absolutePath) {
    if (m_path.empty()) {
        wxStringInputStream nothing(wxEmptyString);
        m_config = std::make_unique<wxFileConfig>(nothing, wxConvUTF8);
    } else {
        m_config =
            std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, PathToWx(m_path),
                                           wxEmptyString, wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
    }
    // A path may hold a "$": it is a name, not a variable to expand.
    m_config->SetExpandEnvVars(false);
}

WxProfileStore::~WxProfileStore() {
    // Only Flush writes the file; leaving without it keeps the old one.
    m_config->DisableAutoSave();
}

std::optional<std::string> WxProfileStore::ReadString(const std::string& section,
                                                      const std::string& key) const {
    wxString value;
    if (!m_config->Read(EntryPath(section, key), &value)) return std::nullopt;
    return FromWx(value);
}

void WxProfileStore::WriteString(const std::string& section, const std::string& key,
                                 const std::string& value) {
    m_config->Write(EntryPath(section, key), ToWx(value));
}

void WxProfileStore::RemoveKey(const std::string& section, const std::string& key) {
    m_config->DeleteEntry(EntryPath(section, key), false);
}

bool WxProfileStore::Flush() {
    if (m_path.empty()) return false;
    if (!CreateFolder(std::filesystem::path(m_path).parent_path().string())) return false;
    return m_config->Flush();
}

}  // namespace pelmora
