#include "ui/movie_wnd.h"

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <utility>

#include <wx/app.h>

#include "playback/player.h"
#include "video/picture_geometry.h"
#include "wx/command_ids.h"
#include "wx/file_drop.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

// The window manager draws nothing around the window; the caption is our own, without boxes.
constexpr long kWindowStyle = wxBORDER_NONE;
constexpr int kBorder = 1;
// Space above and below the title's text in the caption strip, and left of it.
constexpr int kCaptionPadding = 3;
constexpr char kEllipsis[] = "…";
constexpr uint32_t kWhite = 0xFFFFFF;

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

// The caption's text in the theme's font, bold as titles are.
PangoLayout* CreateTitleLayout(GtkWidget* widget, const wxString& text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.utf8_str());
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

int TextWidth(PangoLayout* layout, const wxString& text) {
    pango_layout_set_text(layout, text.utf8_str(), -1);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width;
}

// The longest start of `title` that fits `width` with an ellipsis after it; the title's first
// character always stays.
wxString FitTitle(PangoLayout* layout, const wxString& title, int width) {
    if (TextWidth(layout, title) <= width) return title;
    const wxString ellipsis = ToWx(kEllipsis);
    size_t keep = title.length();
    while (keep > 1 && TextWidth(layout, title.Left(keep) + ellipsis) > width) --keep;
    return title.Left(keep) + ellipsis;
}

}  // namespace

CMovieWnd::CMovieWnd(MovieWndOwner* owner, Player& player, int index)
    : m_owner(owner), m_player(player), m_index(std::clamp(index, 0, kMaxDisplayWindows - 1)) {
    const DisplayWindowState& state = State();
    Create(nullptr, wxID_ANY, TitleOf(m_index), wxPoint(state.m_nX, state.m_nY), wxDefaultSize,
           kWindowStyle);
    // The window manager may still move the window, as it may any window: the caption's drag
    // asks it to.
    m_gdkFunc = GDK_FUNC_MOVE;
    gtk_window_set_decorated(GTK_WINDOW(GetHandle()), FALSE);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(GetHandle())) {
        gdk_window_set_functions(gdkWindow, GDK_FUNC_MOVE);
    }
    // Every pixel is painted, so nothing is erased first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    PangoLayout* layout = CreateTitleLayout(m_wxwindow, GetTitle());
    int textHeight = 0;
    pango_layout_get_pixel_size(layout, nullptr, &textHeight);
    g_object_unref(layout);
    m_captionHeight = textHeight + 2 * kCaptionPadding;

    m_picture = new wxWindow(this, wxID_ANY, wxDefaultPosition, WantedClientSize(),
                             wxBORDER_NONE | wxWANTS_CHARS);
    m_picture->SetBackgroundStyle(wxBG_STYLE_PAINT);
    ApplyClientSize();
    // The picture is a child of this window, so a drop on it reaches this window's target.
    AcceptDroppedFiles(
        *this, [this](const std::vector<std::string>& paths) { ForwardDroppedFiles(paths); });

    m_picture->Bind(wxEVT_PAINT, &CMovieWnd::OnPaint, this);
    Bind(wxEVT_IDLE, &CMovieWnd::OnIdle, this);
    Bind(wxEVT_PAINT, &CMovieWnd::OnPaintCaption, this);
    Bind(wxEVT_SIZE, &CMovieWnd::OnSize, this);
    Bind(wxEVT_MOVE, &CMovieWnd::OnMove, this);
    for (wxWindow* area : {static_cast<wxWindow*>(this), m_picture}) {
        area->Bind(wxEVT_LEFT_DOWN, &CMovieWnd::OnLeftDown, this);
        // The second press of a double click comes as a double click alone.
        area->Bind(wxEVT_LEFT_DCLICK, &CMovieWnd::OnLeftDown, this);
        area->Bind(wxEVT_RIGHT_DOWN, &CMovieWnd::OnRightDown, this);
    }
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
    return m_player.m_window.m_movieWnds[static_cast<size_t>(m_index)];
}

