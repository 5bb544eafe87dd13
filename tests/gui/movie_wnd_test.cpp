// Display windows on a real X server (Xvfb, with or without a window manager): client sizes,
// captions, placement, the pixels they paint, their popup menu, drops and dragging.

#include "ui/movie_wnd.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "gui_test_support.h"
#include "playback/headless_player.h"
#include "video/present_frame.h"
#include "wx/command_ids.h"
#include "wx/file_drop.h"
#include "wx/wx_text.h"

// Last: Xlib defines macros such as None that clash with the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using gui::Pump;
using gui::WaitFor;

GdkWindow* TopLevelGdkWindow(CMovieWnd& window) {
    return gtk_widget_get_window(GTK_WIDGET(window.GetHandle()));
}

// The size of the window's client area (the picture) as the X server has it: the size of the
// picture's own drawing area, provided it lies where the window says its client area begins
// and the top-level window holds all of it; an empty size while it does not.
wxSize ServerClientSize(CMovieWnd& window) {
    GdkWindow* gdkWindow = TopLevelGdkWindow(window);
    GdkWindow* picture = window.Picture()->GTKGetDrawingWindow();
    if (gdkWindow == nullptr || picture == nullptr) return wxSize();
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow), &root, &x, &y, &width,
                 &height, &border, &depth);
    int left = 0, top = 0;
    gdk_window_get_origin(picture, &left, &top);
    int outerLeft = 0, outerTop = 0;
    gdk_window_get_origin(gdkWindow, &outerLeft, &outerTop);
    const wxSize size(gdk_window_get_width(picture), gdk_window_get_height(picture));
    const wxPoint offset(left - outerLeft, top - outerTop);
    if (offset != window.GetClientAreaOrigin() || offset.x + size.x > static_cast<int>(width) ||
        offset.y + size.y > static_cast<int>(height)) {
        return wxSize();
    }
    return size;
}

// The size of the whole window, caption and border included, as the X server has it.
wxSize ServerWindowSize(CMovieWnd& window) {
    GdkWindow* gdkWindow = TopLevelGdkWindow(window);
    if (gdkWindow == nullptr) return wxSize();
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow), &root, &x, &y, &width,
                 &height, &border, &depth);
    return wxSize(static_cast<int>(width), static_cast<int>(height));
}

// Where the X server has the window's area at this moment; a window manager that moves a
// window may tell the window so only once the move is over.
wxPoint ServerClientPosition(CMovieWnd& window) {
    GdkWindow* gdkWindow = TopLevelGdkWindow(window);
    if (gdkWindow == nullptr) return wxPoint();
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, GDK_WINDOW_XID(gdkWindow), DefaultRootWindow(display), 0, 0, &x,
                          &y, &child);
    return wxPoint(x, y);
}

// The height of the title a window manager puts above the window (_NET_FRAME_EXTENTS); -1
// without a window manager.
int FrameTitleHeight(CMovieWnd& window) {
    GdkWindow* gdkWindow = TopLevelGdkWindow(window);
    if (gdkWindow == nullptr) return -1;
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(
        display, GDK_WINDOW_XID(gdkWindow), XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4,
        False, XA_CARDINAL, &type, &format, &count, &after, &data);
    int top = -1;
    if (status == Success && data != nullptr && count == 4) {
        top = static_cast<int>(reinterpret_cast<const long*>(data)[2]);
    }
    if (data != nullptr) XFree(data);
    return top;
}

bool HasWindowManager() {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display),
                       XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data != nullptr) XFree(data);
    return count == 1;
}

// Whether the X server shows the window (it and its ancestors are mapped).
bool IsOnScreen(CMovieWnd& window) {
    GdkWindow* gdkWindow = TopLevelGdkWindow(window);
    if (gdkWindow == nullptr) return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdkWindow), GDK_WINDOW_XID(gdkWindow),
                                &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The client area's pixels as 0xRRGGBB, row by row from the top; empty when they cannot be read.
