#include "wx/app_icons.h"

#include <wx/bmpbndl.h>

#include "app_icon_data.h"  // generated from res/icons at configure time

namespace pelmora {
namespace {

wxBitmapBundle IconImage(AppIconKind kind) {
    const char* svg = kind == AppIconKind::kMain ? kMainIconSvg : kMinimizedIconSvg;
    return wxBitmapBundle::FromSVG(svg, wxSize(48, 48));
}

}  // namespace

wxIcon AppIcon(AppIconKind kind, int size) {
    return IconImage(kind).GetIcon(wxSize(size, size));
}

wxIconBundle AppIconBundle(AppIconKind kind) {
    wxIconBundle bundle;
    for (int size : {16, 24, 32, 48}) bundle.AddIcon(AppIcon(kind, size));
    return bundle;
}

}  // namespace pelmora
