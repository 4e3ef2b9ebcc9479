/*
 * A CLayer holds device pixels in an ARGB32 surface, together with the transform and rectangles it
 * was made for. trimToContent shrinks contentRect to the smallest box of non-transparent pixels,
 * and the draw context uses that box to clip what it paints. createDrawContext lets callers draw
 * into the layer in the coordinates it was made from.
 */
#include "CairoLayer.h"

#include "CairoDrawContext.h"

#include <algorithm>
#include <cstdint>

namespace VSTGUI {

CLayer::CLayer(std::unique_ptr<Pixels> pixels, const CGraphicsTransform& t, const CRect& r,
               const CRect& device)
    : image(std::move(pixels)), transform(t), rect(r), deviceRect(device), contentRect(device)
{}

void CLayer::trimToContent()
{
    cairo_surface_t* s = layerSurface(*this);
    if (!s) return;
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    // The box starts inverted, so the first visible row sets every edge. When no row has a visible
    // pixel, right stays at or below left.
    int left = width, top = height, right = 0, bottom = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        // Premultiplied: a transparent pixel is all zero.
        uint32_t any = 0;
        for (int x = 0; x < width; ++x) any |= row[x];
        if (any == 0) continue;
        // The row holds a non-zero pixel, so both scans stop inside it.
        int first = 0, last = width;
        while (row[first] == 0) ++first;
        while (row[last - 1] == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        // Rows go top to bottom, so the last visible row sets the bottom edge.
        bottom = y + 1;
    }
    // Example: device left 10 with visible columns 3 to 5 gives first 3 and last 6, so content
    // spans 13 to 16.
    if (right <= left)
        contentRect = CRect();
    else
        contentRect = CRect(deviceRect.left + left, deviceRect.top + top, deviceRect.left + right,
                            deviceRect.top + bottom);
}

CLayer::~CLayer() = default;

SharedPointer<CDrawContext> CLayer::createDrawContext()
{
    cairo_surface_t* s = layerSurface(*this);
    if (!s) return nullptr;
    // The maker's coordinates, moved so the layer's first pixel is (0, 0).
    CGraphicsTransform offset = transform;
    offset.dx -= deviceRect.left;
    offset.dy -= deviceRect.top;
    return SharedPointer<CDrawContext>(new CairoDrawContext(s, offset), false);
}

size_t CLayer::byteSize() const
{
    cairo_surface_t* s = layerSurface(*this);
    if (!s) return 0;
    // Rows may be padded, so the size comes from the stride, not from the width times four.
    return static_cast<size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s);
}

} // namespace VSTGUI