const DisplayWindowState& CMovieWnd::State() const {
    return m_player.m_window.m_movieWnds[static_cast<size_t>(m_index)];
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

wxRect CMovieWnd::PictureRect() const {
    if (State().m_bFrame == 0) return wxRect(wxPoint(0, 0), WantedClientSize());
    return wxRect(wxPoint(kBorder, kBorder + m_captionHeight), WantedClientSize());
}

wxSize CMovieWnd::CaptionExtent() const {
    if (State().m_bFrame == 0) return wxSize(0, 0);
    return wxSize(2 * kBorder, 2 * kBorder + m_captionHeight);
}

wxPoint CMovieWnd::GetClientAreaOrigin() const {
    return PictureRect().GetPosition();
}

void CMovieWnd::DoGetClientSize(int* width, int* height) const {
    int outerWidth = 0, outerHeight = 0;
    wxFrame::DoGetClientSize(&outerWidth, &outerHeight);
    const wxSize extent = CaptionExtent();
    if (width) *width = std::max(outerWidth - extent.x, 0);
    if (height) *height = std::max(outerHeight - extent.y, 0);
}

void CMovieWnd::DoSetClientSize(int width, int height) {
    const wxSize extent = CaptionExtent();
    wxFrame::DoSetClientSize(width + extent.x, height + extent.y);
}

void CMovieWnd::ApplyClientSize() {
    const wxSize picture = WantedClientSize();
    m_picture->SetSize(PictureRect());
    SetClientSize(picture);
    // GTK keeps a window at least as large as its contents last asked for, which a caption that
    // has just gone would keep too: the window's area asks for its new size exactly.
    const wxSize outer = picture + CaptionExtent();
    gtk_widget_set_size_request(GTK_WIDGET(GetHandle()), -1, -1);
    gtk_widget_set_size_request(m_wxwindow, outer.x, outer.y);
    gtk_window_resize(GTK_WINDOW(GetHandle()), outer.x, outer.y);
}

// The picture keeps its place and size; a frame would stretch its one child over all of it.
void CMovieWnd::OnSize(wxSizeEvent&) {
    m_picture->SetSize(PictureRect());
    wxFrame::Refresh(false);
}

void CMovieWnd::ApplyZoom() {
    ApplyClientSize();
    wxFrame::Refresh(false);
}

void CMovieWnd::SetZoom(int zoom) {
    State().m_nZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    ApplyZoom();
}

void CMovieWnd::ShowCaption(bool caption) {
    State().m_bFrame = caption ? 1 : 0;
    ApplyClientSize();
    wxFrame::Refresh(false);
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
    wxFrame::Refresh(false);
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

void CMovieWnd::OnPaintCaption(wxPaintEvent&) {
    cairo_t* cr = GTKPaintContext();
    if (cr != nullptr && State().m_bFrame != 0) PaintCaption(cr);
}

wxString CMovieWnd::ShownTitle() const {
    PangoLayout* layout = CreateTitleLayout(m_wxwindow, GetTitle());
    const int width = WantedClientSize().x - 2 * kCaptionPadding;
    const wxString shown = FitTitle(layout, GetTitle(), width);
    g_object_unref(layout);
    return shown;
}

// The strip has the colours of the theme's selected text while the window is active, as a
// title bar has, and the dialog colours otherwise; the border is the theme's shadow colour.
void CMovieWnd::PaintCaption(cairo_t* cr) {
    const wxSize size = GetSize();
    const bool active = IsActive();
    const wxColour border = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour strip =
        wxSystemSettings::GetColour(active ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_BTNFACE);
    const wxColour text =
        wxSystemSettings::GetColour(active ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_BTNTEXT);
    const auto setColour = [cr](const wxColour& colour) {
        cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0,
                             colour.Blue() / 255.0);
    };
    cairo_save(cr);
    setColour(border);
    cairo_paint(cr);
    setColour(strip);
    cairo_rectangle(cr, kBorder, kBorder, size.x - 2 * kBorder, m_captionHeight);
    cairo_fill(cr);

    PangoLayout* layout = CreateTitleLayout(m_wxwindow, GetTitle());
    pango_layout_set_text(layout, ShownTitle().utf8_str(), -1);
    setColour(text);
    cairo_move_to(cr, kBorder + kCaptionPadding, kBorder + kCaptionPadding);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

PictureUpload CMovieWnd::Upload() {
    if (m_upload) return *m_upload;
    GdkWindow* area = m_picture->GTKGetDrawingWindow();
    if (area == nullptr) return PictureUpload::Cairo;
    m_upload = FinishedPicture::UploadFor(area);
    return *m_upload;
}

void CMovieWnd::Refresh(bool eraseBackground, const wxRect* rect) {
    if (eraseBackground || rect != nullptr || Upload() == PictureUpload::Cairo) {
        wxFrame::Refresh(eraseBackground, rect);
        return;
    }
    m_picturePending = true;
}

void CMovieWnd::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (m_picturePending && !m_destroyed) PresentPendingPictures();
}

std::optional<CMovieWnd::PictureSource> CMovieWnd::Source() const {
    if (!m_player.MovieOpen()) return std::nullopt;
    const DisplayWindowState& state = State();
    const BitmapInfo* info = m_player.m_screen.m_pBitmapInfo.get();
    const Movie& movie = m_player.m_movie;
    if (info == nullptr || state.m_pBits == nullptr) return std::nullopt;

    // The bitmap info says how the slot is laid out; the slot must hold all of it, and the
    // window's pointer must still lie within the frame pool of the open movie.
    const BitmapInfoHeader& header = info->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0) return std::nullopt;
    const int64_t stride = RowStride(header.biBitCount, header.biWidth);
    const int64_t slotBytes = movie.FrameSlotBytes();
    if (stride * header.biHeight > slotBytes) return std::nullopt;
    const uint8_t* pool = movie.FrameBuffers().data();
    const int64_t poolBytes = static_cast<int64_t>(movie.FrameBuffers().size());
    if (pool == nullptr || state.m_pBits < pool || state.m_pBits - pool > poolBytes - slotBytes) {
        return std::nullopt;
    }

    // A picture wider or taller than the painter can spread shows nothing; its finished
    // picture would otherwise be allocated at the zoomed size only to be filled white.
    const int64_t destWidth = int64_t{movie.m_displayWidth} * Zoom();
    const int64_t destHeight = int64_t{movie.m_displayHeight} * Zoom();
    if (destWidth > DibPainter::kMaxDestSide || destHeight > DibPainter::kMaxDestSide) {
        return std::nullopt;
    }
    const bool unstretched = state.m_bUnstretched != 0;
    return PictureSource{DibImage{info, state.m_pBits, header.biWidth, header.biHeight,
                                  static_cast<int32_t>(stride)},
                         unstretched ? movie.m_width : movie.m_displayWidth,
                         unstretched ? movie.m_height : movie.m_displayHeight,
                         static_cast<int32_t>(destWidth), static_cast<int32_t>(destHeight)};
}

