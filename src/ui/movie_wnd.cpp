#include "ui/movie_wnd.h"

#include <gtk/gtk.h>
#include <wx/dnd.h>
#include <wx/menu.h>

#include <algorithm>
#include <array>
#include <utility>

#include "frame/command_ids.h"
#include "frame/wx_text.h"
#include "playback/player.h"
#include "video/picture_geometry.h"

namespace pelmora {
namespace {

// No close, minimise or maximise box: the program alone decides when a window goes.
constexpr long kCaptionStyle = wxCAPTION;
constexpr long kNoCaptionStyle = wxBORDER_NONE;
constexpr int kCaptionDecorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;

constexpr std::array<int, kMaxZoom> kZoomCommands = {ID_ZOOM_1, ID_ZOOM_2, ID_ZOOM_3, ID_ZOOM_4};
constexpr std::array<const char*, kMaxZoom> kZoomTexts = {TrNoop("標準"), TrNoop("２倍"),
                                                          TrNoop("３倍"), TrNoop("４倍")};
constexpr std::array<const char*, 8> kModeTexts = {
    TrNoop("通常表示"), TrNoop("上下反転"), TrNoop("左右反転"), TrNoop("180度反転"),
    TrNoop("右回転"),   TrNoop("左回転"),   TrNoop("横回転"),   TrNoop("縦回転")};
constexpr int kModeCount = static_cast<int>(kModeTexts.size());

const char* FrameItemText(bool frameShown) {
    return frameShown ? TrNoop("ﾌﾚｰﾑ消去") : TrNoop("ﾌﾚｰﾑ表示");
}

wxString TitleOf(int index) {
    return wxString::Format("%d-pelmora", index + 1);
}

}  // namespace

class CMovieWnd::DropTarget final : public wxFileDropTarget {
  public:
    explicit DropTarget(CMovieWnd& window) : m_window(window) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        paths.reserve(names.size());
        for (const wxString& name : names) paths.push_back(PathFromWx(name));
        m_window.ForwardDroppedFiles(paths);
        return true;
    }

  private:
    CMovieWnd& m_window;
};

CMovieWnd::CMovieWnd(MovieWndOwner* owner, Player& player, int index)
    : m_owner(owner), m_player(player), m_index(std::clamp(index, 0, kMaxDisplayWindows - 1)) {
    const DisplayWindowState& state = State();
    Create(nullptr, wxID_ANY, TitleOf(m_index), wxPoint(state.m_nX, state.m_nY), wxDefaultSize,
           state.m_bFrame ? kCaptionStyle : kNoCaptionStyle);
    // Every pixel is painted, so nothing is erased first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The caption's boxes: the decoration hints already ask for a title alone, but window
    // managers such as openbox give every normal window minimise and maximise boxes whatever
    // the hints say. A window of the toolbar kind gets neither; it still takes the focus.
    gtk_window_set_type_hint(GTK_WINDOW(GetHandle()), GDK_WINDOW_TYPE_HINT_TOOLBAR);
    ApplyClientSize();
    SetDropTarget(new DropTarget(*this));
    gtk_widget_set_can_focus(m_wxwindow, TRUE);

    Bind(wxEVT_PAINT, &CMovieWnd::OnPaint, this);
    Bind(wxEVT_MOVE, &CMovieWnd::OnMove, this);
    Bind(wxEVT_LEFT_DOWN, &CMovieWnd::OnLeftDown, this);
    // The second press of a double click comes as a double click alone.
    Bind(wxEVT_LEFT_DCLICK, &CMovieWnd::OnLeftDown, this);
    Bind(wxEVT_RIGHT_DOWN, &CMovieWnd::OnRightDown, this);
    Bind(wxEVT_MENU, &CMovieWnd::OnMenuCommand, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMovieWnd::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &CMovieWnd::OnCharHook, this);
    Bind(wxEVT_ACTIVATE, &CMovieWnd::OnActivate, this);
}

CMovieWnd::~CMovieWnd() = default;

void CMovieWnd::DestroyWindow() {
    m_destroyed = true;
    Hide();
    Destroy();
}

DisplayWindowState& CMovieWnd::State() {
    return m_player.m_movieWnds[static_cast<size_t>(m_index)];
}

const DisplayWindowState& CMovieWnd::State() const {
    return m_player.m_movieWnds[static_cast<size_t>(m_index)];
}

// A zoom read from a settings file or a layout may be anything; the window never grows beyond
// four times the picture.
int CMovieWnd::Zoom() const {
    return std::clamp<int>(State().m_nZoom, kMinZoom, kMaxZoom);
}

