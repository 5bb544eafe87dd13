// The main menu (File, Set, Help) and the recent-file entries of the File menu; the keys of its
// accelerators are caught in frame_keys.cpp.

#include <gtk/gtk.h>
#include <wx/menu.h>

#include "frame/command_ids.h"
#include "frame/player_frame.h"
#include "frame/wx_text.h"

namespace pelmora {
namespace {

// Where the recent-file entries (or the placeholder) begin in the File menu.
constexpr size_t kRecentFilePosition = 7;
constexpr const char* kRecentFilePlaceholder = "最新のﾌｧｲﾙ";

void Append(wxMenu* menu, int command, const char* utf8Label, wxItemKind kind = wxITEM_NORMAL) {
    menu->Append(ToWxId(command), ToWx(utf8Label), wxEmptyString, kind);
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
    Append(m_fileMenu, ID_FILE_PLAY, "&Play\tCtrl+P");
    Append(m_fileMenu, ID_FILE_EJECT, "&Eject\tEsc");
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_FILE_SELECT, "&Select...\tCtrl+O");
    Append(m_fileMenu, ID_FILE_CLEAR, "&Clear");
    Append(m_fileMenu, ID_FILE_CONVERT, "Conver&t");
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_FILE_MRU_FILE1, kRecentFilePlaceholder);
    m_fileMenu->AppendSeparator();
    Append(m_fileMenu, ID_APP_EXIT, "E&xit");

    auto* setMenu = new wxMenu;
    Append(setMenu, ID_SET_LOOP, "&Loop", wxITEM_CHECK);
    Append(setMenu, ID_SET_AUTOPLAY, "自動再生", wxITEM_CHECK);
    setMenu->AppendSeparator();
    Append(setMenu, ID_SET_44100, "&44100Hz", wxITEM_CHECK);
    Append(setMenu, ID_SET_22050, "&22050Hz", wxITEM_CHECK);
    Append(setMenu, ID_SET_11025, "&11025Hz", wxITEM_CHECK);
    Append(setMenu, ID_SET_8BIT, "&8bit PCM", wxITEM_CHECK);
    setMenu->AppendSeparator();
    Append(setMenu, ID_SET_SETTINGS, "設定(&C)...");
    Append(setMenu, ID_SET_LAYOUT, "ﾚｲｱｳﾄ...");

    auto* helpMenu = new wxMenu;
    Append(helpMenu, ID_HELP_CONTENTS, "ﾍﾙﾌﾟ");
    Append(helpMenu, ID_HELP_FILEINFO, "ﾌｧｲﾙ情報(&F)...");
    Append(helpMenu, ID_HELP_VERSION, "ﾊﾞｰｼﾞｮﾝ情報(&A)...");

    auto* menuBar = new wxMenuBar;
    menuBar->Append(m_fileMenu, "&File");
    menuBar->Append(setMenu, "&Set");
    menuBar->Append(helpMenu, "&Help");
    SetMenuBar(menuBar);
    ShowKeyName(m_fileMenu->FindItem(ToWxId(ID_FILE_EJECT)), "Esc");
}

void CPlayerFrame::SetPlayMenuText(const std::string& utf8Text) {
    m_fileMenu->FindItemByPosition(0)->SetItemLabel(ToWx(utf8Text));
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
                           ToWx(kRecentFilePlaceholder));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        m_fileMenu->Insert(kRecentFilePosition + i, ToWxId(ID_FILE_MRU_FILE1 + static_cast<int>(i)),
                           PathToWx(m_recentFiles.MenuLabel(i)));
    }
}

}  // namespace pelmora
