// Window layouts in the real program: applying them by their commands and the arrow keys'
// commands, adding and deleting windows, the picture a new window shows, and the layout dialog
// with its buttons acting on the windows while it stays open.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <cstring>
#include <functional>
#include <set>

#include "frame_fixture.h"
#include "gui_test_support.h"
#include "ui/layout_dlg.h"
#include "ui/movie_wnd.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora::gui {
namespace {

struct WindowView {
    int32_t x, y, zoom, mode, frame;
};

LayoutEntry Entry(const WindowView& w) {
    return LayoutEntry{w.x, w.y, w.zoom, w.mode, w.frame, {}};
}

PlayerSettings DefaultRecord() {
    PlayerSettings settings{};
    SetDefaultSettings(settings);
    return settings;
}

class LayoutsTest : public FrameFixture {
  protected:
    CPlayerFrame* StartWith(const PlayerSettings& settings) {
        EXPECT_TRUE(SaveSettings(SettingsFile(), settings));
        return StartFrame();
    }

    // The display windows in use are those given, each where the X server shows it, with its
    // caption, zoom and title; none beyond them.
    void ExpectWindows(const std::vector<WindowView>& wanted) {
        ASSERT_EQ(m_frame->WindowCount(), static_cast<int>(wanted.size()));
        for (size_t k = 0; k < wanted.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "window " << k + 1);
            CMovieWnd* window = m_frame->MovieWnd(static_cast<int>(k));
            ASSERT_NE(window, nullptr);
            const DisplayWindowState& state = window->State();
            const WindowView& w = wanted[k];
            EXPECT_EQ(FromWx(window->GetTitle()), std::to_string(k + 1) + "-pelmora");
            EXPECT_EQ(state.m_nZoom, w.zoom);
            EXPECT_EQ(state.m_nMode, w.mode);
            EXPECT_EQ(state.m_bFrame, w.frame);
            // The caption is drawn by the window, above its client area.
            EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window->GetHandle())));
            EXPECT_EQ(window->GetClientAreaOrigin().y > 0, w.frame != 0);
            const wxPoint place(w.x, w.y);
            const wxSize client(160 * w.zoom, 120 * w.zoom);
            EXPECT_TRUE(WaitFor([&] {
                return window->IsShownOnScreen() && window->GetPosition() == place &&
                       window->GetClientSize() == client;
            })) << window->GetPosition().x
                << ", " << window->GetPosition().y << " " << window->GetClientSize().x << "x"
                << window->GetClientSize().y;
            EXPECT_EQ(state.m_nX, w.x);
            EXPECT_EQ(state.m_nY, w.y);
        }
        for (size_t k = wanted.size(); k < kMaxDisplayWindows; ++k) {
            EXPECT_EQ(m_frame->MovieWnd(static_cast<int>(k)), nullptr) << k;
        }
    }
};