wxSize CMovieWnd::WantedClientSize() const {
    const PictureGeometry& geometry = m_player.m_movie;
    const int zoom = Zoom();
    return wxSize(std::max(geometry.m_displayWidth, 1) * zoom,
                  std::max(geometry.m_displayHeight, 1) * zoom);
}

void CMovieWnd::ApplyClientSize() {
    const wxSize size = WantedClientSize();
    SetClientSize(size);
    // wx derives the client widget's size from the frame extents it last heard of, which lag
    // behind a caption that has just changed; the size the client area asks for is set here
    // so that it does not depend on them.
    gtk_widget_set_size_request(GTK_WIDGET(GetHandle()), -1, -1);
    gtk_widget_set_size_request(m_wxwindow, size.x, size.y);
    gtk_window_resize(GTK_WINDOW(GetHandle()), size.x, size.y);
}

void CMovieWnd::ApplyZoom() {
    ApplyClientSize();
    Refresh(false);
}

void CMovieWnd::SetZoom(int zoom) {
    State().m_nZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    ApplyZoom();
}

void CMovieWnd::ShowCaption(bool caption) {
    State().m_bFrame = caption ? 1 : 0;
    SetWindowStyleFlag(caption ? kCaptionStyle : kNoCaptionStyle);
    // What wx would have chosen for the style at creation, so that its idea of the frame's
    // extents follows the caption.
    m_gdkDecor = caption ? kCaptionDecorations : 0;
    GtkWindow* window = GTK_WINDOW(GetHandle());
    gtk_window_set_decorated(window, caption);
    // GTK asks for every decoration (close and maximise boxes too); a caption is all we want.
    if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_set_decorations(gdkWindow, static_cast<GdkWMDecoration>(m_gdkDecor));
    }
    ApplyClientSize();
}

void CMovieWnd::ToggleFrame() {
    ShowCaption(State().m_bFrame == 0);
}

void CMovieWnd::SetFrameState(bool state) {
    State().m_bFrame = state ? 1 : 0;
    ToggleFrame();
}

void CMovieWnd::MoveTo(const wxPoint& place) {
    Move(place);
    // wx skips the move when it believes the window is there already, which it does right
    // after a window manager pulled it elsewhere.
    gtk_window_move(GTK_WINDOW(GetHandle()), place.x, place.y);
}

void CMovieWnd::MoveWindow(const wxPoint& place) {
    State().m_nX = place.x;
    State().m_nY = place.y;
    MoveTo(place);
    Refresh(false);
}

void CMovieWnd::PlaceAndShow() {
    const wxPoint place(State().m_nX, State().m_nY);
    MoveTo(place);
    Show();
    MoveTo(place);
}

bool CMovieWnd::ProcessCommandId(int id) {
    for (size_t k = 0; k < kZoomCommands.size(); ++k) {
        if (id == kZoomCommands[k]) {
            SetZoom(static_cast<int>(k) + 1);
            return true;
        }
    }
    if (id == ID_TOGGLE_FRAME) {
        ToggleFrame();
        return true;
    }
    // A mode shows from the next frame that playback presents.
    if (id >= ID_MODE_NORMAL && id < ID_MODE_NORMAL + kModeCount) {
        State().m_nMode = id - ID_MODE_NORMAL;
        return true;
    }
    return false;
}

std::unique_ptr<wxMenu> CMovieWnd::CreatePopupMenu() const {
    const DisplayWindowState& state = State();
    auto popup = std::make_unique<wxMenu>();
    popup->Append(ToWxId(ID_TOGGLE_FRAME), Tr(FrameItemText(state.m_bFrame != 0)));

    auto* sizes = new wxMenu;
    for (size_t k = 0; k < kZoomCommands.size(); ++k) {
        sizes->AppendCheckItem(ToWxId(kZoomCommands[k]), Tr(kZoomTexts[k]));
    }
    if (state.m_nZoom >= kMinZoom && state.m_nZoom <= kMaxZoom) {
        sizes->FindItemByPosition(static_cast<size_t>(state.m_nZoom - 1))->Check(true);
    }
    popup->AppendSubMenu(sizes, Tr("表示ｻｲｽﾞ"));

    auto* modes = new wxMenu;
    for (int k = 0; k < kModeCount; ++k) {
        modes->AppendCheckItem(ToWxId(ID_MODE_NORMAL + k), Tr(kModeTexts[k]));
    }
    if (state.m_nMode >= 0 && state.m_nMode < kModeCount) {
        modes->FindItemByPosition(static_cast<size_t>(state.m_nMode))->Check(true);
    }
    popup->AppendSubMenu(modes, Tr("表示ﾓｰﾄﾞ"));
    return popup;
}

