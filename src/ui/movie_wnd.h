#pragma once
// A display window: a small top-level window that paints one frame slot of the open movie at
// its zoom, white while no movie is open. The whole window acts as its caption: the user drags
// it by any point, a right click opens the menu of zoom, frame and display mode, and files
// dropped on it go to the main window.
//
// The window manager decorates nothing: the caption (a title strip and a thin border) is drawn
// by the window itself, so that every window manager shows the same window without boxes, and
// the window stacks like any other. Its client area is the picture, a child window, inside the
// caption and the border, as a frame's client area lies below its tool bar.
//
// The program turns, zooms and widens the picture itself, into a finished picture at the
// window's size that the X server only copies (FinishedPicture); cairo paints it instead where
// the screen's visual is not one the finished pictures are made for.
//
// What the window shows and where it stands is the engine's state of window `index`
// (Player::m_movieWnds): the window reads it when it paints and writes its zoom, caption, mode
// and position back as they change. Command numbers are the program's own (frame/command_ids.h).

#include <wx/frame.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/dib_painter.h"
#include "ui/finished_picture.h"
#include "ui/movie_wnd_owner.h"
#include "video/display_window.h"

class wxMenu;
class wxMouseEvent;
class wxMoveEvent;
class wxPaintEvent;
class wxCloseEvent;
class wxCommandEvent;
class wxKeyEvent;
class wxActivateEvent;
class wxSizeEvent;
class wxIdleEvent;

namespace pelmora {

class Player;

class CMovieWnd final : public wxFrame {
  public:
    // Creates window `index` (0-based, titled "%d-pelmora" with index + 1) hidden, with the
    // caption, zoom and position of its state; PlaceAndShow shows it. `owner` may be null and
    // must outlive the window.
    CMovieWnd(MovieWndOwner* owner, Player& player, int index);
    ~CMovieWnd() override;

    // Asks for the picture again. Without an erase or a rectangle (what presenting a frame
    // asks) only the picture changes: it is finished by the program and put into the window at
    // the next idle pass, with the pictures of every other window that asked, each distinct
    // picture finished once. Anything else repaints the whole window through GTK.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    // How the window's pictures reach the X server; Cairo until its picture area exists.
    PictureUpload Upload();
    // The finished picture the window shows (one that windows showing the same picture share);
    // null when cairo paints it.
    const FinishedPicture* ShownPicture() const {
        return m_shown ? m_shown->picture.get() : nullptr;
    }

    // Removes the window. From now on it leaves the state of its index alone, so a window made
    // for the same index at once owns that state even while this one is still being taken
    // down.
    void DestroyWindow();

    // Makes the picture area exactly the display size times m_nZoom, with or without a caption.
    void ApplyZoom();
    // The four size commands: stores the zoom (kept within 1..4) and resizes.
    void SetZoom(int zoom);
    // Gives the window a caption when it has none and takes it away otherwise.
    void ToggleFrame();
    // Stores `state` in m_bFrame and toggles: the window ends with the caption shown for 0 and
    // hidden for 1, re-applying caption and size even when it already was so (the layout
    // dialog's "show frames" and "erase frames" buttons pass 0 and 1).
    void SetFrameState(bool state);
    // Shows or hides the caption (m_bFrame := caption), keeping the picture's size and the
    // window's top-left corner.
    void ShowCaption(bool caption);
    // Shows the window at m_nX, m_nY. A window manager may pull a window back on screen when it
    // appears, so it is moved there again once shown.
    void PlaceAndShow();
    // Moves the window's top-left corner to `place` (recorded in m_nX, m_nY at once), its size
    // unchanged, and paints it again.
    void MoveWindow(const wxPoint& place);

    // Carries out a command of the popup menu (zoom, frame, mode). False for any other command.
    bool ProcessCommandId(int id);
    // The popup menu as it opens now: the frame item's text follows m_bFrame, and the current
    // size and mode are checked.
    std::unique_ptr<wxMenu> CreatePopupMenu() const;

    int Index() const { return m_index; }
    DisplayWindowState& State();
    const DisplayWindowState& State() const;
    // The display size of the current picture times the zoom.
    wxSize WantedClientSize() const;
    // The area that shows the picture: all of the client area.
    wxWindow* Picture() const { return m_picture; }
    wxPoint GetClientAreaOrigin() const override;
    // The picture area's place in the window: below the caption and inside the border when
    // there is a caption, the whole window otherwise.
    wxRect PictureRect() const;
    // The height of the caption strip, border excluded; what it is when the caption is shown.
    int CaptionHeight() const { return m_captionHeight; }
    // The title as the caption shows it: whole, or cut at the end with "…" where the caption is
    // too narrow, so that the window's number always stays readable.
    wxString ShownTitle() const;

  protected:
    void DoGetClientSize(int* width, int* height) const override;
    void DoSetClientSize(int width, int height) override;

  private:
    // What the caption and the border add to the client area's size.
    wxSize CaptionExtent() const;

    void OnPaint(wxPaintEvent& event);
    void OnPaintCaption(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnActivate(wxActivateEvent& event);

    // What the window shows: its frame slot, the part of it that is shown and the size it is
    // spread to. None when there is nothing that can be shown. Taken under the pictures' lock.
    struct PictureSource {
        DibImage image;
        int32_t sourceWidth = 0;
        int32_t sourceHeight = 0;
        int32_t destWidth = 0;
        int32_t destHeight = 0;
    };
    std::optional<PictureSource> Source() const;
    // What a finished picture was made from; two windows with equal keys show the same pixels.
    struct PictureKey {
        const uint8_t* bits = nullptr;  // null: all white
        const BitmapInfo* info = nullptr;
        int32_t sourceWidth = 0;
        int32_t sourceHeight = 0;
        int32_t destWidth = 0;
        int32_t destHeight = 0;
        int32_t areaWidth = 0;
        int32_t areaHeight = 0;
        bool operator==(const PictureKey&) const = default;
    };
    struct Finished {
        std::unique_ptr<FinishedPicture> picture;
        PictureKey key;
    };
    PictureKey KeyOf(const std::optional<PictureSource>& source) const;
    // Makes this window's own finished picture show `source` and shows it.
    void FinishPicture(const std::optional<PictureSource>& source, const PictureKey& key);
    // Finishes and puts the pictures of this player's windows that asked for one.
    void PresentPendingPictures();
    void OnIdle(wxIdleEvent& event);
    // Paints the window's frame slot through cairo; false when there is nothing to show.
    bool PaintPicture(cairo_t* cr, const wxSize& clientSize);
    int Zoom() const;
    void ApplyClientSize();
    void PaintCaption(cairo_t* cr);
    // Gives the window the keyboard focus, as a click into it does; `time` is the event's.
    void TakeFocus(uint32_t time);
    void MoveTo(const wxPoint& place);
    void ForwardDroppedFiles(const std::vector<std::string>& utf8Paths);

    MovieWndOwner* m_owner;
    Player& m_player;
    int m_index;
    bool m_destroyed = false;
    DibPainter m_painter;
    wxWindow* m_picture = nullptr;
    int m_captionHeight = 0;
    std::optional<PictureUpload> m_upload;
    // The window's own finished picture, and the one it shows: its own or that of a window
    // that showed the same picture when both were presented.
    std::shared_ptr<Finished> m_finished;
    std::shared_ptr<Finished> m_shown;
    bool m_picturePending = false;
};

}  // namespace pelmora