TEST_F(LayoutsTest, CommandsApplyAddAndDeleteWindowsWithoutTouchingTheStoredLayouts) {
    const WindowView first{0, 0, 1, 0, 1};
    const struct {
        const char* name;
        std::function<void(PlayerSettings&)> prepare;
        std::vector<int> commands;
        int32_t layout;
        std::vector<WindowView> windows;
    } cases[] = {
        {"Left from layout 0 goes to 7",
         [](PlayerSettings& s) {
             s.layoutWindowCount[7] = 2;
             s.layouts[7][1] = Entry({300, 80, 2, 6, 0});
         },
         {ID_LAYOUT_PREV},
         7,
         {first, {300, 80, 2, 6, 0}}},
        {"Right from layout 7 goes to 0",
         [](PlayerSettings& s) {
             s.startLayout = 7;
             s.layouts[0][0] = Entry({500, 400, 1, 2, 0});
         },
         {ID_LAYOUT_NEXT},
         0,
         {{500, 400, 1, 2, 0}}},
        {"three windows added",
         [](PlayerSettings&) {},
         {ID_WINDOW_ADD, ID_WINDOW_ADD, ID_WINDOW_ADD},
         0,
         {first, {20, 20, 1, 0, 1}, {40, 40, 1, 0, 1}, {60, 60, 1, 0, 1}}},
        {"an added window always has its caption",
         [](PlayerSettings& s) {
             s.layouts[0][1] = Entry({200, 300, 2, 5, 0});
         },
         {ID_WINDOW_ADD},
         0,
         {first, {200, 300, 2, 5, 1}}},
        {"a layout of no window, then one added",
         [](PlayerSettings& s) {
             s.layoutWindowCount[3] = 0;
             s.layouts[3][0] = Entry({300, 200, 2, 3, 0});
         },
         {32801, ID_WINDOW_ADD},
         3,
         {{300, 200, 2, 3, 1}}},
        {"sixteen windows, and no seventeenth",
         [](PlayerSettings& s) {
             s.layoutWindowCount[4] = 16;
             for (int k = 0; k < 16; ++k) {
                 s.layouts[4][k] = Entry({170 * (k % 4), 130 * (k / 4), 1, k % 8, k % 2});
             }
         },
         {32802, ID_WINDOW_ADD},
         4,
         {}},
        {"deleting past the last window, then adding",
         [](PlayerSettings&) {},
         {ID_WINDOW_DELETE, ID_WINDOW_DELETE, ID_WINDOW_ADD},
         0,
         {first}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings settings = DefaultRecord();
        c.prepare(settings);
        ASSERT_NE(StartWith(settings), nullptr);
        const PlayerSettings stored = m_frame->Settings();
        for (int command : c.commands) m_frame->ProcessCommandId(command);
        EXPECT_EQ(m_frame->CurrentLayout(), c.layout);
        EXPECT_EQ(StatusText(m_frame, 3), std::to_string(c.layout));
        std::vector<WindowView> wanted = c.windows;
        if (wanted.empty()) {
            for (int k = 0; k < 16; ++k) {
                const LayoutEntry& e = settings.layouts[4][k];
                wanted.push_back({e.x, e.y, e.zoom, e.mode, e.frame});
            }
        }
        ExpectWindows(wanted);
        EXPECT_TRUE(m_frame->Settings() == stored);
        ASSERT_TRUE(CloseFrame());
    }
}

TEST_F(LayoutsTest, EachLayoutCommandAppliesTheLayoutOfItsLabel) {
    ASSERT_NE(StartFrame(), nullptr);
    const struct {
        int command, layout;
    } commands[] = {{32798, 0}, {32805, 1}, {32800, 2}, {32801, 3},
                    {32802, 4}, {32803, 5}, {32804, 6}, {32806, 7}};
    for (const auto& c : commands) {
        m_frame->ProcessCommandId(c.command);
        EXPECT_EQ(m_frame->CurrentLayout(), c.layout) << c.command;
        EXPECT_EQ(StatusText(m_frame, 3), std::to_string(c.layout)) << c.command;
    }
}

// An enlarged window of a widened movie paints the unstretched slot, whether a layout or the
// add command made it.
TEST_F(LayoutsTest, AnEnlargedNewWindowShowsTheUnstretchedPicture) {
    PlayerSettings settings = DefaultRecord();
    settings.layouts[0][1] = Entry({200, 0, 3, 0, 1});
    settings.layoutWindowCount[2] = 1;
    settings.layouts[2][0] = Entry({0, 0, 3, 0, 1});
    ASSERT_NE(StartWith(settings), nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("wide.vdt")));
    const Movie& movie = m_frame->GetPlayer().m_movie;
    ASSERT_EQ(movie.m_widen, 1);

    const auto expectUnstretched = [&](int index) {
        const DisplayWindowState& state = m_frame->MovieWnd(index)->State();
        EXPECT_EQ(state.m_pBits, movie.FrameSlots()[1]);
        EXPECT_EQ(state.m_bUnstretched, 1);
        EXPECT_TRUE(
            WaitFor([&] { return m_frame->MovieWnd(index)->GetClientSize() == wxSize(480, 360); }));
    };
    m_frame->ProcessCommandId(ID_WINDOW_ADD);
    expectUnstretched(1);
    EXPECT_EQ(m_frame->MovieWnd(0)->State().m_pBits, movie.FrameSlots()[0]);
    m_frame->ProcessCommandId(32800);
    expectUnstretched(0);
}

