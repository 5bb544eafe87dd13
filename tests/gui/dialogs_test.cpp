// The settings, file-information, comment and version dialogs as the user meets them: what they
// show, what OK, Cancel, Escape and the close box keep, and the keys that reach them.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/avi_movie_fixtures.h"
#include "fixtures/film_writer.h"
#include "frame/help_page.h"
#include "frame_fixture.h"
#include "gui_test_support.h"
#include "modal_dialog.h"
#include "movie/file_info.h"
#include "ui/comment_dlg.h"
#include "ui/file_info_dlg.h"
#include "ui/settings_dlg.h"
#include "wx/command_ids.h"

namespace pelmora::gui {
namespace {

using namespace settings_dlg;

template <typename Control>
Control* Find(wxWindow& dialog, int id) {
    auto* control = dynamic_cast<Control*>(dialog.FindWindow(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

std::string CommentText(wxWindow& dialog) {
    GtkLabel* label = comment_dlg::TextLabel(dialog);
    return label ? gtk_label_get_text(label) : "(no label)";
}

void PressKey(int key) {
    wxUIActionSimulator keyboard;
    keyboard.Char(key);
    Pump();
}

// The nine values of the dialog as its controls show them.
struct ShownSettings {
    int32_t rateIndex, bitsIndex, loop, autoPlay, quitAtEnd, startMinimized, systemRate, layout,
        timing;
    bool operator==(const ShownSettings&) const = default;
};

int32_t CheckedRadio(wxDialog& dialog, int firstId, int count) {
    int32_t checked = -1;
    for (int i = 0; i < count; ++i) {
        if (Find<wxRadioButton>(dialog, firstId + i)->GetValue()) checked = i;
    }
    return checked;
}

ShownSettings Shown(wxDialog& dialog) {
    auto checked = [&](int id) { return int32_t{Find<wxCheckBox>(dialog, id)->GetValue()}; };
    return {CheckedRadio(dialog, kRate11025, 3),
            CheckedRadio(dialog, kBits8, 2),
            checked(kLoop),
            checked(kAutoPlay),
            checked(kQuitAtEnd),
            checked(kStartMinimized),
            checked(kSystemRateConversion),
            Find<wxChoice>(dialog, kLayoutNumber)->GetSelection(),
            Find<wxSpinCtrl>(dialog, kTimingCorrection)->GetValue()};
}

void ChangeEveryControl(wxDialog& dialog, const ShownSettings& to) {
    Find<wxRadioButton>(dialog, kRate11025 + to.rateIndex)->SetValue(true);
    Find<wxRadioButton>(dialog, kBits8 + to.bitsIndex)->SetValue(true);
    Find<wxCheckBox>(dialog, kLoop)->SetValue(to.loop != 0);
    Find<wxCheckBox>(dialog, kAutoPlay)->SetValue(to.autoPlay != 0);
    Find<wxCheckBox>(dialog, kQuitAtEnd)->SetValue(to.quitAtEnd != 0);
    Find<wxCheckBox>(dialog, kStartMinimized)->SetValue(to.startMinimized != 0);
    Find<wxCheckBox>(dialog, kSystemRateConversion)->SetValue(to.systemRate != 0);
    Find<wxChoice>(dialog, kLayoutNumber)->SetSelection(to.layout);
    Find<wxSpinCtrl>(dialog, kTimingCorrection)->SetValue(to.timing);
}

// Every one of the nine differs from kStored.
constexpr ShownSettings kStored{2, 1, 1, 1, 0, 0, 0, 3, -20};
constexpr ShownSettings kChanged{0, 0, 0, 0, 1, 1, 1, 6, 42};

PlayerSettings WithValues(PlayerSettings settings, const ShownSettings& values) {
    settings.pcmRateIndex = values.rateIndex;
    settings.pcmBitsIndex = values.bitsIndex;
    settings.loop = values.loop;
    settings.autoPlay = values.autoPlay;
    settings.quitAtEnd = values.quitAtEnd;
    settings.startMinimized = values.startMinimized;
    settings.systemRateConversion = values.systemRate;
    settings.startLayout = values.layout;
    settings.timingCorrection = values.timing;
    return settings;
}

class DialogsTest : public FrameFixture {
  protected:
    // A main window over a settings file that holds kStored.
    CPlayerFrame* StartWithStoredSettings() {
        PlayerSettings settings{};
        SetDefaultSettings(settings);
        // Far enough from the screen's edges for a dialog to be centred on the window.
        settings.windowX = 500;
        settings.windowY = 400;
        EXPECT_TRUE(SaveSettings(SettingsFile(), WithValues(settings, kStored)));
        return StartFrame();
    }

    bool RunSettings(const std::function<void(wxDialog&)>& act) {
        return WithModalDialog([&] { m_frame->ProcessCommandId(ID_SET_SETTINGS); }, act);
    }
};

TEST_F(DialogsTest, SettingsShowTheStoredValuesAndOkStoresAllNineAndNothingElse) {
    CPlayerFrame* frame = StartWithStoredSettings();
    ASSERT_NE(frame, nullptr);
    Player& player = frame->GetPlayer();
    // A working value that differs from the stored one.
    frame->ProcessCommandId(ID_SET_22050);
    const PlayerSettings before = frame->Settings();
    const int32_t layoutBefore = frame->CurrentLayout();
    const int32_t loopBefore = player.m_options.m_loop,
                  autoPlayBefore = player.m_options.m_autoPlay;

    ASSERT_TRUE(RunSettings([&](wxDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle().utf8_string(), "設定");
        EXPECT_EQ(Shown(dialog), kStored);
        const wxPoint centre = dialog.GetScreenRect().GetPosition() + dialog.GetSize() / 2;
        const wxPoint frameCentre = frame->GetScreenRect().GetPosition() + frame->GetSize() / 2;
        // Within what a window manager's frame may shift.
        EXPECT_LE(std::abs(centre.x - frameCentre.x), 16);
        EXPECT_LE(std::abs(centre.y - frameCentre.y), 16);
        ChangeEveryControl(dialog, kChanged);
        // Enter is OK wherever the focus is.
        Find<wxCheckBox>(dialog, kLoop)->SetFocus();
        ASSERT_TRUE(WaitForFocusIn(dialog));
        PressKey(WXK_RETURN);
        WaitFor([&] { return !dialog.IsModal(); });
    }));

    EXPECT_EQ(frame->Settings(), WithValues(before, kChanged));
    // The working values, the Set menu's ticks and the windows stay until the next start...
    EXPECT_EQ(player.m_options.m_pcm.pcmRate, 22050);
    EXPECT_EQ(player.m_options.m_pcm.pcmBits, 16);
    EXPECT_EQ(player.m_options.m_loop, loopBefore);
    EXPECT_EQ(player.m_options.m_autoPlay, autoPlayBefore);
    EXPECT_EQ(frame->CurrentLayout(), layoutBefore);
    RefreshCommandStates(frame);
    EXPECT_TRUE(MenuChecked(frame, ID_SET_22050));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_11025));
    EXPECT_FALSE(MenuChecked(frame, ID_SET_8BIT));
    // ...except the two that act at once: the tick's correction and the next wave output's
    // rate conversion.
    EXPECT_EQ(player.TimingCorrection(), 42);
    const std::string movie = m_dir.Write(
        "32000.vdt",
        fixtures::WriteSivFamilyMovie({.soundFormat = fixtures::kSiv32000Stereo}).bytes);
    ASSERT_TRUE(OpenMovie(movie));
    EXPECT_EQ(player.m_waveOut.m_ring.m_outRate, 32000);  // not the working 22050 Hz

    // What OK stored is what the dialog shows next time, and what the next start finds.
    ASSERT_TRUE(RunSettings([&](wxDialog& dialog) {
        EXPECT_EQ(Shown(dialog), kChanged);
        ClickButton(dialog, wxID_CANCEL);
    }));
    ASSERT_TRUE(CloseFrame());
    PlayerSettings saved{};
    ASSERT_EQ(LoadSettings(SettingsFile(), "", saved), SettingsOrigin::kSettingsFile);
    EXPECT_EQ(WithValues(saved, kChanged), saved);
}

TEST_F(DialogsTest, CancelEscapeAndTheCloseBoxDiscardEveryChange) {
    const struct {
        const char* name;
        std::function<void(wxDialog&)> dismiss;
    } ways[] = {
        {"Cancel", [](wxDialog& dialog) { ClickButton(dialog, wxID_CANCEL); }},
        {"Escape",
         [](wxDialog& dialog) {
             ASSERT_TRUE(WaitForFocusIn(dialog));
             PressKey(WXK_ESCAPE);
             WaitFor([&] { return !dialog.IsModal(); });
         }},
        {"close box", [](wxDialog& dialog) { dialog.Close(); }},
    };
    CPlayerFrame* frame = StartWithStoredSettings();
    ASSERT_NE(frame, nullptr);
    const PlayerSettings before = frame->Settings();
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(RunSettings([&](wxDialog& dialog) {
            ChangeEveryControl(dialog, kChanged);
            way.dismiss(dialog);
        }));
        EXPECT_EQ(frame->Settings(), before);
        EXPECT_EQ(frame->GetPlayer().TimingCorrection(), kStored.timing);
        EXPECT_FALSE(frame->GetPlayer().m_options.m_pcm.systemRateConversion);
    }
}

// The correction is read from the edit as the user left it: a number in range is taken, anything
// else leaves the last valid position, which the arrows may have moved.
TEST_F(DialogsTest, TypedTimingCorrectionOutOfRangeOrNoNumberKeepsTheLastValidPosition) {
    const struct {
        const char* typed;
        int arrowsUp;  // presses of the up arrow before typing
        int32_t stored;
    } cases[] = {
        {"150", 0, -20},  {"150", 1, -19}, {"-100", 0, -20}, {"abc", 0, -20},
        {"12.5", 0, -20}, {"", 0, -20},    {"-99", 0, -99},  {"7", 0, 7},
    };
    CPlayerFrame* frame = StartWithStoredSettings();
    ASSERT_NE(frame, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\", arrows " +
                     std::to_string(c.arrowsUp));
        ASSERT_TRUE(RunSettings([&](wxDialog& dialog) {
            auto* spin = Find<wxSpinCtrl>(dialog, kTimingCorrection);
            spin->SetValue(kStored.timing);
            spin->SetFocus();
            ASSERT_TRUE(WaitForFocusIn(dialog));
            for (int i = 0; i < c.arrowsUp; ++i) PressKey(WXK_UP);
            wxUIActionSimulator keyboard;
            keyboard.Char('a', wxMOD_CONTROL);
            if (*c.typed) {
                keyboard.Text(c.typed);
            } else {
                keyboard.Char(WXK_DELETE);
            }
            Pump();
            PressKey(WXK_RETURN);
            WaitFor([&] { return !dialog.IsModal(); });
        }));
        EXPECT_EQ(frame->Settings().timingCorrection, c.stored);
        EXPECT_EQ(frame->GetPlayer().TimingCorrection(), c.stored);
    }
}

