#pragma once
// Text through pango on a private fontconfig configuration holding only the
// shipped fonts. The process's global fontconfig state is never touched.

#include "../CFontDesc.h"

#include <cairo.h>

namespace VSTGUI {
namespace FontBackend {

// Lays out and draws text at the baseline start (x, y) in the current user
// space of cr.
void drawText(cairo_t* cr, const CFontDesc& font, const char* text, double x, double y, bool antialias);
double textWidth(const CFontDesc& font, const char* text);
double capHeight(const CFontDesc& font);
// Releases the font map and configuration (module exit).
void shutdown();

} // namespace FontBackend
} // namespace VSTGUI
