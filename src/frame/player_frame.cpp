#include "frame/player_frame.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/slider.h>
#include <wx/toolbar.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/format_text.h"
#include "frame/frame_view.h"
#include "frame/position_bar_value.h"
#include "shell/settings_location.h"
#include "ui/movie_wnd.h"
#include "video/screen_format.h"
#include "wx/app_icons.h"
#include "wx/file_drop.h"
#include "wx/wx_profile.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

// The client area the system gives the main window: toolbar, position bar and status bar.
constexpr int kPlayerClientWidth = 182;
constexpr int kPlayerClientHeight = 68;
// What the window is created with before its client area is corrected to the size above.
constexpr int kCreateWidth = 188;
constexpr int kCreateHeight = 112;
// While a step button is held, idle passes come this often, so that scanning goes on without a
// frame from the timer. Nothing else wakes the window thread on a clock: the tick wakes it when
// a frame is due, and the toolkit when the user does something.
constexpr int kScanMs = 5;

constexpr const char* kProfileSetup = "Setup";
constexpr const char* kProfileCurrentDir = "CurrentDir";

CPlayerFrame::ErrorMessageHandler& ErrorHandler() {
    static CPlayerFrame::ErrorMessageHandler handler;
    return handler;
}

std::string SettingsNotSavedText(const std::string& path, const std::string& reason) {
    return FromWx(Tr("設定を保存出来ませんでした。")) + "\n\n" + path + "\n" + reason;
}

std::string CurrentDirectory() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

}  // namespace

CPlayerFrame::CPlayerFrame(const PlayerPaths& paths)
    : m_paths(paths),
      m_view(std::make_unique<View>(*this)),
      m_player(*m_view, m_waveDevice, m_mediaTimer),
      m_scanTimer(this) {}

CPlayerFrame::~CPlayerFrame() {
    DisconnectStepButtons();
    if (wxTheApp) wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CPlayerFrame::OnActivateApp, this);
}

void CPlayerFrame::SetErrorMessageHandler(ErrorMessageHandler handler) {
    ErrorHandler() = std::move(handler);
}

bool CPlayerFrame::CreatePlayerWindow() {
    LoadSettings(m_paths.settingsFile, m_paths.olderFile, m_settings);
    m_startDir = CurrentDirectory();
    m_profile = std::make_unique<WxProfileStore>(m_paths.profileFile);
    m_selectDir = m_profile->ReadString(kProfileSetup, kProfileCurrentDir).value_or(m_startDir);

    // A title bar with the system menu and a minimise box; no maximise box, no sizing border.
    const long style = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;
    if (!Create(nullptr, wxID_ANY, kNoMovieTitle, wxPoint(m_settings.windowX, m_settings.windowY),
                wxSize(kCreateWidth, kCreateHeight), style)) {
        return false;
    }
    ApplyWindowStyleSheet();
    LearnThemeAttributes();
    // Nothing here erases the background; without this every paint of the bars, each frame
    // while playing, makes a device context for an erase event first.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    // The update rules run when a command or the engine's state may have changed them (see
    // OnIdle), not on every idle pass of every window.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    m_iconSmallOrig = AppIcon(AppIconKind::kMain, 16);
    m_iconSmallMin = AppIcon(AppIconKind::kMinimized, 16);
    SetIcons(AppIconBundle(AppIconKind::kMain));

    BuildMenuBar();
    BuildStatusBar();
    BuildToolBar();
    BuildPositionBar();

    const WorkingValues values = MakeWorkingValues(m_settings);
    m_player.m_options.m_pcm =
        PcmSettings{values.m_pcmRate, values.m_pcmBits, m_settings.systemRateConversion != 0};
    m_player.m_options.m_loop = values.m_loop;
    m_player.m_options.m_quitAtEnd = values.m_quitAtEnd;
    m_player.m_options.m_autoPlay = values.m_autoPlay;
    m_player.SetTimingCorrection(m_settings.timingCorrection);
    m_curLayout = values.m_curLayout;
    m_player.m_window.m_windowCount = values.m_windowCount;
    CreateDisplayWindows();
    SetStatusText(ToWx(FormatText("%d", m_curLayout)), 3);

    if (!m_player.Init(DisplayFormatFromEnvironment())) {
        DestroyDisplayWindows();
        return false;
    }

    m_recentFiles.Load(*m_profile);
    RebuildRecentFileMenu();
    AcceptDroppedFiles(*this,
                       [this](const std::vector<std::string>& paths) { QueueDroppedFiles(paths); });
    FitPlayerClientSize();
    BindEvents();
    return true;
}

