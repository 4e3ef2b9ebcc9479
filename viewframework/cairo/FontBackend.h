#pragma once
// Text through pango on a private fontconfig configuration holding only the
// shipped fonts. The process's global fontconfig state is never touched.

#include "../platform/TextBackend.h"

#include <cairo.h>

namespace VSTGUI {
namespace FontBackend {

// Lays out and draws text at the baseline start (x, y) in the current user
// space of cr. The measures and shutdown are in platform/TextBackend.h.
void drawText(cairo_t* cr, const CFontDesc& font, const char* text, double x, double y, bool antialias);

} // namespace FontBackend
} // namespace VSTGUI