// Windows deleted leave the stored layout alone; a layout saved is in the settings file once
// the program has closed.
TEST_F(LayoutsTest, DeletedWindowsComeBackAtTheNextStartAndSavedLayoutsAreWrittenAtClose) {
    ASSERT_NE(StartFrame(), nullptr);
    m_frame->ProcessCommandId(ID_WINDOW_ADD);
    m_frame->SaveLayoutAs(5);
    m_frame->ProcessCommandId(ID_WINDOW_DELETE);
    m_frame->ProcessCommandId(ID_WINDOW_DELETE);
    EXPECT_EQ(m_frame->WindowCount(), 0);
    ASSERT_TRUE(CloseFrame());

    PlayerSettings written{};
    ASSERT_EQ(LoadSettings(SettingsFile(), "", written), SettingsOrigin::kSettingsFile);
    EXPECT_EQ(written.layoutWindowCount[0], 1);
    EXPECT_EQ(written.layoutWindowCount[5], 2);
    EXPECT_EQ(written.layouts[5][1], Entry({20, 20, 1, 0, 1}));

    ASSERT_NE(StartFrame(), nullptr);
    ExpectWindows({{0, 0, 1, 0, 1}});
}

// Runs `body` with the layout dialog while it is open, modal, from the Set menu's command.
void WithLayoutDialog(CPlayerFrame* frame, const std::function<void(CLayoutDlg&)>& body) {
    bool ran = false;
    frame->CallAfter([&] {
        CLayoutDlg* dialog = nullptr;
        WaitFor([&] {
            for (wxWindow* window : wxTopLevelWindows) {
                if ((dialog = dynamic_cast<CLayoutDlg*>(window)) != nullptr) break;
            }
            return dialog != nullptr && dialog->IsShownOnScreen();
        });
        ran = true;
        if (dialog == nullptr) {
            ADD_FAILURE() << "no layout dialog";
            return;
        }
        body(*dialog);
        if (dialog->IsModal()) dialog->EndModal(wxID_OK);
    });
    frame->ProcessCommandId(ID_SET_LAYOUT);
    EXPECT_TRUE(ran);
}

void Press(wxDialog& dialog, int id) {
    auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

wxSpinCtrl* Spin(wxDialog& dialog, int id) {
    return dynamic_cast<wxSpinCtrl*>(dialog.FindWindow(id));
}

// The texts of the dialog's labels, group boxes and buttons.
std::multiset<std::string> TextsOf(wxWindow& window) {
    std::multiset<std::string> texts;
    for (wxWindow* child : window.GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) ||
            dynamic_cast<wxStaticBox*>(child)) {
            texts.insert(FromWx(child->GetLabel()));
        }
        texts.merge(TextsOf(*child));
    }
    return texts;
}

