#pragma once
// Kept so that the window code and the engine's state files, which include it from here, build
// unchanged until their next edit moves the include to base/format_text.h.

#include "base/format_text.h"  // IWYU pragma: export