struct KindCase {
    const char* name;
    std::string file;
    std::string comment;  // as the comment dialog shows it
};

TEST_F(DialogsTest, FileInformationOfEveryKindComesFromTheMovieOpenAtTheTime) {
    using namespace fixtures;
    const std::string sjisComment = "\x83\x65\x83\x58\x83\x67\x97\x70\x82\xCC\x93\xAE\x89\xE6";
    fixtures::AviMovieSpec avi;
    avi.codec = "cinepak";
    avi.width = 32;
    avi.height = 16;
    const KindCase kinds[] = {
        {"SiV, Shift_JIS comment",
         m_dir.Write("a.vdt", WriteSivFamilyMovie({.frameCount = 30,
                                                   .vsyncsPerFrame = 2,
                                                   .soundFormat = kSiv22050Stereo,
                                                   .comment = sjisComment})
                                  .bytes),
         "テスト用の動画"},
        {"SjV", m_dir.Write("b.v16", WriteSivFamilyMovie({.kind = MovieKind::SjV}).bytes),
         "pelmora test movie"},
        {"VPK, ADPCM",
         m_dir.Write(
             "c.vpk",
             WriteSivFamilyMovie({.kind = MovieKind::VPK, .soundFormat = kSiv15600Adpcm}).bytes),
         "pelmora test movie"},
        {"XVD", m_dir.Write("d.xvd", WriteXvdMovie({.soundCode = 4, .channels = 2}).bytes),
         "pelmora test movie"},
        {"FILM", m_dir.Write("e.cpk", WriteFilmMovie(FilmParams{}).bytes), ""},
        {"AVI", m_dir.Write("f.avi", BuildAviMovie(WithSound(avi)).bytes), "cinepak"},
    };
    const char* labels[] = {"Image Size",  "Frames",   "Frame Rate", "Time",
                            "Sample Rate", "PCM Type", "Channel"};

    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    for (const KindCase& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A stopped movie holds the queue; ejected, the next one opens.
        frame->ProcessCommandId(ID_FILE_EJECT);
        ASSERT_TRUE(OpenMovie(kind.file));
        const FileInfoTexts info = BuildFileInfo(frame->GetPlayer().m_movie);
        const std::string values[] = {info.imageSize,  info.frames,    info.frameRate, info.time,
                                      info.sampleRate, info.soundType, info.channels};
        ASSERT_TRUE(WithModalDialog(
            [&] { frame->ProcessCommandId(ID_HELP_FILEINFO); },
            [&](wxDialog& dialog) {
                EXPECT_EQ(dialog.GetTitle().utf8_string(), "ﾌｧｲﾙ情報");
                for (int row = 0; row < 7; ++row) {
                    auto* value = Find<wxStaticText>(dialog, file_info_dlg::kImageSize + row);
                    EXPECT_EQ(value->GetLabel().utf8_string(), values[row]) << labels[row];
                    // Its label to its left on the same row, the rows top to bottom.
                    wxWindow* label = value->GetPrevSibling();
                    EXPECT_EQ(static_cast<wxStaticText*>(label)->GetLabel().utf8_string(),
                              labels[row]);
                    EXPECT_LT(label->GetPosition().x, value->GetPosition().x);
                    EXPECT_EQ(label->GetPosition().y, value->GetPosition().y);
                    if (row > 0) {
                        EXPECT_GT(value->GetPosition().y,
                                  dialog.FindWindow(file_info_dlg::kImageSize + row - 1)
                                      ->GetPosition()
                                      .y);
                    }
                }
                EXPECT_TRUE(
                    WithModalDialog([&] { ClickButton(dialog, file_info_dlg::kComment); },
                                    [&](wxDialog& comment) {
                                        EXPECT_EQ(comment.GetTitle().utf8_string(), "ｺﾒﾝﾄ");
                                        EXPECT_EQ(CommentText(comment), kind.comment);
                                        EXPECT_EQ(comment.FindWindow(comment_dlg::kText)->GetSize(),
                                                  comment.ConvertDialogToPixels(wxSize(160, 50)));
                                        ClickButton(comment, wxID_OK);
                                    }));
                ClickButton(dialog, wxID_OK);
            }));
    }
}

