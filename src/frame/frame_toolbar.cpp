// The toolbar: fourteen positions of 11 x 11 images, the transport buttons' two looks, and
// whether a step button is held down at this moment.

#include <gtk/gtk.h>
#include <wx/toolbar.h>

#include "frame/player_frame.h"
#include "frame/toolbar_images.h"
#include "wx/command_ids.h"

namespace pelmora {
namespace {

constexpr int kSeparator = 0;

// The commands of positions 0 to 13. Positions 11 to 13 are buttons 32783 to 32785 in the
// resource; the window turns them into separators, so only gaps remain of them.
constexpr std::array<int, 14> kToolbarCommands = {
    ID_FILE_PLAY,  ID_REWIND,      ID_FORWARD,     kSeparator, ID_FILE_EJECT,
    kSeparator,    ID_LAYOUT_PREV, ID_LAYOUT_NEXT, kSeparator, ID_WINDOW_DELETE,
    ID_WINDOW_ADD, kSeparator,     kSeparator,     kSeparator};

// The image each button starts with; the bitmap's images follow the buttons in order.
constexpr std::array<int, 14> kStartImages = {0, 1, 2, -1, 3, -1, 4, 5, -1, 6, 7, -1, -1, -1};

// The GTK toolbar button that carries `position`, or null.
GtkWidget* ToolButtonAt(wxToolBar* toolBar, int position) {
    if (!toolBar) return nullptr;
    GtkToolbar* native = toolBar->GTKGetToolbar();
    if (!native || position < 0 || position >= gtk_toolbar_get_n_items(native)) return nullptr;
    GtkToolItem* item = gtk_toolbar_get_nth_item(native, position);
    if (!item || !GTK_IS_BIN(item)) return nullptr;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_BUTTON(child) ? child : nullptr;
}

// The positions of the step buttons, whose holding scans.
constexpr std::array<int, 2> kStepButtonPositions = {1, 2};

// GTK marks a button active while it is held with the pointer over it: the change of that flag
// is the press, the release, or the pointer sliding off or back while held.
void OnButtonStateFlagsChanged(GtkWidget* button, GtkStateFlags previous, gpointer frame) {
    const GtkStateFlags now = gtk_widget_get_state_flags(button);
    if (((now ^ previous) & GTK_STATE_FLAG_ACTIVE) == 0) return;
    static_cast<CPlayerFrame*>(frame)->OnStepButtonHeld((now & GTK_STATE_FLAG_ACTIVE) != 0);
}

}  // namespace

void CPlayerFrame::BuildToolBar() {
    m_toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER);
    m_toolBar->SetToolBitmapSize(wxSize(kToolbarImageSize, kToolbarImageSize));
    for (size_t position = 0; position < kToolbarCommands.size(); ++position) {
        const int command = kToolbarCommands[position];
        m_toolbarImages[position] = kStartImages[position];
        if (command == kSeparator) {
            m_toolBar->AddSeparator();
        } else {
            m_toolBar->AddTool(ToWxId(command), wxEmptyString,
                               ToolbarImage(kStartImages[position]));
        }
    }
    m_toolBar->Realize();
    // Every button must show: a toolbar that folds buttons it cannot fit into an overflow
    // arrow would hide the layout and window buttons in a window 182 pixels wide.
    gtk_toolbar_set_show_arrow(m_toolBar->GTKGetToolbar(), FALSE);
    for (const int position : kStepButtonPositions) {
        if (GtkWidget* button = ToolButtonAt(m_toolBar, position)) {
            g_signal_connect(button, "state-flags-changed", G_CALLBACK(OnButtonStateFlagsChanged),
                             this);
        }
    }
}

void CPlayerFrame::DisconnectStepButtons() {
    for (const int position : kStepButtonPositions) {
        if (GtkWidget* button = ToolButtonAt(m_toolBar, position))
            g_signal_handlers_disconnect_by_data(button, this);
    }
}

void CPlayerFrame::SetToolbarButton(int position, int command, int image) {
    if (position < 0 || position >= static_cast<int>(m_toolbarImages.size())) return;
    const wxBitmap bitmap = ToolbarImage(image);
    if (!bitmap.IsOk()) return;
    m_toolbarImages[static_cast<size_t>(position)] = image;
    m_toolBar->SetToolNormalBitmap(ToWxId(command), bitmap);
}

int CPlayerFrame::ToolbarImageAt(int position) const {
    if (position < 0 || position >= static_cast<int>(m_toolbarImages.size())) return -1;
    return m_toolbarImages[static_cast<size_t>(position)];
}

bool CPlayerFrame::IsToolbarButtonPressed(int command) const {
    for (size_t position = 0; position < kToolbarCommands.size(); ++position) {
        if (kToolbarCommands[position] != command || command == kSeparator) continue;
        GtkWidget* button = ToolButtonAt(m_toolBar, static_cast<int>(position));
        // Held down with the pointer over it: sliding off while holding reads as released.
        return button && (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_ACTIVE) != 0;
    }
    return false;
}

}  // namespace pelmora