void CPlayerFrame::CreateDisplayWindows() {
    const auto& layout = m_settings.layouts[static_cast<size_t>(m_curLayout)];
    for (int i = 0; i < m_player.m_window.m_windowCount; ++i) {
        const LayoutEntry& entry = layout[static_cast<size_t>(i)];
        DisplayWindowState& state = m_player.m_window.m_movieWnds[static_cast<size_t>(i)];
        state.m_bFrame = entry.frame;
        state.m_nX = entry.x;
        state.m_nY = entry.y;
        state.m_nZoom = entry.zoom;
        state.m_nMode = entry.mode;
        auto* window = new CMovieWnd(this, m_player, i);
        m_movieWnds[static_cast<size_t>(i)] = window;
        window->ApplyZoom();
        window->PlaceAndShow();
    }
}

void CPlayerFrame::DestroyDisplayWindows() {
    for (int i = kMaxDisplayWindows - 1; i >= 0; --i) {
        CMovieWnd*& window = m_movieWnds[static_cast<size_t>(i)];
        if (window) window->DestroyWindow();
        window = nullptr;
    }
}

CMovieWnd* CPlayerFrame::MovieWnd(int index) const {
    if (index < 0 || index >= kMaxDisplayWindows) return nullptr;
    return m_movieWnds[static_cast<size_t>(index)];
}

wxSize CPlayerFrame::PlayerClientSize() const {
    const wxSize client = GetClientSize();
    const int toolbar = m_toolBar ? m_toolBar->GetSize().y : 0;
    const int status = GetStatusBar() ? GetStatusBar()->GetSize().y : 0;
    return wxSize(client.x, client.y + toolbar + status);
}

void CPlayerFrame::FitPlayerClientSize() {
    // The bars know their heights only once the window exists on the display.
    gtk_widget_realize(GTK_WIDGET(GetHandle()));
    const wxSize parts = PlayerClientSize() - GetClientSize();
    const int sliderHeight = std::max(kPlayerClientHeight - parts.y, 1);
    SetClientSize(kPlayerClientWidth, sliderHeight);
    m_posBar->SetSize(0, 0, kPlayerClientWidth, sliderHeight);
}

void CPlayerFrame::ApplyCommandLine(const CommandLine& commandLine) {
    for (const std::string& file : commandLine.files) m_player.m_window.m_fileQueue.push_back(file);
    if (commandLine.play) m_player.m_options.m_autoPlay = 1;
    if (commandLine.close) m_player.m_options.m_quitAtEnd = 1;
    if (commandLine.QueuedFiles()) m_selectDir = m_startDir;
}

void CPlayerFrame::ShowAtStart(bool minimized) {
    if (minimized) {
        // The display windows stay: only the user's own minimising hides them.
        m_ignoreStartIconize = true;
        Iconize(true);
    }
    Show(true);
    wxWakeUpIdle();
}

void CPlayerFrame::BindEvents() {
    Bind(wxEVT_IDLE, &CPlayerFrame::OnIdle, this);
    Bind(wxEVT_TIMER, &CPlayerFrame::OnScanTimer, this, m_scanTimer.GetId());
    Bind(wxEVT_CLOSE_WINDOW, &CPlayerFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, &CPlayerFrame::OnIconize, this);
    if (wxTheApp) wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CPlayerFrame::OnActivateApp, this);
    BindCommands();
}

void CPlayerFrame::OnIdle(wxIdleEvent& event) {
    event.Skip();
    // A message box shown from inside a pass runs its own loop, which comes back here.
    if (m_inStepPlayback || m_closing) return;
    m_inStepPlayback = true;
    const bool more = m_player.StepPlayback();
    m_inStepPlayback = false;
    // Playing may have stopped, here or by a command: the pane and the bar show the exact frame.
    m_view->ShowHeldFrame();
    // The next queued path opens on the next pass; every other state waits for the tick, a
    // held step button's timer or the user.
    if (more && m_player.State() == PlayState::Idle) event.RequestMore();
    RunUpdateRulesIfChanged();
}

void CPlayerFrame::RunUpdateRulesIfChanged() {
    const UpdateRuleInputs inputs{m_player.State(), m_player.MovieOpen()};
    if (!m_commandSinceUpdate && inputs == m_updateRuleInputs) return;
    m_commandSinceUpdate = false;
    m_updateRuleInputs = inputs;
    UpdateWindowUI();
}