CMovieWnd::PictureKey CMovieWnd::KeyOf(const std::optional<PictureSource>& source) const {
    const wxSize area = m_picture->GetClientSize();
    PictureKey key;
    key.areaWidth = area.x;
    key.areaHeight = area.y;
    if (!source) return key;
    key.bits = source->image.bits;
    key.info = source->image.info;
    key.sourceWidth = source->sourceWidth;
    key.sourceHeight = source->sourceHeight;
    key.destWidth = source->destWidth;
    key.destHeight = source->destHeight;
    return key;
}

// The picture covers the picture area and the zoomed picture both: a window whose size has not
// caught up with its zoom yet shows white beyond the picture, and the part of the picture that
// fits. An area larger than any picture the painter spreads (a window as large as a huge movie
// asks) is covered only that far: X places nothing beyond it anyway.
void CMovieWnd::FinishPicture(const std::optional<PictureSource>& source, const PictureKey& key) {
    m_shown.reset();
    const int32_t width =
        std::max(std::min(key.areaWidth, DibPainter::kMaxDestSide), key.destWidth);
    const int32_t height =
        std::max(std::min(key.areaHeight, DibPainter::kMaxDestSide), key.destHeight);
    if (width <= 0 || height <= 0) return;
    if (!m_finished || m_finished->picture->Width() != width ||
        m_finished->picture->Height() != height) {
        m_finished.reset();
        auto finished = std::make_shared<Finished>();
        finished->picture =
            FinishedPicture::Create(m_picture->GTKGetDrawingWindow(), Upload(), width, height);
        // The server's images are not the words we write: cairo paints, as it can any screen.
        if (!finished->picture) {
            m_upload = PictureUpload::Cairo;
            return;
        }
        m_finished = std::move(finished);
    }
    FinishedPicture& picture = *m_finished->picture;
    m_finished->key = key;
    m_shown = m_finished;
    if (!source || !m_painter.Scale(source->image, source->sourceWidth, source->sourceHeight,
                                    source->destWidth, source->destHeight, picture.Pixels(),
                                    picture.Stride())) {
        picture.Fill(kWhite);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = picture.Pixels() + static_cast<size_t>(y) * picture.Stride();
        const int32_t from = y < source->destHeight ? source->destWidth : 0;
        std::fill(row + from, row + width, kWhite);
    }
}

