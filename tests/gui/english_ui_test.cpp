// The program under an English locale (ctest runs this file with LANG=en_US.UTF-8): the
// catalog of the build tree is found, and menus, dialogs, messages and the help page speak
// English, with no Japanese text left anywhere the user looks.

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/statbox.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/user_notifier.h"
#include "frame/translations.h"
#include "frame_fixture.h"
#include "gui_test_support.h"
#include "modal_dialog.h"
#include "ui/movie_wnd.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora::gui {
namespace {

// Kana (full and half width) and kanji: what no English text holds.
bool HasJapanese(const wxString& text) {
    for (const wxUniChar c : text) {
        const auto code = c.GetValue();
        // Both ranges include their ends: the first runs from hiragana through katakana to the
        // kanji, the second holds the half-width kana. 'ﾌ' (U+FF8C) falls in the second, while the
        // full-width percent sign '％' (U+FF05) falls in neither and does not count.
        if ((code >= 0x3040 && code <= 0x9FFF) || (code >= 0xFF61 && code <= 0xFF9F)) return true;
    }
    return false;
}

// Every label of a menu and its submenus, mnemonics and accelerators kept.
void CollectLabels(const wxMenu& menu, std::vector<wxString>& labels) {
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        if (item->IsSeparator()) continue;
        // A submenu's own title goes in ahead of its items. The list is only appended to, so one
        // vector can gather several menus.
        labels.push_back(item->GetItemLabel());
        if (item->GetSubMenu()) CollectLabels(*item->GetSubMenu(), labels);
    }
}

// Walks the children at each depth but leaves out the window passed in, so a dialog's title has to
// be checked apart from this list. A child without text adds an empty string, which holds no
// Japanese.
void CollectLabels(const wxWindow& window, std::vector<wxString>& labels) {
    for (const wxWindow* child : window.GetChildren()) {
        labels.push_back(child->GetLabel());
        CollectLabels(*child, labels);
    }
}

void ExpectNoJapanese(const std::vector<wxString>& labels) {
    for (const wxString& label : labels) EXPECT_FALSE(HasJapanese(label)) << label.utf8_string();
}

// Compares whole labels byte for byte, mnemonics and accelerators included: "Play" would not be
// found in a list that holds "&Play\tCtrl+P".
bool Contains(const std::vector<wxString>& labels, const char* label) {
    for (const wxString& each : labels) {
        if (each.utf8_string() == label) return true;
    }
    return false;
}

using EnglishUiTest = FrameFixture;

TEST_F(EnglishUiTest, MenusSpeakEnglishAndKeepTheirKeys) {
    // Without the catalog each comparison below would fail for the same reason, so the test stops
    // here.
    ASSERT_EQ(CurrentUiLanguage(), UiLanguage::English) << "no catalog found for LANG=en_US";
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);

    const struct {
        int command;
        const char* label;
    } items[] = {
        {ID_FILE_PLAY, "&Play\tCtrl+P"},
        {ID_FILE_MRU_FILE1, "Recent Files"},
        {ID_SET_AUTOPLAY, "Auto Play"},
        {ID_SET_SETTINGS, "&Configure..."},
        {ID_SET_LAYOUT, "Layouts..."},
        {ID_HELP_CONTENTS, "Help"},
        {ID_HELP_FILEINFO, "&File Information..."},
        {ID_HELP_VERSION, "&About Pelmora..."},
    };
    for (const auto& item : items) EXPECT_EQ(MenuLabel(frame, item.command), item.label);

    std::vector<wxString> labels;
    const wxMenuBar* bar = frame->GetMenuBar();
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        labels.push_back(bar->GetMenuLabel(i));
        CollectLabels(*bar->GetMenu(i), labels);
    }
    // The two popup menus are not part of the menu bar and have to be built for the check; the
    // test owns both and frees them at its end.
    const std::unique_ptr<wxMenu> layouts = frame->CreateLayoutPopupMenu();
    CollectLabels(*layouts, labels);
    ASSERT_NE(frame->MovieWnd(0), nullptr);
    const std::unique_ptr<wxMenu> display = frame->MovieWnd(0)->CreatePopupMenu();
    CollectLabels(*display, labels);
    ExpectNoJapanese(labels);
    // Needed beside the check above, which a list with no labels in it would pass as well.
    for (const char* label : {"Layout No.7", "Add Window", "Delete Window", "Size", "Quadruple",
                              "Display Mode", "Spinning Up and Down"}) {
        EXPECT_TRUE(Contains(labels, label)) << label;
    }
}

TEST_F(EnglishUiTest, DialogsSpeakEnglish) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    // File Information is enabled only while a movie is open.
    ASSERT_TRUE(OpenMovie(WriteSivMovie("movie.vdt")));
    const struct {
        int command;
        const char* title;
        const char* label;
    } dialogs[] = {
        {ID_SET_SETTINGS, "Settings", "Quit at the end"},
        {ID_SET_LAYOUT, "Layouts", "Show Captions"},
        {ID_HELP_FILEINFO, "File Information", "Image Size"},
        {ID_HELP_VERSION, "About Pelmora", "Pelmora Version 1.03"},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title);
        // The command stays inside the dialog's modal loop, so the checks run from the second
        // callback while the dialog is up. EndModal ends that loop and lets the command return.
        EXPECT_TRUE(WithModalDialog([&] { frame->ProcessCommandId(d.command); },
                                    [&](wxDialog& dialog) {
                                        EXPECT_EQ(dialog.GetTitle().utf8_string(), d.title);
                                        std::vector<wxString> labels;
                                        CollectLabels(dialog, labels);
                                        ExpectNoJapanese(labels);
                                        EXPECT_TRUE(Contains(labels, d.label));
                                        dialog.EndModal(wxID_CANCEL);
                                    }));
    }
}

TEST_F(EnglishUiTest, CoreMessagesAreShownInEnglish) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    frame->GetPlayer().m_view.ShowErrorMessage(kMemoryMessage);
    frame->GetPlayer().m_view.ShowErrorMessage(kCodecMessage);
    EXPECT_EQ(m_errors,
              (std::vector<std::string>{"Cannot allocate memory", "The codec cannot be used"}));
}

// The desktop's opener stands in for the browser and writes down the page it was given.
TEST_F(EnglishUiTest, HelpOpensTheEnglishPage) {
    namespace fs = std::filesystem;
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const fs::path bin = m_dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path asked = m_dir.path() / "asked";
    {
        // The scope closes the stream, so the script is completely written and no longer open for
        // writing when it is run.
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\necho \"$1\" > " << asked.string() << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    frame->ProcessCommandId(ID_HELP_CONTENTS);
    // The shell creates the file before echo fills it, so existence alone could let the test read
    // an empty line. The order matters too: file_size throws for a missing file.
    const bool opened = WaitFor([&] { return fs::exists(asked) && fs::file_size(asked) > 0; });
    // Put back before the assertion, which would otherwise leave the test early with the changed
    // PATH still set.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(opened);
    std::ifstream url(asked);
    std::string line;
    std::getline(url, line);
    EXPECT_TRUE(std::regex_match(line, std::regex("file://.*/res/help/index\\.en\\.html"))) << line;
    EXPECT_TRUE(m_errors.empty());
}

}  // namespace
}  // namespace pelmora::gui
