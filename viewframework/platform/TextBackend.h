#pragma once
// The text backend as the platform-independent view code sees it: text
// measures and the backend's shutdown. The drawing backend defines these
// (cairo/FontBackend.cpp) and adds the drawing itself (cairo/FontBackend.h).

#include "../CFontDesc.h"

namespace VSTGUI {
namespace FontBackend {

double textWidth(const CFontDesc& font, const char* text);
double capHeight(const CFontDesc& font);
// Releases the font map and configuration (module exit, a new font folder);
// the next text drawn or measured starts the backend again.
void shutdown();

} // namespace FontBackend
} // namespace VSTGUI