void CMovieWnd::PresentPendingPictures() {
    std::array<CMovieWnd*, kMaxDisplayWindows> windows{};
    size_t count = 0;
    for (wxWindow* topLevel : wxTopLevelWindows) {
        auto* window = dynamic_cast<CMovieWnd*>(topLevel);
        if (window == nullptr || &window->m_player != &m_player || !window->m_picturePending ||
            window->m_destroyed) {
            continue;
        }
        window->m_picturePending = false;
        if (count < windows.size() && window->Upload() != PictureUpload::Cairo) {
            windows[count++] = window;
        }
    }
    if (count == 0) return;
    {
        const auto lock = m_player.LockPictures();
        for (size_t i = 0; i < count; ++i) {
            CMovieWnd& window = *windows[i];
            const std::optional<PictureSource> source = window.Source();
            const PictureKey key = window.KeyOf(source);
            const std::shared_ptr<Finished>* same = nullptr;
            for (size_t j = 0; j < i && same == nullptr; ++j) {
                const std::shared_ptr<Finished>& shown = windows[j]->m_shown;
                if (shown && shown->key == key && windows[j]->m_upload == window.m_upload) {
                    same = &shown;
                }
            }
            if (same != nullptr) {
                // Its own picture would only hold memory now.
                window.m_finished.reset();
                window.m_shown = *same;
            } else {
                window.FinishPicture(source, key);
            }
        }
    }

    GdkDisplay* display = gdk_window_get_display(windows[0]->m_picture->GTKGetDrawingWindow());
    FinishedPicture::BeginPuts(display);
    for (size_t i = 0; i < count; ++i) {
        CMovieWnd& window = *windows[i];
        if (window.m_shown) {
            const PictureKey& key = window.m_shown->key;
            window.m_shown->picture->PutInto(window.m_picture->GTKGetDrawingWindow(), key.areaWidth,
                                             key.areaHeight);
        } else {
            window.m_picture->Refresh(false);
        }
    }
    if (FinishedPicture::EndPuts(display)) return;
    // The server refused a put: the pictures are made again, uploaded plainly.
    FinishedPicture::GiveUpSharedMemory();
    for (size_t i = 0; i < count; ++i) {
        CMovieWnd& window = *windows[i];
        window.m_finished.reset();
        window.m_shown.reset();
        window.m_upload.reset();
        window.m_picture->Refresh(false);
    }
}

void CMovieWnd::OnPaint(wxPaintEvent&) {
    // The picture is painted with cairo alone: a wxPaintDC would first look up the window's
    // font and colours in the theme, which costs several times the painting itself.
    cairo_t* cr = m_picture->GTKPaintContext();
    if (cr == nullptr) return;
    const wxSize clientSize = m_picture->GetClientSize();
    // GTK paints the window itself now and then (it appeared, grew, was uncovered): from the
    // finished picture it shows, made again only when what it must show has changed.
    if (m_upload && *m_upload != PictureUpload::Cairo) {
        {
            const auto lock = m_player.LockPictures();
            const std::optional<PictureSource> source = Source();
            const PictureKey key = KeyOf(source);
            if (!m_shown || m_shown->key != key) FinishPicture(source, key);
        }
        if (m_shown) {
            m_shown->picture->Paint(cr);
            return;
        }
    }
    if (PaintPicture(cr, clientSize)) return;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool CMovieWnd::PaintPicture(cairo_t* cr, const wxSize& clientSize) {
    const auto lock = m_player.LockPictures();
    const std::optional<PictureSource> source = Source();
    if (!source) return false;
    if (!m_painter.Paint(cr, source->image, source->sourceWidth, source->sourceHeight,
                         source->destWidth, source->destHeight)) {
        return false;
    }
    const int32_t destWidth = source->destWidth;
    const int32_t destHeight = source->destHeight;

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

void CMovieWnd::TakeFocus(uint32_t time) {
    gtk_window_present_with_time(GTK_WINDOW(GetHandle()), time);
    gtk_widget_grab_focus(GTK_WIDGET(m_picture->GetHandle()));
}

// The whole window is caption: a press anywhere starts moving it. The window manager takes
// the pointer for the move and may not activate the window for it, so the press itself gives
// the window the focus first. The press's place on the screen comes from the event itself:
// right after the caption changed, the picture's idea of where it lies may lag behind.
void CMovieWnd::OnLeftDown(wxMouseEvent& event) {
    const auto time = static_cast<guint32>(event.GetTimestamp());
    TakeFocus(time);
    gdouble rootX = 0, rootY = 0;
    GdkEvent* press = gtk_get_current_event();
    if (press == nullptr || !gdk_event_get_root_coords(press, &rootX, &rootY)) {
        const wxPoint screen = wxGetMousePosition();
        rootX = screen.x;
        rootY = screen.y;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(GetHandle()), 1, static_cast<gint>(rootX),
                               static_cast<gint>(rootY), time);
    if (press != nullptr) gdk_event_free(press);
}

// The menu opens where the pointer is.
void CMovieWnd::OnRightDown(wxMouseEvent& event) {
    TakeFocus(static_cast<guint32>(event.GetTimestamp()));
    const std::unique_ptr<wxMenu> popup = CreatePopupMenu();
    PopupMenu(popup.get());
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
// them (arrows move the focus). The picture takes them, so that they reach the character hook.
void CMovieWnd::OnActivate(wxActivateEvent& event) {
    event.Skip();
    if (m_destroyed) return;
    if (event.GetActive()) gtk_widget_grab_focus(GTK_WIDGET(m_picture->GetHandle()));
    // The caption's colours follow the activation.
    if (State().m_bFrame != 0) wxFrame::Refresh(false);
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