std::vector<uint32_t> ReadClientPixels(CMovieWnd& window, const wxSize& size) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_window(window.Picture()->GTKGetDrawingWindow(), 0, 0, size.x, size.y);
    if (pixbuf == nullptr) return {};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_get_pixels(pixbuf);
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(size.x) * static_cast<size_t>(size.y));
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            const guchar* p = data + y * stride + x * channels;
            pixels.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
        }
    }
    g_object_unref(pixbuf);
    return pixels;
}

// The colour a slot pixel must show, from its bytes alone: 32-bit xRGB, 16-bit 5-6-5 or an
// entry of the 8-bit palette.
uint32_t SlotColour(const uint8_t* pixel, int screenBits, const BitmapInfo& info) {
    if (screenBits == 32) return (uint32_t{pixel[2]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[0];
    if (screenBits == 8) {
        const RgbQuad& colour = info.bmiColors[pixel[0]];
        return (uint32_t{colour.rgbRed} << 16) | (uint32_t{colour.rgbGreen} << 8) | colour.rgbBlue;
    }
    const uint32_t p = pixel[0] | (uint32_t{pixel[1]} << 8);
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// What a window must show: the slot it points at, its source size (unstretched or not)
// spread over the client area by the floor rule, bottom-up rows.
std::vector<uint32_t> ExpectedPicture(const Player& player, const DisplayWindowState& state) {
    const Movie& movie = player.m_movie;
    const int screenBits = player.m_screen.m_nScreenBits;
    const int32_t sourceWidth = state.m_bUnstretched ? movie.m_width : movie.m_displayWidth;
    const int32_t sourceHeight = state.m_bUnstretched ? movie.m_height : movie.m_displayHeight;
    const int32_t width = movie.m_displayWidth * state.m_nZoom;
    const int32_t height = movie.m_displayHeight * state.m_nZoom;
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = sourceHeight - 1 - y * sourceHeight / height;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t column = x * sourceWidth / width;
            pixels.push_back(
                SlotColour(state.m_pBits + row * movie.m_stride + column * (screenBits / 8),
                           screenBits, *player.m_screen.m_pBitmapInfo));
        }
    }
    return pixels;
}

std::string DescribeDifference(const std::vector<uint32_t>& painted,
                               const std::vector<uint32_t>& expected, int width) {
    if (painted.size() != expected.size()) return "the client area could not be read";
    std::ostringstream text;
    int mismatches = 0;
    for (size_t i = 0; i < painted.size(); ++i) {
        if (painted[i] == expected[i]) continue;
        if (++mismatches <= 5) {
            text << "(" << i % width << ", " << i / width << "): " << std::hex << painted[i]
                 << " instead of " << expected[i] << std::dec << "\n";
        }
    }
    text << mismatches << " pixels differ";
    return text.str();
}

// What the windows hand to their owner.
struct Forwarded final : MovieWndOwner {
    void QueueDroppedFiles(const std::vector<std::string>& paths) override {
        drops.push_back(paths);
    }
    void ProcessCommandId(int id) override { commands.push_back(id); }
    bool ProcessAcceleratorKey(const wxKeyEvent&) override { return false; }

    std::vector<std::vector<std::string>> drops;
    std::vector<int> commands;
};

class MovieWndTest : public testing::Test {
  protected:
    void TearDown() override {
        for (CMovieWnd* window : m_windows) window->Destroy();
        Pump();
    }

    Player& player() { return m_headless.m_player; }
    DisplayWindowState& state(int index = 0) { return player().m_window.m_movieWnds[index]; }

    CMovieWnd* MakeWindow(int index = 0) {
        auto* window = new CMovieWnd(&m_forwarded, player(), index);
        m_windows.push_back(window);
        return window;
    }

    // Shows the window and waits until the X server has it at its wanted size.
    CMovieWnd* ShowWindow(int index = 0) {
        CMovieWnd* window = MakeWindow(index);
        window->PlaceAndShow();
        EXPECT_TRUE(WaitFor([&] {
            return IsOnScreen(*window) && ServerClientSize(*window) == window->WantedClientSize();
        })) << "the window never appeared at its size";
        return window;
    }

    // A widened SiV movie (128 x 120 shown as 160 x 120) of random pixels.
    void OpenWidenedMovie(int screenBits) {
        std::mt19937 random(static_cast<uint32_t>(screenBits));
        fixtures::Picture picture(128 * 120 * 2);
        for (uint8_t& byte : picture) byte = static_cast<uint8_t>(random());
        fixtures::SivFamilyParams params;
        params.frameCount = 1;
        params.pictures = {picture};
        const std::string path =
            m_dir.Write("movie.vdt", fixtures::WriteSivFamilyMovie(params).bytes);
        ASSERT_TRUE(m_headless.Open(path, DisplayFormatForBits(screenBits)));
        ASSERT_EQ(player().m_movie.m_widen, 1);
    }

    // Waits until the window shows what its state says it must.
    void ExpectShowsItsSlot(CMovieWnd& window) {
        // Other windows on the display would hide what the window painted.
        window.Raise();
        const wxSize size = window.WantedClientSize();
        const std::vector<uint32_t> expected = ExpectedPicture(player(), state(window.Index()));
        std::vector<uint32_t> painted;
        const bool shown = WaitFor([&] {
            painted = ReadClientPixels(window, size);
            return painted == expected;
        });
        EXPECT_TRUE(shown) << DescribeDifference(painted, expected, size.x);
    }

    void ExpectWhite(CMovieWnd& window) {
        window.Raise();
        const wxSize size = window.WantedClientSize();
        const std::vector<uint32_t> white(static_cast<size_t>(size.x) * size.y, 0xFFFFFF);
        std::vector<uint32_t> painted;
        const bool shown = WaitFor([&] {
            painted = ReadClientPixels(window, size);
            return painted == white;
        });
        EXPECT_TRUE(shown) << DescribeDifference(painted, white, size.x);
    }

    fixtures::TempDir m_dir;
    HeadlessPlayer m_headless;
    Forwarded m_forwarded;
    std::vector<CMovieWnd*> m_windows;
};

TEST_F(MovieWndTest, IsTitledWithItsNumberAndStartsHidden) {
    CMovieWnd* window = MakeWindow(6);
    EXPECT_EQ(window->GetTitle(), "7-pelmora");
    EXPECT_FALSE(window->IsShown());
}

// The narrowest window, 160 pixels, shows its whole title; a caption narrower than its title
// keeps the number and cuts the end.
TEST_F(MovieWndTest, CaptionShowsTheTitleWholeOrCutAtItsEnd) {
    for (const int index : {0, 15}) {
        CMovieWnd* window = MakeWindow(index);
        EXPECT_EQ(window->ShownTitle(), window->GetTitle());
    }
    player().m_movie.m_displayWidth = 48;
    CMovieWnd* narrow = MakeWindow(15);
    const std::string shown = FromWx(narrow->ShownTitle());
    EXPECT_EQ(shown.rfind("16", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "…") << shown;
    EXPECT_LT(shown.size(), FromWx(narrow->GetTitle()).size() + 3) << shown;
}

TEST_F(MovieWndTest, ClientAreaIsTheDisplaySizeTimesTheZoomWithAndWithoutCaption) {
    for (const bool caption : {true, false}) {
        for (int zoom = 1; zoom <= 4; ++zoom) {
            SCOPED_TRACE(testing::Message() << "caption " << caption << ", zoom " << zoom);
            state().m_bFrame = caption;
            state().m_nZoom = zoom;
            CMovieWnd* window = ShowWindow();
            const wxSize picture(160 * zoom, 120 * zoom);
            EXPECT_EQ(ServerClientSize(*window), picture);
            EXPECT_EQ(window->GetClientSize(), picture);
            // The caption is the window's own: a strip of its title's height and a border of
            // one pixel around it all.
            const wxSize frame = caption ? wxSize(2, 2 + window->CaptionHeight()) : wxSize(0, 0);
            EXPECT_EQ(ServerWindowSize(*window), picture + frame);
            EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window->GetHandle())));
            window->Destroy();
            m_windows.clear();
            Pump();
        }
    }
}