// Widths of the lines the comment dialog shows, in Pango units, and the number of characters
// each holds.
std::vector<std::pair<int, int>> ShownLines(GtkLabel* label) {
    std::vector<std::pair<int, int>> lines;
    PangoLayout* layout = gtk_label_get_layout(label);
    const char* text = pango_layout_get_text(layout);
    for (int i = 0; i < pango_layout_get_line_count(layout); ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        const char* start = text + line->start_index;
        lines.emplace_back(logical.width, static_cast<int>(g_utf8_strlen(start, line->length)));
    }
    return lines;
}

TEST(CommentDialogTest, ShowsTheCommentsCharactersUnchangedAndWhole) {
    std::string japanese;
    for (int i = 0; i < 85; ++i) japanese += "動";  // 255 bytes, no place to break but characters
    std::string sentence;
    while (sentence.size() < 512) sentence += "squares and noise in sixteen windows ";
    const struct {
        const char* name;
        std::string comment;
        bool longerThanTheBox;
    } cases[] = {
        {"ampersand", "squares & noise", false},
        {"a word longer than a line", std::string(120, 'x'), false},
        {"Japanese", japanese, false},
        {"512 bytes of words", sentence.substr(0, 512), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCommentDlg dialog(nullptr, c.comment);
        dialog.Show();
        ASSERT_TRUE(WaitUntilShown(&dialog));
        wxWindow* box = dialog.FindWindow(comment_dlg::kText);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetSize(), dialog.ConvertDialogToPixels(wxSize(160, 50)));
        GtkLabel* label = comment_dlg::TextLabel(dialog);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_allocated_width(GTK_WIDGET(label)) > 1; }));
        EXPECT_EQ(gtk_label_get_text(label), c.comment);
        EXPECT_FALSE(gtk_label_get_use_underline(label));

        // Every line as wide as its characters: a hyphen added at a break would widen it.
        PangoLayout* layout = gtk_label_get_layout(label);
        PangoLayout* one = pango_layout_new(pango_layout_get_context(layout));
        const std::string first(c.comment.c_str(),
                                g_utf8_next_char(c.comment.c_str()) - c.comment.c_str());
        pango_layout_set_text(one, first.c_str(), -1);
        int charWidth = 0;
        pango_layout_get_size(one, &charWidth, nullptr);
        g_object_unref(one);
        const auto lines = ShownLines(label);
        if (c.comment.find(' ') == std::string::npos) {
            EXPECT_GT(lines.size(), 1u);
            for (const auto& [width, characters] : lines) {
                EXPECT_EQ(width, characters * charWidth) << characters << " characters";
            }
        }
        int shownWidth = 0;
        for (const auto& line : lines) shownWidth = std::max(shownWidth, line.first / PANGO_SCALE);
        EXPECT_LE(shownWidth, box->GetSize().x);

        // All of it can be seen: in the box, or by scrolling it.
        GtkAdjustment* vertical =
            gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(box->GetHandle()));
        int textHeight = 0;
        pango_layout_get_pixel_size(layout, nullptr, &textHeight);
        const double page = gtk_adjustment_get_page_size(vertical);
        EXPECT_GE(gtk_adjustment_get_upper(vertical), textHeight);
        EXPECT_EQ(gtk_adjustment_get_upper(vertical) > page, textHeight > page);
        if (c.longerThanTheBox) {
            EXPECT_GT(textHeight, box->GetSize().y);
        }
    }
}

