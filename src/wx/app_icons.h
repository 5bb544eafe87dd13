#pragma once
// The program's icons: the main one, and the one the main window wears while minimised.

#include <wx/icon.h>
#include <wx/iconbndl.h>

namespace pelmora {

enum class AppIconKind { kMain, kMinimized };

wxIcon AppIcon(AppIconKind kind, int size);
// 16, 24, 32 and 48 pixels, for the title bar and the task list.
wxIconBundle AppIconBundle(AppIconKind kind);

}  // namespace pelmora