TEST_F(MovieWndTest, ApplyZoomFollowsThePictureSizeAndZoomStaysWithinOneToFour) {
    state().m_nZoom = 2;
    CMovieWnd* window = ShowWindow();
    player().m_movie.m_displayWidth = 192;
    player().m_movie.m_displayHeight = 128;
    window->ApplyZoom();
    EXPECT_TRUE(WaitFor([&] { return ServerClientSize(*window) == wxSize(384, 256); }));

    const struct { int zoom, stored; } cases[] = {{3, 3}, {9, 4}, {0, 1}, {-2, 1}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        window->SetZoom(c.zoom);
        EXPECT_EQ(state().m_nZoom, c.stored);
        const wxSize wanted(192 * c.stored, 128 * c.stored);
        EXPECT_TRUE(WaitFor([&] { return ServerClientSize(*window) == wanted; }));
    }
    // A zoom put into the state from elsewhere (a layout) cannot make the window huge.
    state().m_nZoom = 1000;
    EXPECT_EQ(window->WantedClientSize(), wxSize(768, 512));
}

TEST_F(MovieWndTest, CaptionSwitchesOnAShownWindowKeepingItsClientArea) {
    state().m_nZoom = 2;
    CMovieWnd* window = ShowWindow();
    const bool withWindowManager = HasWindowManager();
    const struct {
        const char* name;
        std::function<void(CMovieWnd&)> act;
        bool caption;
    } steps[] = {
        {"ShowCaption(false)", [](CMovieWnd& w) { w.ShowCaption(false); }, false},
        {"ToggleFrame", [](CMovieWnd& w) { w.ToggleFrame(); }, true},
        {"ToggleFrame", [](CMovieWnd& w) { w.ToggleFrame(); }, false},
        // The layout dialog's buttons: 0 leaves the caption shown, 1 hidden, whatever before.
        {"SetFrameState(0)", [](CMovieWnd& w) { w.SetFrameState(false); }, true},
        {"SetFrameState(0) again", [](CMovieWnd& w) { w.SetFrameState(false); }, true},
        {"SetFrameState(1)", [](CMovieWnd& w) { w.SetFrameState(true); }, false},
        {"SetFrameState(1) again", [](CMovieWnd& w) { w.SetFrameState(true); }, false},
        {"ShowCaption(true)", [](CMovieWnd& w) { w.ShowCaption(true); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*window);
        EXPECT_EQ(state().m_bFrame, step.caption ? 1 : 0);
        EXPECT_TRUE(window->IsShown());
        EXPECT_TRUE(WaitFor([&] { return ServerClientSize(*window) == wxSize(320, 240); }))
            << ServerClientSize(*window).x << " x " << ServerClientSize(*window).y;
        const wxSize frame = step.caption ? wxSize(2, 2 + window->CaptionHeight()) : wxSize(0, 0);
        EXPECT_TRUE(WaitFor([&] { return ServerWindowSize(*window) == wxSize(320, 240) + frame; }));
        // A window manager draws nothing: the caption is the window's own.
        EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window->GetHandle())));
        if (withWindowManager) {
            EXPECT_TRUE(WaitFor([&] { return FrameTitleHeight(*window) == 0; }))
                << FrameTitleHeight(*window);
        }
    }
}

