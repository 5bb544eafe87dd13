#pragma once
// Kept so that the window code, which includes it from here, builds unchanged until its next
// edit moves the include to movie/file_info.h.

#include "movie/file_info.h"  // IWYU pragma: export
