#pragma once
// The main window: menus, toolbar, position bar and status bar over one playback engine, the
// display windows of the current layout, and the settings and profile that live from the
// window's creation to its closing.

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/media_timer.h"
#include "audio/wave_device.h"
#include "frame/theme_attributes.h"
#include "playback/player.h"
#include "shell/command_line.h"
#include "shell/player_settings.h"
#include "shell/recent_files.h"
#include "ui/movie_wnd_owner.h"

class wxSlider;
class wxToolBar;
class wxMenu;
class wxUpdateUIEvent;
class wxIconizeEvent;
class wxContextMenuEvent;
class wxKeyEvent;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventButton GdkEventButton;

namespace pelmora {

class CMovieWnd;
class PositionBarValue;
class WxProfileStore;

// Where the settings file, the older settings file and the profile are.
struct PlayerPaths {
    std::string settingsFile;
    std::string olderFile;
    std::string profileFile;  // empty: the profile is kept for this run only
};

class CPlayerFrame final : public ThemeAttributesOnce<wxFrame>, public MovieWndOwner {
  public:
    explicit CPlayerFrame(const PlayerPaths& paths);
    ~CPlayerFrame() override;

    // Loads the settings and the profile and creates the window with its bars and the display
    // windows of the start layout. False when the screen format cannot be settled (the message
    // has been shown); the caller then destroys the frame.
    bool CreatePlayerWindow();
    // Queues the command line's files and applies its switches over the working values.
    void ApplyCommandLine(const CommandLine& commandLine);
    // Shows the window, minimised when the command line queued files and the settings ask for it
    // (the display windows stay on the screen then).
    void ShowAtStart(bool minimized);

    // Called by the display windows: their dropped files, and the commands of their popup menu
    // that the main window carries out. `id` is the program's command number.
    void QueueDroppedFiles(const std::vector<std::string>& paths) override;
    void ProcessCommandId(int id) override;
    // Ctrl+O, Ctrl+P, Esc and the two arrows, whichever of the program's windows has the focus.
    bool ProcessAcceleratorKey(const wxKeyEvent& event) override;
    // Carries out an accelerator's command (0: the key is none); true when the key is one.
    bool RunAccelerator(int command);

    // Window layouts. ApplyLayout replaces the display windows by those of layout `layout`;
    // the other three are what the layout dialog's buttons do.
    void ApplyLayout(int32_t layout);
    void AlignWindows(int hs, int vs, int dx, int dy);
    // SetFrameState(state) on every window in use: 0 leaves each with its caption, 1 without.
    void SetFrameStates(bool state);
    // Stores the windows in use as layout `layout` in the settings (written at close).
    void SaveLayoutAs(int32_t layout);
    // The main window's right-click menu: layouts 0 to 7, then adding and deleting a window.
    std::unique_ptr<wxMenu> CreateLayoutPopupMenu() const;
    // Opens that menu at a point of the screen (wxDefaultPosition: at the pointer) and carries
    // out what is chosen.
    void ShowLayoutPopupMenu(const wxPoint& screen);
    int WindowCount() const;

    Player& GetPlayer() { return m_player; }
    const PlayerSettings& Settings() const { return m_settings; }
    int CurrentLayout() const { return m_curLayout; }
    CMovieWnd* MovieWnd(int index) const;
    const std::string& SelectDir() const { return m_selectDir; }
    const RecentFileList& RecentFiles() const { return m_recentFiles; }

    // The area the bars and the position bar fill together (the window's own client size
    // leaves out the toolbar and the status bar).
    wxSize PlayerClientSize() const;
    bool IsToolbarButtonPressed(int command) const;
    // The image a toolbar position shows at the moment.
    int ToolbarImageAt(int position) const;
    // A step button went down (true) or up (false); its holding scans.
    void OnStepButtonHeld(bool held);

    // Errors meant for the user go through this; by default a task-modal error box.
    using ErrorMessageHandler = std::function<void(const std::string& utf8Text)>;
    static void SetErrorMessageHandler(ErrorMessageHandler handler);

  private:
    class View;
    friend class View;

    // Creation.
    void BuildMenuBar();
    void BuildToolBar();
    // The toolbar's buttons outlive the frame's own destructor: they must not call it later.
    void DisconnectStepButtons();
    void BuildStatusBar();
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id,
                                   const wxString& name) override;
    void BuildPositionBar();
    void CreateDisplayWindows();
    void ApplyWindowStyleSheet();
    void FitPlayerClientSize();
    void BindEvents();
    void BindCommands();
    void BindCommand(int command, void (CPlayerFrame::*handler)());
    void BindUpdate(int command, void (CPlayerFrame::*rule)(wxUpdateUIEvent&));
    void BindLayoutCommands();

