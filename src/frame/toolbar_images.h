#pragma once
// The eleven 11 x 11 toolbar images, drawn for this program: 0 play, 1 step back, 2 step
// forward, 3 eject, 4 previous layout, 5 next layout, 6 delete window, 7 add window, and the
// looks that positions 0, 1 and 2 take while a movie plays: 8 pause, 9 scan back, 10 scan
// forward.

#include <wx/bitmap.h>

namespace pelmora {

inline constexpr int kToolbarImageCount = 11;
inline constexpr int kToolbarImageSize = 11;

// Image `index` (0..10); an empty bitmap for any other index.
wxBitmap ToolbarImage(int index);

}  // namespace pelmora