TEST_F(MovieWndTest, ShowsAtItsPlaceAndRecordsWhereItIsMoved) {
    // Partly off the screen too: a window manager pulls such a window back when it appears.
    const wxPoint places[] = {{37, 53}, {-30, 20}, {1200, 990}};
    for (const wxPoint& place : places) {
        SCOPED_TRACE(testing::Message() << place.x << ", " << place.y);
        state().m_nX = place.x;
        state().m_nY = place.y;
        CMovieWnd* window = ShowWindow();
        EXPECT_TRUE(WaitFor([&] { return window->GetPosition() == place; }))
            << window->GetPosition().x << ", " << window->GetPosition().y;
        EXPECT_EQ(wxPoint(state().m_nX, state().m_nY), place);

        window->Move(150, 90);
        EXPECT_TRUE(WaitFor([&] { return state().m_nX == 150 && state().m_nY == 90; }))
            << state().m_nX << ", " << state().m_nY;
        window->Destroy();
        m_windows.clear();
        Pump();
    }
}

TEST_F(MovieWndTest, IsDraggedByAnyPointOfItsPictureAndItsCaption) {
    const struct {
        const char* name;
        wxPoint grip;  // from the window's top-left corner
    } grips[] = {{"picture", {120, 110}}, {"caption", {80, 5}}};
    for (const auto& grip : grips) {
        SCOPED_TRACE(grip.name);
        state().m_nX = 100;
        state().m_nY = 100;
        CMovieWnd* window = ShowWindow();
        // A window manager may still be placing the window; wait until wx and the server agree
        // on where it is.
        ASSERT_TRUE(WaitFor([&] {
            return window->GetPosition() == wxPoint(100, 100) &&
                   ServerClientPosition(*window) == window->GetPosition();
        }));
        const wxPoint start = ServerClientPosition(*window) + grip.grip;

        // A window manager takes the pointer over some time after the press, and may ignore a
        // press that comes too early; motion before it has the pointer is lost. So the pointer
        // goes back and forth near the target until the window follows, pressing again if it
        // does not (a press that follows the last one closely comes as a double click, which
        // drags too).
        wxUIActionSimulator mouse;
        const wxPoint target = start + wxPoint(40, 30);
        const wxPoint before = ServerClientPosition(*window);
        const auto moved = [&] { return ServerClientPosition(*window) != before; };
        for (int press = 0; press < 3 && !moved(); ++press) {
            mouse.MouseMove(start);
            ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == start; }));
            mouse.MouseDown();
            Pump();
            for (int attempt = 0; attempt < 8 && !moved(); ++attempt) {
                mouse.MouseMove(target - wxPoint(1, 1));
                Pump();
                mouse.MouseMove(target);
                WaitFor(moved, 250ms);
            }
            if (moved()) {
                mouse.MouseMove(target - wxPoint(1, 1));
                Pump();
                mouse.MouseMove(target);
                Pump();
            }
            mouse.MouseUp();
            ASSERT_TRUE(WaitFor([] { return !wxGetMouseState().LeftIsDown(); }));
        }
        EXPECT_TRUE(WaitFor([&] { return state().m_nX == 140 && state().m_nY == 130; }))
            << state().m_nX << ", " << state().m_nY;
        window->Destroy();
        m_windows.clear();
        Pump();
    }
}

