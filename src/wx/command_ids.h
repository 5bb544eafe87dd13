#pragma once
// The program's command numbers. wx refuses window and menu ids of 32767 and above, so every
// number reaches wx shifted down by one fixed offset; the handlers and the display windows'
// popup menus keep speaking in the program's own numbers.

namespace pelmora {

inline constexpr int ID_FILE_SELECT = 32770;
inline constexpr int ID_HELP_VERSION = 32772;
inline constexpr int ID_HELP_FILEINFO = 32774;
// The transport buttons' commands.
inline constexpr int ID_FILE_PLAY = 32775;
inline constexpr int ID_FILE_EJECT = 32776;
inline constexpr int ID_REWIND = 32777;
inline constexpr int ID_FORWARD = 32778;
inline constexpr int ID_LAYOUT_PREV = 32779;
inline constexpr int ID_LAYOUT_NEXT = 32780;
inline constexpr int ID_WINDOW_DELETE = 32781;
inline constexpr int ID_WINDOW_ADD = 32782;
// The resource gives the last three toolbar positions these commands; they have no handler.
inline constexpr int ID_TOOLBAR_SPARE1 = 32783;
inline constexpr int ID_TOOLBAR_SPARE2 = 32784;
inline constexpr int ID_TOOLBAR_SPARE3 = 32785;
inline constexpr int ID_SET_LOOP = 32786;
inline constexpr int ID_SET_44100 = 32787;
inline constexpr int ID_SET_22050 = 32788;
inline constexpr int ID_SET_11025 = 32789;
inline constexpr int ID_SET_8BIT = 32790;
inline constexpr int ID_SET_SETTINGS = 32791;
inline constexpr int ID_FILE_CLEAR = 32807;
inline constexpr int ID_SET_LAYOUT = 32818;
inline constexpr int ID_SET_AUTOPLAY = 32819;
inline constexpr int ID_HELP_CONTENTS = 32820;
inline constexpr int ID_FILE_CONVERT = 32821;
inline constexpr int ID_FILE_EXPORT = 32822;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  // the recent-file entries: 57616 .. 57621
inline constexpr int ID_APP_EXIT = 57665;

// Layouts 0 to 7 of the layout popup, in menu order.
inline constexpr int kLayoutCommands[8] = {32798, 32805, 32800, 32801, 32802, 32803, 32804, 32806};

// Display-window popup.
inline constexpr int ID_ZOOM_1 = 32797;
inline constexpr int ID_ZOOM_2 = 32793;
inline constexpr int ID_ZOOM_3 = 32794;
inline constexpr int ID_ZOOM_4 = 32817;
inline constexpr int ID_TOGGLE_FRAME = 32795;
inline constexpr int ID_MODE_NORMAL = 32809;  // .. 32816, in DisplayMode order

inline constexpr int kWxIdOffset = 30000;

constexpr int ToWxId(int command) {
    return command - kWxIdOffset;
}
constexpr int FromWxId(int wxId) {
    return wxId + kWxIdOffset;
}

static_assert(ToWxId(ID_APP_EXIT) < 32767 && ToWxId(ID_FILE_SELECT) > 0);

}  // namespace pelmora
