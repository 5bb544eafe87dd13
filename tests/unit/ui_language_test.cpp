/*
 * Checks which interface language a set of environment variables selects, and in which order the
 * paths of a message catalog are tried. Each locale case is a map of variables that
 * UiLanguageFromEnvironment reads through a lookup callback, so a case need not touch the
 * process's own environment. The catalog test compares path strings and opens no file.
 */
#include "shell/ui_language.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace pelmora {
namespace {

// The language code has to match as a whole: "en@quot" is English but "eng" is not. LANGUAGE=fr:en
// passes over fr and reaches en, while fr alone ends in Japanese without falling back to
// LANG=en_US.
TEST(UiLanguageTest, FollowsTheLocaleAsGettextReadsIt) {
    using Env = std::map<std::string, std::string>;
    const struct {
        Env environment;
        UiLanguage expected;
    } cases[] = {
        {{}, UiLanguage::Japanese},
        {{{"LANG", "C"}}, UiLanguage::Japanese},
        {{{"LANG", "POSIX"}}, UiLanguage::Japanese},
        {{{"LANG", "C.UTF-8"}}, UiLanguage::Japanese},
        {{{"LANG", "ja_JP.UTF-8"}}, UiLanguage::Japanese},
        {{{"LANG", "de_DE.UTF-8"}}, UiLanguage::Japanese},
        {{{"LANG", "en_US.UTF-8"}}, UiLanguage::English},
        {{{"LANG", "en"}}, UiLanguage::English},
        {{{"LANG", "en@quot"}}, UiLanguage::English},
        {{{"LANG", "eng"}}, UiLanguage::Japanese},
        // LC_ALL goes before LC_MESSAGES, which goes before LANG; empty ones do not count.
        {{{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, UiLanguage::Japanese},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "ja_JP"}}, UiLanguage::English},
        {{{"LC_MESSAGES", "C"}, {"LANG", "en_US.UTF-8"}}, UiLanguage::Japanese},
        // LANGUAGE lists the preferences in order and goes before the locale, except the C one.
        {{{"LANGUAGE", "en_GB:en"}, {"LANG", "ja_JP.UTF-8"}}, UiLanguage::English},
        {{{"LANGUAGE", "fr:en"}, {"LANG", "fr_FR.UTF-8"}}, UiLanguage::English},
        {{{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, UiLanguage::Japanese},
        {{{"LANGUAGE", "fr"}, {"LANG", "en_US.UTF-8"}}, UiLanguage::Japanese},
        {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, UiLanguage::English},
        {{{"LANGUAGE", "en_US:en"}, {"LANG", "C"}}, UiLanguage::Japanese},
        {{{"LANGUAGE", "en_US:en"}}, UiLanguage::Japanese},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
        SCOPED_TRACE(shown);
        const Env environment = c.environment;
        const auto lookup = [&environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            // An unset variable gives nullopt and an empty one gives an empty string, so LC_ALL=""
            // and a missing LC_ALL stay different inputs.
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(UiLanguageFromEnvironment(lookup), c.expected);
    }
}

TEST(UiLanguageTest, CatalogIsLookedForBesideTheInstalledProgramFirst) {
    const auto candidates = CatalogCandidates("/opt/pelmora/bin/pelmora", "en");
    // Fatal on a mismatch, because the lines below index both entries.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], "/opt/pelmora/share/locale/en/LC_MESSAGES/pelmora.mo");
    // Then where the build compiles it, for a program run from its build tree (the English
    // window test finds it there).
    EXPECT_TRUE(candidates[1].ends_with("/locale/en/LC_MESSAGES/pelmora.mo")) << candidates[1];
}

}  // namespace
}  // namespace pelmora
