#pragma once
// A display window's picture as it appears on the screen: 32-bit xRGB pixels at the window's
// size, turned, zoomed and widened by the program, so that the X server only copies them into
// the window. The pixels live in memory shared with the X server where the display offers
// MIT-SHM and in our own memory, uploaded with each put, where it does not (a remote display).
//
// The put goes straight to the X window that holds the picture area, outside GTK's drawing,
// which would first paint into a buffer of its own and copy that too. Puts into several windows
// come between BeginPuts and EndPuts; EndPuts waits until the server has carried them out, so the
// pixels may be written again afterwards.

#include <cairo.h>
#include <gdk/gdk.h>

#include <cstdint>
#include <memory>

namespace pelmora {

// How the pictures of a window's drawing area reach the X server.
enum class PictureUpload {
    SharedMemory,  // finished by the program, put from shared memory
    Plain,         // finished by the program, put from our memory
    Cairo,         // painted through GTK and cairo, which scale in the server
};

class FinishedPicture {
  public:
    // The way for `window`: cairo where the window's visual is not 24-bit true colour with the
    // channels of 0x00RRGGBB, a plain upload where the display has no usable MIT-SHM. The
    // environment variable PELMORA_PICTURE_UPLOAD (plain or cairo) asks for a simpler way.
    static PictureUpload UploadFor(GdkWindow* window);

    // A picture of width x height pixels for windows like `window`, in shared memory when
    // `upload` says so and the server attaches it, in our memory otherwise; null where the
    // server's images do not store the pixels as 32-bit words of this machine's byte order.
    static std::unique_ptr<FinishedPicture> Create(GdkWindow* window, PictureUpload upload,
                                                   int32_t width, int32_t height);
    ~FinishedPicture();
    FinishedPicture(const FinishedPicture&) = delete;
    FinishedPicture& operator=(const FinishedPicture&) = delete;

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // The pixels, rows of Stride() pixels from the top.
    uint32_t* Pixels() { return m_pixels; }
    int32_t Stride() const { return m_stride; }
    bool InSharedMemory() const { return m_shmAttached; }

    // Fills the whole picture with one colour (0x00RRGGBB).
    void Fill(uint32_t colour);

    // Copies the top left width x height pixels of the picture to (0, 0) of `window`, a window
    // of the display it was made for.
    void PutInto(GdkWindow* window, int32_t width, int32_t height);
    // Paints the picture at (0, 0) of `cr`, for a paint that GTK asks for.
    void Paint(cairo_t* cr);

    // Every put into windows of `display` comes between the two. EndPuts returns when the
    // server has done them all: false when it refused one.
    static void BeginPuts(GdkDisplay* display);
    static bool EndPuts(GdkDisplay* display);
    // After a refused put, pictures made from now on are uploaded plainly.
    static void GiveUpSharedMemory();

  private:
    struct XState;
    FinishedPicture(int32_t width, int32_t height);

    int32_t m_width;
    int32_t m_height;
    int32_t m_stride = 0;
    uint32_t* m_pixels = nullptr;
    bool m_shmAttached = false;
    std::unique_ptr<XState> m_x;
};

}  // namespace pelmora
