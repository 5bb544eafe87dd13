#pragma once
// The profile (pelmora.ini: the last Select folder and the recent-file list) kept by
// wxFileConfig. It is always given the file's absolute path: a relative one would land in $HOME.

#include <memory>
#include <optional>
#include <string>

#include "shell/recent_files.h"

class wxFileConfig;

namespace pelmora {

class WxProfileStore final : public ProfileStore {
  public:
    // `absolutePath` empty: a profile that lives in memory only (no home folder to keep it in).
    explicit WxProfileStore(const std::string& absolutePath);
    ~WxProfileStore() override;
    WxProfileStore(const WxProfileStore&) = delete;
    WxProfileStore& operator=(const WxProfileStore&) = delete;

    std::optional<std::string> ReadString(const std::string& section,
                                          const std::string& key) const override;
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value) override;
    void RemoveKey(const std::string& section, const std::string& key) override;

    // Writes the file (through a temporary file and a rename), making its folder first.
    bool Flush();

  private:
    std::string m_path;
    std::unique_ptr<wxFileConfig> m_config;
};

}  // namespace pelmora