TEST_F(MovieWndTest, PaintsWhiteWhileNoMovieIsOpen) {
    state().m_nZoom = 2;
    ExpectWhite(*ShowWindow());
}

// Sets PELMORA_PICTURE_UPLOAD for the windows made while it lives.
class UploadAsked {
  public:
    explicit UploadAsked(const char* way) {
        if (way != nullptr) setenv("PELMORA_PICTURE_UPLOAD", way, 1);
    }
    ~UploadAsked() { unsetenv("PELMORA_PICTURE_UPLOAD"); }
    UploadAsked(const UploadAsked&) = delete;
    UploadAsked& operator=(const UploadAsked&) = delete;
};

struct UploadCase {
    const char* asked;  // PELMORA_PICTURE_UPLOAD, or null
    PictureUpload upload;
};
constexpr UploadCase kUploads[] = {
    {nullptr, PictureUpload::SharedMemory},
    {"plain", PictureUpload::Plain},
    {"cairo", PictureUpload::Cairo},
};
const char* NameOf(PictureUpload upload) {
    switch (upload) {
        case PictureUpload::SharedMemory:
            return "shared memory";
        case PictureUpload::Plain:
            return "plain";
        case PictureUpload::Cairo:
            return "cairo";
    }
    return "?";
}

class MovieWndPaintTest : public MovieWndTest, public testing::WithParamInterface<int> {};

