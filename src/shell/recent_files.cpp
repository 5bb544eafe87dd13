#include "shell/recent_files.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/text_encoding.h"

namespace pelmora {

namespace {

constexpr std::string_view kEllipsis = "/...";

// Characters of UTF-8 text: every byte but the continuation bytes starts one.
size_t CountCharacters(std::string_view text) {
    return static_cast<size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string FullPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

std::string KeyOf(size_t index) {
    return "File" + std::to_string(index + 1);
}

// The profile holds text, and a path is bytes: one that is not UTF-8 is stored as kBytesMark
// followed by the path with every byte outside printable ASCII, and "%", written as %XX. A
// stored path is absolute, so no plain entry starts with the mark.
constexpr std::string_view kBytesMark = "bytes:";

std::string ProfileValueOf(const std::string& path) {
    if (IsValidUtf8(path)) return path;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string value(kBytesMark);
    for (const char c : path) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '%') {
            value += c;
        } else {
            value += '%';
            value += kHex[byte >> 4];
            value += kHex[byte & 15];
        }
    }
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The path of a stored value; nothing for a marked value that is damaged.
std::optional<std::string> PathOfProfileValue(const std::string& value) {
    if (!value.starts_with(kBytesMark)) return value;
    std::string path;
    for (size_t at = kBytesMark.size(); at < value.size(); ++at) {
        if (value[at] != '%') {
            path += value[at];
            continue;
        }
        const int high = at + 2 < value.size() ? HexDigit(value[at + 1]) : -1;
        const int low = high >= 0 ? HexDigit(value[at + 2]) : -1;
        if (low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        at += 2;
    }
    return path;
}

}  // namespace

std::string AbbreviatePath(const std::string& path, size_t maxCharacters) {
    const std::string_view text = path;
    if (CountCharacters(text) <= maxCharacters) return path;
    const size_t lastSlash = text.rfind('/');
    if (lastSlash == std::string_view::npos) return path;
    const std::string_view name = text.substr(lastSlash + 1);
    const size_t nameCharacters = CountCharacters(name);
    if (maxCharacters < nameCharacters) return std::string(name);

    // The leading folder ("/home" of "/home/user/...") stays; a file in the root has none.
    size_t cut = text.find('/', text.front() == '/' ? 1 : 0);
    if (cut == std::string_view::npos) cut = lastSlash;
    const std::string_view lead = text.substr(0, cut);
    const size_t leadCharacters = CountCharacters(lead);
    const size_t ellipsisCharacters = kEllipsis.size();
    if (maxCharacters < leadCharacters + ellipsisCharacters + 1 + nameCharacters) {
        return std::string(name);
    }
    // Ends at lastSlash at the latest, where the check above guarantees the fit.
    while (leadCharacters + ellipsisCharacters + CountCharacters(text.substr(cut)) >
           maxCharacters) {
        cut = text.find('/', cut + 1);
    }
    std::string shortened(lead);
    shortened += kEllipsis;
    shortened += text.substr(cut);
    return shortened;
}

void RecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    std::string full = FullPath(path);
    std::erase_if(m_entries,
                  [&](const std::string& entry) { return EqualIgnoringAsciiCase(entry, full); });
    m_entries.insert(m_entries.begin(), std::move(full));
    if (m_entries.size() > kRecentFileCount) m_entries.resize(kRecentFileCount);
}

std::optional<std::string> RecentFileList::Pick(size_t index) {
    if (index >= m_entries.size()) return std::nullopt;
    std::string path = std::move(m_entries[index]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    return path;
}

std::string RecentFileList::MenuLabel(size_t index) const {
    if (index >= m_entries.size()) return {};
    // Appended piece by piece: gcc 12 warns falsely of an overlapping copy in a Release build
    // for "&" + std::to_string(...).
    std::string label = "&";
    label += std::to_string(index + 1);
    label += ' ';
    for (char c : AbbreviatePath(m_entries[index], kRecentFileLabelLength)) {
        if (c == '&') label += '&';
        label += c;
    }
    return label;
}

void RecentFileList::Load(const ProfileStore& profile) {
    m_entries.clear();
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        const std::optional<std::string> value = profile.ReadString(kRecentFileSection, KeyOf(i));
        std::optional<std::string> path = value ? PathOfProfileValue(*value) : std::nullopt;
        if (path && !path->empty()) m_entries.push_back(std::move(*path));
    }
}

void RecentFileList::Save(ProfileStore& profile) const {
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        if (i < m_entries.size()) {
            profile.WriteString(kRecentFileSection, KeyOf(i), ProfileValueOf(m_entries[i]));
        } else {
            profile.RemoveKey(kRecentFileSection, KeyOf(i));
        }
    }
}

}  // namespace pelmora
