// The main menu (File, Set, Help) and the recent-file entries of the File menu; the keys of its
// accelerators are caught in frame_keys.cpp.

#include <gtk/gtk.h>
#include <wx/menu.h>

#include "frame/player_frame.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora {
namespace {

// Where the recent-file entries (or the placeholder) begin in the File menu.
constexpr size_t kRecentFilePosition = 8;
constexpr const char* kRecentFilePlaceholder = TrNoop("最新のﾌｧｲﾙ");

void Append(wxMenu* menu, int command, const char* utf8Label, wxItemKind kind = wxITEM_NORMAL) {
    menu->Append(ToWxId(command), Tr(utf8Label), wxEmptyString, kind);
}

// GTK names a menu item's key itself, and names Esc "Escape". The item shows the name the
// program always gave it instead; the key still works as the menu's accelerator.
void ShowKeyName(wxMenuItem* item, const char* keyName) {
    GtkWidget* menuItem = item ? item->GetMenuItem() : nullptr;
    GtkWidget* label = menuItem ? gtk_bin_get_child(GTK_BIN(menuItem)) : nullptr;
    if (label == nullptr || !GTK_IS_ACCEL_LABEL(label)) return;
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), nullptr);
    g_object_ref(label);
    gtk_container_remove(GTK_CONTAINER(menuItem), label);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    g_object_unref(label);
    GtkWidget* key = gtk_label_new(keyName);
    gtk_style_context_add_class(gtk_widget_get_style_context(key), "dim-label");
    gtk_widget_set_margin_start(key, 16);
    gtk_box_pack_end(GTK_BOX(box), key, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(menuItem), box);
    gtk_widget_show_all(box);
}

}  // namespace

void CPlayerFrame::BuildMenuBar() {
    m_fileMenu = new wxMenu;
    Append(m_fileMenu, ID_FILE_PLAY, TrNoop("&Play\tCtrl+P"));
    Append(m_fileMenu, ID_FILE_EJECT, TrNoop("&Eject\tEsc"));
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_FILE_SELECT, TrNoop("&Select...\tCtrl+O"));
    Append(m_fileMenu, ID_FILE_CLEAR, TrNoop("&Clear"));
    Append(m_fileMenu, ID_FILE_CONVERT, TrNoop("Conver&t"));
    Append(m_fileMenu, ID_FILE_EXPORT, TrNoop("Expo&rt..."));
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_FILE_MRU_FILE1, kRecentFilePlaceholder);
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_APP_EXIT, TrNoop("E&xit"));

    auto* setMenu = new wxMenu;
    Append(setMenu, ID_SET_LOOP, TrNoop("&Loop"), wxITEM_CHECK);
    Append(setMenu, ID_SET_AUTOPLAY, TrNoop("自動再生"), wxITEM_CHECK);
    setMenu->AppendSeparator();
    Append(setMenu, ID_SET_44100, TrNoop("&44100Hz"), wxITEM_CHECK);
    Append(setMenu, ID_SET_22050, TrNoop("&22050Hz"), wxITEM_CHECK);
    Append(setMenu, ID_SET_11025, TrNoop("&11025Hz"), wxITEM_CHECK);
    Append(setMenu, ID_SET_8BIT, TrNoop("&8bit PCM"), wxITEM_CHECK);
    setMenu->AppendSeparator();
    Append(setMenu, ID_SET_SETTINGS, TrNoop("設定(&C)..."));
    Append(setMenu, ID_SET_LAYOUT, TrNoop("ﾚｲｱｳﾄ..."));

    auto* helpMenu = new wxMenu;
    Append(helpMenu, ID_HELP_CONTENTS, TrNoop("ﾍﾙﾌﾟ"));
    Append(helpMenu, ID_HELP_FILEINFO, TrNoop("ﾌｧｲﾙ情報(&F)..."));
    Append(helpMenu, ID_HELP_VERSION, TrNoop("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));

    auto* menuBar = new wxMenuBar;
    menuBar->Append(m_fileMenu, Tr("&File"));
    menuBar->Append(setMenu, Tr("&Set"));
    menuBar->Append(helpMenu, Tr("&Help"));
    SetMenuBar(menuBar);
    ShowKeyName(m_fileMenu->FindItem(ToWxId(ID_FILE_EJECT)), "Esc");
}

void CPlayerFrame::SetPlayMenuText(const std::string& utf8Text) {
    m_fileMenu->FindItemByPosition(0)->SetItemLabel(Tr(utf8Text));
}

void CPlayerFrame::AddToRecentFileList(const std::string& path) {
    m_recentFiles.Add(path);
    RebuildRecentFileMenu();
}

void CPlayerFrame::RebuildRecentFileMenu() {
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        const int id = ToWxId(ID_FILE_MRU_FILE1 + static_cast<int>(i));
        if (m_fileMenu->FindItem(id)) m_fileMenu->Destroy(id);
    }
    const size_t count = m_recentFiles.Entries().size();
    if (count == 0) {
        // As the list always did: the placeholder stays, greyed, until a movie has opened.
        m_fileMenu->Insert(kRecentFilePosition, ToWxId(ID_FILE_MRU_FILE1),
                           Tr(kRecentFilePlaceholder));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        m_fileMenu->Insert(kRecentFilePosition + i, ToWxId(ID_FILE_MRU_FILE1 + static_cast<int>(i)),
                           PathToShow(m_recentFiles.MenuLabel(i)));
    }
}

}  // namespace pelmora