TEST_F(LayoutsTest, LayoutDialogStartsFromThePictureAndTheCurrentLayout) {
    ASSERT_NE(StartFrame(), nullptr);
    m_frame->ProcessCommandId(32801);
    WithLayoutDialog(m_frame, [&](CLayoutDlg& dialog) {
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_EQ(FromWx(dialog.GetTitle()), "ﾚｲｱｳﾄ");
        EXPECT_EQ(TextsOf(dialog),
                  (std::multiset<std::string>{"ｳｨﾝﾄﾞｳの整列", "横始点", "縦始点", "横間隔",
                                              "縦間隔", "整列", "枠表示", "枠消去", "ﾚｲｱｳﾄの保存",
                                              "ﾚｲｱｳﾄ No.", "保存", "OK"}));
        const struct {
            int id, minimum, maximum, start;
        } fields[] = {{kLayoutHorizontalStartId, 0, 2000, 0},
                      {kLayoutVerticalStartId, 0, 2000, 0},
                      {kLayoutHorizontalSpacingId, 1, 2000, 160},
                      {kLayoutVerticalSpacingId, 1, 2000, 120}};
        for (const auto& f : fields) {
            wxSpinCtrl* spin = Spin(dialog, f.id);
            ASSERT_NE(spin, nullptr) << f.id;
            EXPECT_EQ(spin->GetMin(), f.minimum) << f.id;
            EXPECT_EQ(spin->GetMax(), f.maximum) << f.id;
            EXPECT_EQ(spin->GetValue(), f.start) << f.id;
        }
        auto* number = dynamic_cast<wxChoice*>(dialog.FindWindow(kLayoutNumberId));
        ASSERT_NE(number, nullptr);
        ASSERT_EQ(number->GetCount(), 8u);
        for (unsigned n = 0; n < 8; ++n) EXPECT_EQ(number->GetString(n), std::to_string(n));
        EXPECT_EQ(number->GetSelection(), 3);
        // Centred on the main window.
        const wxPoint centre = dialog.GetScreenRect().GetPosition() + dialog.GetSize() / 2;
        const wxPoint frameCentre = m_frame->GetScreenRect().GetPosition() + m_frame->GetSize() / 2;
        EXPECT_NEAR(centre.x, frameCentre.x, 40);
    });
}

TEST_F(LayoutsTest, LayoutDialogSpacingsStartAtTheOpenMoviesPicture) {
    ASSERT_NE(StartFrame(), nullptr);
    fixtures::SivFamilyParams params;
    params.kind = MovieKind::SjV;
    const std::string path = m_dir.Write("sjv.vdt", fixtures::WriteSivFamilyMovie(params).bytes);
    ASSERT_TRUE(OpenMovie(path));
    const Movie& movie = m_frame->GetPlayer().m_movie;
    WithLayoutDialog(m_frame, [&](CLayoutDlg& dialog) {
        EXPECT_EQ(dialog.HorizontalSpacing(), movie.m_displayWidth);
        EXPECT_EQ(dialog.VerticalSpacing(), movie.m_displayHeight);
    });
}

TEST_F(LayoutsTest, LayoutDialogButtonsActAtOnceAndSaveWritesOnlyWhatItMust) {
    PlayerSettings settings = DefaultRecord();
    settings.startLayout = 2;
    settings.layoutWindowCount[2] = 3;
    settings.layouts[2][0] = Entry({250, 130, 1, 0, 1});
    settings.layouts[2][1] = Entry({100, 100, 2, 4, 0});
    settings.layouts[2][2] = Entry({-30, 300, 1, 7, 1});
    settings.layoutWindowCount[5] = 9;
    for (int k = 0; k < 16; ++k) {
        settings.layouts[5][k] = Entry({900 + k, 10 * k, 4, 1, 0});
        for (size_t b = 0; b < 8; ++b)
            settings.layouts[5][k].reserved[b] = static_cast<uint8_t>(k + b);
    }
    settings.reservedTail[3] = 0x5A;
    ASSERT_NE(StartWith(settings), nullptr);
    ExpectWindows({{250, 130, 1, 0, 1}, {100, 100, 2, 4, 0}, {-30, 300, 1, 7, 1}});
    const PlayerSettings before = m_frame->Settings();

    WithLayoutDialog(m_frame, [&](CLayoutDlg& dialog) {
        Spin(dialog, kLayoutHorizontalStartId)->SetValue(10);
        Press(dialog, kLayoutAlignId);
        EXPECT_TRUE(dialog.IsModal());
        ExpectWindows({{170, 120, 1, 0, 1}, {10, 0, 2, 4, 0}, {10, 240, 1, 7, 1}});

        Press(dialog, kLayoutEraseFramesId);
        ExpectWindows({{170, 120, 1, 0, 0}, {10, 0, 2, 4, 0}, {10, 240, 1, 7, 0}});
        Press(dialog, kLayoutShowFramesId);
        ExpectWindows({{170, 120, 1, 0, 1}, {10, 0, 2, 4, 1}, {10, 240, 1, 7, 1}});

        dynamic_cast<wxChoice*>(dialog.FindWindow(kLayoutNumberId))->SetSelection(5);
        Press(dialog, kLayoutSaveId);
        EXPECT_TRUE(dialog.IsShown());
    });

    PlayerSettings expected = before;
    expected.layoutWindowCount[5] = 3;
    const WindowView saved[] = {{170, 120, 1, 0, 1}, {10, 0, 2, 4, 1}, {10, 240, 1, 7, 1}};
    for (int k = 0; k < 3; ++k) {
        LayoutEntry& entry = expected.layouts[5][k];
        entry.x = saved[k].x;
        entry.y = saved[k].y;
        entry.zoom = saved[k].zoom;
        entry.mode = saved[k].mode;
        entry.frame = saved[k].frame;
    }
    EXPECT_TRUE(m_frame->Settings() == expected);
    EXPECT_EQ(m_frame->CurrentLayout(), 2);
    EXPECT_EQ(StatusText(m_frame, 3), "2");

    // Moved elsewhere, the windows come back from the saved layout.
    m_frame->ProcessCommandId(ID_LAYOUT_PREV);
    m_frame->ProcessCommandId(32803);
    EXPECT_EQ(StatusText(m_frame, 3), "5");
    ExpectWindows({std::begin(saved), std::end(saved)});
}