void CMovieWnd::OnPaint(wxPaintEvent&) {
    // The picture is painted with cairo alone: a wxPaintDC would first look up the window's
    // font and colours in the theme, which costs several times the painting itself.
    cairo_t* cr = GTKPaintContext();
    if (cr == nullptr) return;
    const wxSize clientSize = GetClientSize();
    if (PaintPicture(cr, clientSize)) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool CMovieWnd::PaintPicture(cairo_t* cr, const wxSize& clientSize) {
    if (!m_player.MovieOpen()) return false;
    const auto lock = m_player.LockPictures();
    const DisplayWindowState& state = State();
    const BitmapInfo* info = m_player.m_screen.m_pBitmapInfo.get();
    const Movie& movie = m_player.m_movie;
    if (info == nullptr || state.m_pBits == nullptr) return false;

    // The bitmap info says how the slot is laid out; the slot must hold all of it, and the
    // window's pointer must still lie within the frame pool of the open movie.
    const BitmapInfoHeader& header = info->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0) return false;
    const int64_t stride = RowStride(header.biBitCount, header.biWidth);
    const int64_t slotBytes = movie.FrameSlotBytes();
    if (stride * header.biHeight > slotBytes) return false;
    const uint8_t* pool = movie.FrameBuffers().data();
    const int64_t poolBytes = static_cast<int64_t>(movie.FrameBuffers().size());
    if (pool == nullptr || state.m_pBits < pool || state.m_pBits - pool > poolBytes - slotBytes) {
        return false;
    }

    const DibImage image{info, state.m_pBits, header.biWidth, header.biHeight,
                         static_cast<int32_t>(stride)};
    const bool unstretched = state.m_bUnstretched != 0;
    const int32_t sourceWidth = unstretched ? movie.m_width : movie.m_displayWidth;
    const int32_t sourceHeight = unstretched ? movie.m_height : movie.m_displayHeight;
    const int zoom = Zoom();
    const int32_t destWidth = movie.m_displayWidth * zoom;
    const int32_t destHeight = movie.m_displayHeight * zoom;
    if (!m_painter.Paint(cr, image, sourceWidth, sourceHeight, destWidth, destHeight)) {
        return false;
    }

    // A window whose size has not caught up with its zoom yet shows white beyond the picture.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, destWidth, 0, std::max(clientSize.x - destWidth, 0), clientSize.y);
    cairo_rectangle(cr, 0, destHeight, destWidth, std::max(clientSize.y - destHeight, 0));
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

void CMovieWnd::OnMove(wxMoveEvent& event) {
    event.Skip();
    if (m_destroyed) return;
    const wxPoint place = GetPosition();
    State().m_nX = place.x;
    State().m_nY = place.y;
}

// The whole window is caption: a press anywhere starts moving it.
void CMovieWnd::OnLeftDown(wxMouseEvent& event) {
    const wxPoint screen = ClientToScreen(event.GetPosition());
    gtk_window_begin_move_drag(GTK_WINDOW(GetHandle()), 1, screen.x, screen.y,
                               static_cast<guint32>(event.GetTimestamp()));
}

void CMovieWnd::OnRightDown(wxMouseEvent& event) {
    const std::unique_ptr<wxMenu> popup = CreatePopupMenu();
    PopupMenu(popup.get(), event.GetPosition());
}

void CMovieWnd::OnMenuCommand(wxCommandEvent& event) {
    const int id = FromWxId(event.GetId());
    if (ProcessCommandId(id)) return;
    if (m_owner) m_owner->ProcessCommandId(id);
}

void CMovieWnd::OnClose(wxCloseEvent& event) {
    // The window has no close box; it goes when the main window removes it.
    if (event.CanVeto()) {
        event.Veto();
        return;
    }
    Destroy();
}

// The window has no control to take the keys; without a focus the window itself would eat
// them (arrows move the focus). Its own area takes them, so that they reach the character hook.
void CMovieWnd::OnActivate(wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive() && !m_destroyed) gtk_widget_grab_focus(m_wxwindow);
}

// The main window's keys work here too, before anything of this window sees them.
void CMovieWnd::OnCharHook(wxKeyEvent& event) {
    if (m_owner && m_owner->ProcessAcceleratorKey(event)) return;
    event.Skip();
}

void CMovieWnd::ForwardDroppedFiles(const std::vector<std::string>& utf8Paths) {
    if (m_owner && !utf8Paths.empty()) m_owner->QueueDroppedFiles(utf8Paths);
}

}  // namespace pelmora