bool CPlayerFrame::TryBefore(wxEvent& event) {
    // Any command may change what the update rules read: the settings, the queue, the layout.
    if (event.GetEventType() == wxEVT_MENU) m_commandSinceUpdate = true;
    return wxFrame::TryBefore(event);
}

void CPlayerFrame::OnStepButtonHeld(bool held) {
    if (!held) {
        m_scanTimer.Stop();
    } else if (!m_scanTimer.IsRunning()) {
        m_scanTimer.Start(kScanMs);
    }
    // A press while playing starts scanning, a release ends it: either needs a pass now.
    wxWakeUpIdle();
}

void CPlayerFrame::OnScanTimer(wxTimerEvent&) {
    wxWakeUpIdle();
}

void CPlayerFrame::OnClose(wxCloseEvent&) {
    if (m_closing) return;
    m_closing = true;
    m_scanTimer.Stop();
    DestroyDisplayWindows();
    m_player.Shutdown();
    m_player.m_screen.ReleaseScreenFormat();
    const wxPoint position = GetPosition();
    m_settings.windowX = position.x;
    m_settings.windowY = position.y;
    SaveSettingsAndProfile();
    std::error_code ignored;  // a start folder that has gone leaves nothing to go back to
    if (!m_startDir.empty()) std::filesystem::current_path(m_startDir, ignored);
    Destroy();
}

void CPlayerFrame::SaveSettingsAndProfile() {
    // A save that fails leaves the old settings file whole for the next start, but what this
    // run changed (the layouts among it) would be lost without a word: the failure is told on
    // stderr and in a box that names the file and the reason.
    if (!m_paths.settingsFile.empty()) {
        // A folder that cannot be made fails the save, which then says why.
        (void)CreateFolder(std::filesystem::path(m_paths.settingsFile).parent_path().string());
        std::string whyNot;
        if (!SaveSettings(m_paths.settingsFile, m_settings, &whyNot)) {
            std::fprintf(stderr, "pelmora: cannot save the settings to %s: %s\n",
                         m_paths.settingsFile.c_str(), whyNot.c_str());
            ShowErrorMessage(SettingsNotSavedText(m_paths.settingsFile, whyNot));
        }
    }
    m_profile->WriteString(kProfileSetup, kProfileCurrentDir, m_selectDir);
    m_recentFiles.Save(*m_profile);
    m_profile->Flush();
}

void CPlayerFrame::OnIconize(wxIconizeEvent& event) {
    event.Skip();
    if (event.IsIconized() && m_ignoreStartIconize) {
        m_ignoreStartIconize = false;
        return;
    }
    for (int i = 0; i < m_player.m_window.m_windowCount; ++i) {
        CMovieWnd* window = m_movieWnds[static_cast<size_t>(i)];
        if (!window) continue;
        if (event.IsIconized()) {
            window->Hide();
        } else {
            window->PlaceAndShow();
        }
    }
    SetIcon(event.IsIconized() ? m_iconSmallMin : m_iconSmallOrig);
}

void CPlayerFrame::OnActivateApp(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive() && m_player.MovieOpen() && m_player.m_screen.m_nScreenBits == 8) {
        RealizeMoviePalette();
    }
}

void CPlayerFrame::RealizeMoviePalette() {
    // An X server paints true colour: the palette lives in the colour table of the bitmap
    // info, and what "realising" it means here is painting the windows with it again.
    InvalidateDisplayWindows(m_player.m_window.m_windowCount);
}

void CPlayerFrame::InvalidateDisplayWindows(int count) {
    for (int i = 0; i < count && i < kMaxDisplayWindows; ++i) {
        if (CMovieWnd* window = m_movieWnds[static_cast<size_t>(i)]) window->Refresh(false);
    }
}

void CPlayerFrame::ApplyZoom(int index) {
    if (CMovieWnd* window = MovieWnd(index)) window->ApplyZoom();
}

void CPlayerFrame::ShowErrorMessage(const std::string& utf8Text) {
    // The core's messages come whole; those built here are in the user's language already.
    const wxString text = Tr(utf8Text);
    if (ErrorHandler()) {
        ErrorHandler()(FromWx(text));
        return;
    }
    // No owner window and the default caption, as the system's own error boxes have.
    wxMessageBox(text, wxMessageBoxCaptionStr, wxOK | wxICON_ERROR, nullptr);
}

void CPlayerFrame::SetQueuePane() {
    ShowQueueLength(
        ToWx(FormatText("%2d", static_cast<int>(m_player.m_window.m_fileQueue.size()))));
}

}  // namespace pelmora
