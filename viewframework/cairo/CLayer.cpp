#include "CairoLayer.h"

#include "CairoDrawContext.h"

namespace VSTGUI {

CLayer::CLayer(std::unique_ptr<Pixels> pixels, const CGraphicsTransform& t, const CRect& r, const CRect& device)
    : image(std::move(pixels)), transform(t), rect(r), deviceRect(device)
{}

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
    return static_cast<size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s);
}

} // namespace VSTGUI
