#include "ui/finished_picture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

// Last: Xlib defines macros such as None and Status that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>

namespace pelmora {
namespace {

constexpr int kDepth = 24;

// Once the server has refused a shared segment (a display on another machine, a server without
// the extension's memory), it refuses the next one too.
std::atomic<bool> g_sharedMemoryRefused{false};

bool NativeByteOrder(const XImage& image) {
    const int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    return image.byte_order == native;
}

bool HoldsNativeWords(const XImage& image) {
    return image.bits_per_pixel == 32 && NativeByteOrder(image) && image.bytes_per_line % 4 == 0;
}

// The image structure alone: the pixels are not Xlib's to free.
void DestroyImageStructure(XImage* image) {
    if (image == nullptr) return;
    image->data = nullptr;
    image->obdata = nullptr;
    XDestroyImage(image);
}

bool ChannelIs(GdkVisual* visual, void (*details)(GdkVisual*, guint32*, gint*, gint*),
               guint32 wanted) {
    guint32 mask = 0;
    details(visual, &mask, nullptr, nullptr);
    return mask == wanted;
}

}  // namespace

struct FinishedPicture::XState {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    GC gc = nullptr;
    std::vector<uint32_t> plainPixels;
};

FinishedPicture::FinishedPicture(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_x(std::make_unique<XState>()) {}

FinishedPicture::~FinishedPicture() {
    if (m_x->gc != nullptr) XFreeGC(m_x->display, m_x->gc);
    if (m_shmAttached) XShmDetach(m_x->display, &m_x->segment);
    DestroyImageStructure(m_x->image);
    // The server keeps its own attachment until it has handled the detach; the segment goes
    // when the last one is gone.
    if (m_x->segment.shmaddr != nullptr) shmdt(m_x->segment.shmaddr);
}

PictureUpload FinishedPicture::UploadFor(GdkWindow* window) {
    const char* asked = std::getenv("PELMORA_PICTURE_UPLOAD");
    const bool plainAsked = asked != nullptr && std::strcmp(asked, "plain") == 0;
    if (asked != nullptr && std::strcmp(asked, "cairo") == 0) return PictureUpload::Cairo;
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return PictureUpload::Cairo;
    GdkVisual* visual = gdk_window_get_visual(window);
    if (visual == nullptr || gdk_visual_get_visual_type(visual) != GDK_VISUAL_TRUE_COLOR ||
        gdk_visual_get_depth(visual) != kDepth ||
        !ChannelIs(visual, gdk_visual_get_red_pixel_details, 0xFF0000) ||
        !ChannelIs(visual, gdk_visual_get_green_pixel_details, 0x00FF00) ||
        !ChannelIs(visual, gdk_visual_get_blue_pixel_details, 0x0000FF)) {
        return PictureUpload::Cairo;
    }
    if (plainAsked || g_sharedMemoryRefused.load()) return PictureUpload::Plain;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    return XShmQueryExtension(display) ? PictureUpload::SharedMemory : PictureUpload::Plain;
}

std::unique_ptr<FinishedPicture> FinishedPicture::Create(GdkWindow* window, PictureUpload upload,
                                                         int32_t width, int32_t height) {
    if (window == nullptr || upload == PictureUpload::Cairo || width <= 0 || height <= 0) {
        return nullptr;
    }
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(window));
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    std::unique_ptr<FinishedPicture> picture(new FinishedPicture(width, height));
    XState& x = *picture->m_x;
    x.display = display;

    if (upload == PictureUpload::SharedMemory && !g_sharedMemoryRefused.load()) {
        x.image = XShmCreateImage(display, visual, kDepth, ZPixmap, nullptr, &x.segment, w, h);
        if (x.image != nullptr && HoldsNativeWords(*x.image)) {
            const size_t bytes = static_cast<size_t>(x.image->bytes_per_line) * h;
            x.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (x.segment.shmid >= 0) {
                void* address = shmat(x.segment.shmid, nullptr, 0);
                if (address != reinterpret_cast<void*>(-1)) {
                    x.segment.shmaddr = static_cast<char*>(address);
                    x.image->data = x.segment.shmaddr;
                    x.segment.readOnly = False;
                    gdk_x11_display_error_trap_push(gdkDisplay);
                    const bool attached = XShmAttach(display, &x.segment) != 0;
                    const bool refused = gdk_x11_display_error_trap_pop(gdkDisplay) != 0;
                    picture->m_shmAttached = attached && !refused;
                }
                // Marked for removal at once, so that it goes with the last user even when
                // the program is killed.
                shmctl(x.segment.shmid, IPC_RMID, nullptr);
            }
        }
        if (!picture->m_shmAttached) {
            g_sharedMemoryRefused = true;
            DestroyImageStructure(x.image);
            x.image = nullptr;
            if (x.segment.shmaddr != nullptr) shmdt(x.segment.shmaddr);
            x.segment = XShmSegmentInfo{};
        }
    }

    if (!picture->m_shmAttached) {
        x.image = XCreateImage(display, visual, kDepth, ZPixmap, 0, nullptr, w, h, 32, 0);
        if (x.image == nullptr) return nullptr;
        if (!HoldsNativeWords(*x.image)) return nullptr;
        x.plainPixels.assign(static_cast<size_t>(x.image->bytes_per_line / 4) * h, 0);
        x.image->data = reinterpret_cast<char*>(x.plainPixels.data());
    }
    picture->m_pixels = reinterpret_cast<uint32_t*>(x.image->data);
    picture->m_stride = x.image->bytes_per_line / 4;
    return picture;
}

void FinishedPicture::Fill(uint32_t colour) {
    for (int32_t y = 0; y < m_height; ++y) {
        uint32_t* row = m_pixels + static_cast<size_t>(y) * static_cast<size_t>(m_stride);
        std::fill(row, row + m_width, colour);
    }
}

// The picture area is a part of its top-level window that GTK draws itself; the put goes to
// the X window it lies in, at the area's place there.
void FinishedPicture::PutInto(GdkWindow* window, int32_t width, int32_t height) {
    double x = 0, y = 0;
    while (window != nullptr && !gdk_window_has_native(window)) {
        gdk_window_coords_to_parent(window, x, y, &x, &y);
        window = gdk_window_get_parent(window);
    }
    if (window == nullptr) return;
    const Window target = GDK_WINDOW_XID(window);
    XState& state = *m_x;
    if (state.gc == nullptr) state.gc = XCreateGC(state.display, target, 0, nullptr);
    const auto w = static_cast<unsigned>(std::clamp(width, 0, m_width));
    const auto h = static_cast<unsigned>(std::clamp(height, 0, m_height));
    const auto left = static_cast<int>(x);
    const auto top = static_cast<int>(y);
    if (m_shmAttached) {
        // No completion event: EndPuts waits for the server instead, once for all windows.
        XShmPutImage(state.display, target, state.gc, state.image, 0, 0, left, top, w, h, False);
    } else {
        XPutImage(state.display, target, state.gc, state.image, 0, 0, left, top, w, h);
    }
}

void FinishedPicture::Paint(cairo_t* cr) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_pixels),
                                            CAIRO_FORMAT_RGB24, m_width, m_height, m_stride * 4);
    cairo_save(cr);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // Finished first, so that nothing cairo keeps still refers to the pixels.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

void FinishedPicture::BeginPuts(GdkDisplay* display) {
    gdk_x11_display_error_trap_push(display);
}

bool FinishedPicture::EndPuts(GdkDisplay* display) {
    return gdk_x11_display_error_trap_pop(display) == 0;
}

void FinishedPicture::GiveUpSharedMemory() {
    g_sharedMemoryRefused = true;
}

}  // namespace pelmora