TEST_F(DialogsTest, FileInformationNeedsAnOpenMovie) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(WithModalDialog([&] { frame->ProcessCommandId(ID_HELP_FILEINFO); },
                                 [](wxDialog& dialog) { ClickButton(dialog, wxID_OK); },
                                 std::chrono::milliseconds(300)));
}

TEST_F(DialogsTest, VersionDialogShowsTheIconAndVersionAndClosesWithOkOrEscape) {
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::function<void(wxDialog&)> closers[] = {
        [](wxDialog& dialog) { ClickButton(dialog, wxID_OK); },
        [](wxDialog& dialog) {
            ASSERT_TRUE(WaitForFocusIn(dialog));
            PressKey(WXK_ESCAPE);
            WaitFor([&] { return !dialog.IsModal(); });
        },
    };
    for (const auto& close : closers) {
        ASSERT_TRUE(WithModalDialog([&] { frame->ProcessCommandId(ID_HELP_VERSION); },
                                    [&](wxDialog& dialog) {
                                        EXPECT_EQ(dialog.GetTitle().utf8_string(), "ﾊﾞｰｼﾞｮﾝ情報");
                                        bool version = false, icon = false;
                                        for (wxWindow* child : dialog.GetChildren()) {
                                            if (auto* text = dynamic_cast<wxStaticText*>(child))
                                                version |=
                                                    text->GetLabel() == "Pelmora Version 1.03";
                                            if (auto* image = dynamic_cast<wxStaticBitmap*>(child))
                                                icon |= image->GetBitmap().IsOk();
                                        }
                                        EXPECT_TRUE(version);
                                        EXPECT_TRUE(icon);
                                        close(dialog);
                                    }));
    }
}