// At zoom 1 the window shows slot 0 (the program's own widening); at zoom 2 to 4 slot 1, the
// unstretched picture, widened by painting. Each way to the X server shows the same pixels:
// the finished picture put from shared memory (Xvfb has MIT-SHM), the one uploaded plainly,
// and cairo's painting.
TEST_P(MovieWndPaintTest, ShowsItsFrameSlotAtEveryZoomWhicheverWayItReachesTheServer) {
    OpenWidenedMovie(GetParam());
    for (const UploadCase& way : kUploads) {
        const UploadAsked asked(way.asked);
        for (int zoom = 1; zoom <= 4; ++zoom) {
            SCOPED_TRACE(testing::Message() << NameOf(way.upload) << ", zoom " << zoom);
            state().m_nZoom = zoom;
            PointWindowAtPicture(state(), player().m_movie, player().m_movie.FrameSlots());
            EXPECT_EQ(state().m_bUnstretched, zoom > 1 ? 1 : 0);
            CMovieWnd* window = ShowWindow();
            EXPECT_STREQ(NameOf(window->Upload()), NameOf(way.upload));
            ExpectShowsItsSlot(*window);
            // A new picture in the slot, presented as the engine presents a frame.
            uint8_t* slot = state().m_pBits;
            for (int64_t k = 0; k < player().m_movie.FrameSlotBytes(); ++k) slot[k] ^= 0x5A;
            window->Refresh(false);
            ExpectShowsItsSlot(*window);
            EXPECT_EQ(window->ShownPicture() != nullptr, way.upload != PictureUpload::Cairo);
            window->Destroy();
            m_windows.clear();
            Pump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ScreenBits, MovieWndPaintTest, testing::Values(32, 16, 8));

// Windows that show the same slot at the same zoom show one finished picture; each window still
// shows its own mode and zoom, frame after frame.
TEST_F(MovieWndTest, WindowsShowingTheSamePictureShareOneFinishedPicture) {
    OpenWidenedMovie(32);
    const struct {
        DisplayMode mode;
        int zoom;
    } windows[] = {
        {DisplayMode::RotateLeft, 2},
        {DisplayMode::FlipVertical, 2},
        {DisplayMode::RotateLeft, 2},
        {DisplayMode::RotateLeft, 3},
    };
    const int count = static_cast<int>(std::size(windows));
    std::vector<CMovieWnd*> shown;
    for (int i = 0; i < count; ++i) {
        state(i).m_nMode = static_cast<int32_t>(windows[i].mode);
        state(i).m_nZoom = windows[i].zoom;
        state(i).m_bFrame = 0;
        state(i).m_nX = i % 2 * 500;
        state(i).m_nY = i / 2 * 400;
        shown.push_back(ShowWindow(i));
    }
    Movie& movie = player().m_movie;
    TransformSteps steps;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        PresentFrame(player().m_window.m_movieWnds, count, movie,
                     player().m_screen.m_pBitmapInfo->bmiHeader.biBitCount, movie.FrameSlots(),
                     steps);
        for (CMovieWnd* window : shown) window->Refresh(false);
        Pump();
        EXPECT_EQ(shown[0]->ShownPicture(), shown[2]->ShownPicture());
        EXPECT_NE(shown[0]->ShownPicture(), shown[1]->ShownPicture());
        EXPECT_NE(shown[0]->ShownPicture(), shown[3]->ShownPicture());
        for (CMovieWnd* window : shown) ExpectShowsItsSlot(*window);
    }
}

TEST_F(MovieWndTest, PaintsWhiteWhenItsSlotIsNotInTheOpenMoviesPool) {
    OpenWidenedMovie(32);
    std::vector<uint8_t> stale(static_cast<size_t>(player().m_movie.FrameSlotBytes()), 0);
    const struct {
        const char* name;
        uint8_t* bits;
    } cases[] = {
        {"outside", stale.data()},
        {"past the last slot", player().m_movie.FrameSlots()[11] + 4},
        {"none", nullptr},
    };
    CMovieWnd* window = ShowWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state().m_pBits = c.bits;
        window->Refresh(false);
        ExpectWhite(*window);
    }
}

