#pragma once
#include "../CBitmap.h"

#include <cairo.h>

namespace VSTGUI {

struct CBitmap::Pixels {
    cairo_surface_t* surface = nullptr;
    ~Pixels()
    {
        if (surface) cairo_surface_destroy(surface);
    }
};

// The bitmap's image, or null when it did not load.
inline cairo_surface_t* bitmapSurface(CBitmap& bitmap)
{
    return bitmap.pixels() ? bitmap.pixels()->surface : nullptr;
}

} // namespace VSTGUI