// The desktop's opener stands in for the browser: it tells by its exit status whether any
// browser took the page. Without the opener the page cannot be shown at all.
TEST_F(DialogsTest, HelpSaysWhenNoBrowserShowsThePageAndWhereThePageIs) {
    namespace fs = std::filesystem;
    CPlayerFrame* frame = StartFrame();
    ASSERT_NE(frame, nullptr);
    const std::string page = FindHelpPage();
    ASSERT_FALSE(page.empty());
    const fs::path bin = m_dir.path() / "bin";
    fs::create_directories(bin);
    struct PathOnly {
        explicit PathOnly(const std::string& folder) {
            if (const char* path = std::getenv("PATH")) old = path;
            setenv("PATH", folder.c_str(), 1);
        }
        ~PathOnly() { setenv("PATH", old.c_str(), 1); }
        std::string old;
    } pathOnly(bin.string());

    const struct {
        int exitStatus;
        size_t messages;  // all so far
    } cases[] = {{0, 0}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitStatus);
        const fs::path asked = m_dir.path() / ("asked" + std::to_string(c.exitStatus));
        {
            std::ofstream script(bin / "xdg-open");
            script << "#!/bin/sh\necho \"$1\" > " << asked.string() << "\nexit " << c.exitStatus
                   << "\n";
        }
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        frame->ProcessCommandId(ID_HELP_CONTENTS);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(asked) && m_errors.size() == c.messages; }));
        std::ifstream url(asked);
        std::string line;
        std::getline(url, line);
        EXPECT_EQ(line, "file://" + page);
    }
    // No desktop opener at all (no xdg-utils): the same message, and no other report of it.
    struct LogLines final : wxLog {
        LogLines() : previous(wxLog::SetActiveTarget(this)) {}
        ~LogLines() override { wxLog::SetActiveTarget(previous); }
        void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
            lines.push_back(text.utf8_string());
        }
        wxLog* previous;
        std::vector<std::string> lines;
    };
    fs::remove(bin / "xdg-open");
    {
        LogLines log;
        frame->ProcessCommandId(ID_HELP_CONTENTS);
        ASSERT_TRUE(WaitFor([&] { return m_errors.size() == 2; }));
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
    for (const std::string& error : m_errors) {
        EXPECT_NE(error.find("ﾍﾙﾌﾟを開けませんでした"), std::string::npos) << error;
        EXPECT_NE(error.find(page), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace pelmora::gui