    // What the engine asks of the window.
    void SetToolbarButton(int position, int command, int image);
    void SetPositionRange(int minimum, int maximum);
    void SetPlayMenuText(const std::string& utf8Text);
    void AddToRecentFileList(const std::string& path);
    void RebuildRecentFileMenu();
    void InvalidateDisplayWindows(int count);
    void ApplyZoom(int index);
    void ShowErrorMessage(const std::string& utf8Text);
    void RealizeMoviePalette();
    void SetQueuePane();
    // Pane 4, widened when the count does not fit.
    void ShowQueueLength(const wxString& text);

    // The idle hook, and what brings a pass while a step button is held.
    void OnIdle(wxIdleEvent& event);
    void OnScanTimer(wxTimerEvent& event);
    // Runs the update rules once a command was carried out or the engine's state changed.
    void RunUpdateRulesIfChanged();
    bool TryBefore(wxEvent& event) override;
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnActivateApp(wxActivateEvent& event);
    void OnPositionBarScroll(wxScrollEvent& event);
    static int OnPositionBarPress(GtkWidget* scale, GdkEventButton* event, void* self);

    // Commands.
    void OnPlay();
    void OnEject();
    void OnStepBack();
    void OnStepForward();
    void OnFileSelect();
    void OnFileClear();
    void OnFileConvert();  // frame_convert.cpp
    void OnFileExport();   // frame_export.cpp
    void OnRecentFile(int index);
    void OnAppExit();
    void OnSetLoop();
    void OnSetAutoPlay();
    void OnSet44100();
    void OnSet22050();
    void OnSet11025();
    void OnSet8Bit();
    void SetPcmRate(int32_t rate);
    void OnHelpContents();
    void OnLayoutPrev();
    void OnLayoutNext();
    void OnWindowAdd();
    void OnWindowDelete();
    void OnSetLayout();
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void CatchKeysWithoutFocus();
    // Makes display window `index` from `entry` and gives it its picture by its zoom.
    void CreateDisplayWindow(int index, const LayoutEntry& entry, bool withFrame);
    bool CommandEnabled(int command);

    // Dialogs (frame_dialogs.cpp).
    void BindDialogCommands();
    void OnSetSettings();
    void OnHelpFileInfo();
    void OnHelpVersion();

    // Update rules.
    void OnUpdateMovieOpen(wxUpdateUIEvent& event);
    void OnUpdateConvert(wxUpdateUIEvent& event);
    void OnUpdateExport(wxUpdateUIEvent& event);  // frame_export.cpp
    void OnUpdateStepButtons(wxUpdateUIEvent& event);
    void OnUpdateSetLoop(wxUpdateUIEvent& event);
    void OnUpdateSetAutoPlay(wxUpdateUIEvent& event);
    void OnUpdateSet44100(wxUpdateUIEvent& event);
    void OnUpdateSet22050(wxUpdateUIEvent& event);
    void OnUpdateSet11025(wxUpdateUIEvent& event);
    void OnUpdateSet8Bit(wxUpdateUIEvent& event);
    void OnUpdateRecentPlaceholder(wxUpdateUIEvent& event);
    bool PcmSettingsChangeable() const;

    // Shutdown steps.
    void DestroyDisplayWindows();
    void SaveSettingsAndProfile();

    PlayerPaths m_paths;
    PlayerSettings m_settings{};
    std::string m_startDir;
    std::string m_selectDir;
    int32_t m_curLayout = 0;
    std::unique_ptr<WxProfileStore> m_profile;
    RecentFileList m_recentFiles;

    std::unique_ptr<View> m_view;
    SdlWaveDevice m_waveDevice;
    ThreadMediaTimer m_mediaTimer;
    Player m_player;

    std::array<CMovieWnd*, kMaxDisplayWindows> m_movieWnds{};
    wxToolBar* m_toolBar = nullptr;
    wxSlider* m_posBar = nullptr;
    int m_posBarMax = 1;  // the range's end as the engine set it
    std::unique_ptr<PositionBarValue> m_posBarValue;
    wxMenu* m_fileMenu = nullptr;
    std::array<int, 14> m_toolbarImages{};
    std::array<int, 5> m_paneWidths{};
    wxIcon m_iconSmallOrig;
    wxIcon m_iconSmallMin;

    // What the update rules read besides the values only commands change.
    struct UpdateRuleInputs {
        PlayState state = PlayState::Idle;
        bool movieOpen = false;
        bool operator==(const UpdateRuleInputs&) const = default;
    };

    wxTimer m_scanTimer;
    UpdateRuleInputs m_updateRuleInputs;
    bool m_commandSinceUpdate = true;
    bool m_inStepPlayback = false;
    bool m_inPositionBarScroll = false;
    bool m_closing = false;
    bool m_ignoreStartIconize = false;
};

}  // namespace pelmora
