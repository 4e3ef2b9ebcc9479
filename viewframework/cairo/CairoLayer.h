#pragma once
#include "../CLayer.h"

#include <cairo.h>

namespace VSTGUI {

struct CLayer::Pixels {
    cairo_surface_t* surface = nullptr; // ARGB32, the layer's device pixels
    ~Pixels()
    {
        if (surface) cairo_surface_destroy(surface);
    }
};

// The layer's image, or null.
inline cairo_surface_t* layerSurface(const CLayer& layer)
{
    return layer.pixels() ? layer.pixels()->surface : nullptr;
}

} // namespace VSTGUI