// A movie far wider than the painter can spread shows white, from a picture no larger than the
// painter's largest, however large the window asks to be.
TEST_F(MovieWndTest, APictureTooWideToSpreadIsNotFinishedAtItsZoomedSize) {
    fixtures::SivFamilyParams params;
    params.kind = MovieKind::SjV;
    params.width = 40000;
    params.height = 1;
    params.frameCount = 1;
    params.pictures = {fixtures::Picture(40000 * 2, 0x11)};
    const std::string path = m_dir.Write("wide.v16", fixtures::WriteSivFamilyMovie(params).bytes);
    ASSERT_TRUE(m_headless.Open(path, DisplayFormatForBits(32)));
    state().m_nZoom = 4;
    PointWindowAtPicture(state(), player().m_movie, player().m_movie.FrameSlots());
    CMovieWnd* window = MakeWindow();
    window->PlaceAndShow();
    ASSERT_TRUE(WaitFor([&] { return IsOnScreen(*window); }));
    window->Refresh(false);
    Pump();
    ASSERT_NE(window->ShownPicture(), nullptr);
    EXPECT_LE(window->ShownPicture()->Width(), DibPainter::kMaxDestSide);
    EXPECT_LE(window->ShownPicture()->Height(), DibPainter::kMaxDestSide);
}

// The items of the popup, by position: text, command and whether it is checked.
struct MenuItemView {
    std::string text;
    int id = 0;
    bool checked = false;
    bool operator==(const MenuItemView&) const = default;
};
std::vector<MenuItemView> ItemsOf(const wxMenu& menu) {
    std::vector<MenuItemView> items;
    for (const wxMenuItem* item : menu.GetMenuItems()) {
        items.push_back({FromWx(item->GetItemLabelText()), FromWxId(item->GetId()),
                         item->IsCheckable() && item->IsChecked()});
    }
    return items;
}
void PrintTo(const MenuItemView& item, std::ostream* out) {
    *out << item.text << " " << item.id << (item.checked ? " checked" : "");
}

TEST_F(MovieWndTest, PopupMenuShowsTheFrameItemAndChecksZoomAndMode) {
    CMovieWnd* window = MakeWindow();
    const struct {
        int frame, zoom, mode;
        const char* frameText;
    } cases[] = {{1, 1, 0, "ﾌﾚｰﾑ消去"}, {0, 3, 6, "ﾌﾚｰﾑ表示"}, {1, 4, 7, "ﾌﾚｰﾑ消去"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.zoom << " " << c.mode);
        state().m_bFrame = c.frame;
        state().m_nZoom = c.zoom;
        state().m_nMode = c.mode;
        const std::unique_ptr<wxMenu> popup = window->CreatePopupMenu();
        ASSERT_EQ(popup->GetMenuItemCount(), 3u);
        const wxMenuItem* frameItem = popup->FindItemByPosition(0);
        EXPECT_EQ(FromWx(frameItem->GetItemLabelText()), c.frameText);
        EXPECT_EQ(FromWxId(frameItem->GetId()), ID_TOGGLE_FRAME);

        const wxMenuItem* sizes = popup->FindItemByPosition(1);
        EXPECT_EQ(FromWx(sizes->GetItemLabelText()), "表示ｻｲｽﾞ");
        ASSERT_NE(sizes->GetSubMenu(), nullptr);
        std::vector<MenuItemView> wantedSizes = {
            {"標準", 32797}, {"２倍", 32793}, {"３倍", 32794}, {"４倍", 32817}};
        wantedSizes[c.zoom - 1].checked = true;
        EXPECT_EQ(ItemsOf(*sizes->GetSubMenu()), wantedSizes);

        const wxMenuItem* modes = popup->FindItemByPosition(2);
        EXPECT_EQ(FromWx(modes->GetItemLabelText()), "表示ﾓｰﾄﾞ");
        ASSERT_NE(modes->GetSubMenu(), nullptr);
        std::vector<MenuItemView> wantedModes = {
            {"通常表示", 32809}, {"上下反転", 32810}, {"左右反転", 32811}, {"180度反転", 32812},
            {"右回転", 32813},   {"左回転", 32814},   {"横回転", 32815},   {"縦回転", 32816}};
        wantedModes[c.mode].checked = true;
        EXPECT_EQ(ItemsOf(*modes->GetSubMenu()), wantedModes);
    }
}

