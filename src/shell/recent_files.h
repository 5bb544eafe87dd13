#pragma once
// The recent-file list of the File menu: six full paths, most recent first, kept in the
// profile's section "Recent File List" under the keys File1 to File6.
//
// Paths are bytes: one that is not UTF-8 (a Shift_JIS name) is kept in the profile in an escaped
// form of ASCII and read back byte for byte.
//
// Paths are compared without regard to ASCII case when a path is added, so "/m/A.vdt" replaces
// "/m/a.vdt"; letters beyond ASCII are compared as they are.
//
// A menu label is "&n " and the path shortened to 30 characters (counted as UTF-8 characters,
// not bytes), with every "&" doubled so that it shows as itself. Shortening keeps the file name
// whole and the leading folder, and puts "..." in place of as many of the folders after it as
// needed, from the outside in: "/home/user/movies/anime/clip.vdt" becomes
// "/home/.../anime/clip.vdt". When even "<leading folder>/.../<file name>" does not fit, the
// label is the file name alone, however long. Cuts fall only on "/", so no character is split.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The per-user profile: strings under a section and a key. The desktop program keeps it in an
// INI file; tests keep it in memory.
class ProfileStore {
  public:
    virtual ~ProfileStore() = default;
    virtual std::optional<std::string> ReadString(const std::string& section,
                                                  const std::string& key) const = 0;
    virtual void WriteString(const std::string& section, const std::string& key,
                             const std::string& value) = 0;
    virtual void RemoveKey(const std::string& section, const std::string& key) = 0;
};

inline constexpr const char* kRecentFileSection = "Recent File List";
inline constexpr size_t kRecentFileCount = 6;
inline constexpr size_t kRecentFileLabelLength = 30;

// `path` shortened to at most `maxCharacters` UTF-8 characters as described above.
std::string AbbreviatePath(const std::string& path, size_t maxCharacters);

class RecentFileList {
  public:
    // After every successful open: the path, made absolute, goes to the top; an equal entry
    // leaves its old place, and the oldest entry drops out of a full list.
    void Add(const std::string& path);

    // The user chose entry `index`: its path is handed back for the queue and the entry leaves
    // the list; the open puts it back at the top, so a path that no longer opens drops out.
    std::optional<std::string> Pick(size_t index);

    const std::vector<std::string>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }

    // "&1 /home/.../anime/clip.vdt" for entry 0; empty for an index beyond the list.
    std::string MenuLabel(size_t index) const;

    // Entries File1 .. File6 in order; missing and empty keys are skipped.
    void Load(const ProfileStore& profile);
    // Writes File1 .. Filen and removes the keys of the slots the list no longer fills.
    void Save(ProfileStore& profile) const;

  private:
    std::vector<std::string> m_entries;
};

}  // namespace pelmora
