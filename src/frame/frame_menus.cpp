// The main menu (File, Set, Help) and the recent-file entries of the File menu; the keys of its
// accelerators are caught in frame_keys.cpp.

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
                           PathToShow(m_recentFiles.MenuLabel(i)));
    }
}

}  // namespace pelmora