void Choose(CMovieWnd& window, int command) {
    wxCommandEvent event(wxEVT_MENU, ToWxId(command));
    event.SetEventObject(&window);
    window.ProcessWindowEvent(event);
}

TEST_F(MovieWndTest, PopupCommandsSetZoomFrameAndModeAndPassOthersOn) {
    OpenWidenedMovie(32);
    CMovieWnd* window = ShowWindow();

    Choose(*window, ID_ZOOM_3);
    EXPECT_EQ(state().m_nZoom, 3);
    EXPECT_TRUE(WaitFor([&] { return ServerClientSize(*window) == wxSize(480, 360); }));

    Choose(*window, ID_TOGGLE_FRAME);
    EXPECT_EQ(state().m_bFrame, 0);
    EXPECT_EQ(FromWx(window->CreatePopupMenu()->FindItemByPosition(0)->GetItemLabelText()),
              "ﾌﾚｰﾑ表示");
    Choose(*window, ID_TOGGLE_FRAME);
    EXPECT_EQ(state().m_bFrame, 1);

    // A mode only takes effect with the next presented frame: the picture stays as it is.
    const uint8_t* bits = state().m_pBits;
    for (int mode = 7; mode >= 0; --mode) {
        Choose(*window, ID_MODE_NORMAL + mode);
        EXPECT_EQ(state().m_nMode, mode);
    }
    EXPECT_EQ(state().m_pBits, bits);

    Choose(*window, ID_FILE_PLAY);
    Choose(*window, ID_LAYOUT_NEXT);
    EXPECT_EQ(m_forwarded.commands, (std::vector<int>{ID_FILE_PLAY, ID_LAYOUT_NEXT}));
}

// Dropped files reach the display window's owner through the same GTK drop target as the main
// window's (a real drag onto both is in main_window_outside_test.cpp); what the owner gets is
// each local file's path as bytes, in the drop's order.
TEST(FileDropTest, DroppedUrisBecomeTheLocalFilesPathsAsBytes) {
    const std::vector<std::string> uris = {
        "file:///tmp/%E6%98%A0%E7%94%BB/a.vdt",  // UTF-8
        "http://example.org/b.vdt",
        "file:///tmp/%83%80%81%5B.vdt",  // a Shift_JIS name keeps its bytes
        "not a uri",
        "file:///tmp/with%20space%25.avi",
        "",
        "file://otherhost/tmp/c.vdt",  // another machine's file
        "file://localhost/tmp/d.vdt",
    };
    EXPECT_EQ(LocalPathsOfUris(uris),
              (std::vector<std::string>{"/tmp/映画/a.vdt", "/tmp/\x83\x80\x81[.vdt",
                                        "/tmp/with space%.avi", "/tmp/d.vdt"}));
}

TEST_F(MovieWndTest, RefusesToBeClosedByTheUser) {
    CMovieWnd* window = ShowWindow();
    EXPECT_FALSE(window->Close());
    Pump();
    EXPECT_TRUE(window->IsShown());
}

}  // namespace
}  // namespace pelmora