// What the user types into a number field counts only while it is a number inside the range;
// otherwise the field keeps, and shows again once it loses the focus, its last valid value.
// (The field takes no letters at all.)
TEST_F(LayoutsTest, LayoutDialogKeepsTheLastValidNumberForATypedTextOutOfRange) {
    ASSERT_NE(StartFrame(), nullptr);
    WithLayoutDialog(m_frame, [&](CLayoutDlg& dialog) {
        wxSpinCtrl* spin = Spin(dialog, kLayoutHorizontalSpacingId);
        spin->SetValue(300);
        const struct {
            const char* typed;
            int32_t read;
        } cases[] = {{"2500", 300}, {"0", 300}, {"-7", 300}, {"450", 450}, {"65536", 450}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            spin->SetFocus();
            ASSERT_TRUE(WaitFor([&] { return spin->HasFocus(); }));
            wxUIActionSimulator keys;
            keys.Char('a', wxMOD_CONTROL);
            keys.Text(c.typed);
            ASSERT_TRUE(WaitFor([&] { return FromWx(spin->GetTextValue()) == c.typed; }));
            EXPECT_EQ(dialog.HorizontalSpacing(), c.read);
            Spin(dialog, kLayoutVerticalSpacingId)->SetFocus();
            EXPECT_TRUE(WaitFor([&] { return spin->GetTextValue() == std::to_string(c.read); }))
                << FromWx(spin->GetTextValue());
            EXPECT_EQ(dialog.HorizontalSpacing(), c.read);
        }
    });
}

TEST_F(LayoutsTest, LayoutDialogClosesOnlyByOkEnterOrEscape) {
    ASSERT_NE(StartFrame(), nullptr);
    ASSERT_TRUE(OpenMovie(WriteSivMovie("open.vdt")));
    for (const int key : {WXK_RETURN, WXK_ESCAPE}) {
        SCOPED_TRACE(key);
        bool closedByKey = false;
        WithLayoutDialog(m_frame, [&](CLayoutDlg& dialog) {
            for (int id :
                 {kLayoutAlignId, kLayoutShowFramesId, kLayoutEraseFramesId, kLayoutSaveId}) {
                Press(dialog, id);
                EXPECT_TRUE(dialog.IsModal()) << id;
            }
            // Without a window manager nobody gives the dialog the focus.
            gtk_window_present(GTK_WINDOW(dialog.GetHandle()));
            ASSERT_TRUE(WaitFor([&] { return dialog.IsActive(); }));
            wxUIActionSimulator().Char(key);
            closedByKey = WaitFor([&] { return !dialog.IsModal(); });
        });
        EXPECT_TRUE(closedByKey);
        // The dialog's Escape is not the main window's Eject.
        EXPECT_EQ(m_frame->GetPlayer().State(), PlayState::Stopped);
    }
}

}  // namespace
}  // namespace pelmora::gui
