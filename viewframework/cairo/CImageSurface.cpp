/*
 * Wraps an ARGB32 cairo image surface as a reference-counted CImageSurface. The surface can be
 * drawn into through a CairoDrawContext, read back pixel by pixel, filled, or saved as PNG. The
 * cairo surface lives in a private Impl that is destroyed with the object. Readers flush it first,
 * so pending drawing reaches the pixel bytes.
 */
#include "../platform/CImageSurface.h"

#include "CairoDrawContext.h"

#include <cairo.h>

namespace VSTGUI {

struct CImageSurface::Impl {
    cairo_surface_t* surface = nullptr;
    ~Impl()
    {
        if (surface) cairo_surface_destroy(surface);
    }
};

CImageSurface::CImageSurface() : d(new Impl()) {}
CImageSurface::~CImageSurface() = default;

SharedPointer<CImageSurface> CImageSurface::create(int32_t width, int32_t height)
{
    // Sides outside 1 to 16384 give null, as does a surface cairo could not allocate.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Adopts the creation reference instead of taking a second one.
    SharedPointer<CImageSurface> image(new CImageSurface(), false);
    image->d->surface = s;
    return image;
}

int32_t CImageSurface::getWidth() const { return cairo_image_surface_get_width(d->surface); }
int32_t CImageSurface::getHeight() const { return cairo_image_surface_get_height(d->surface); }
int32_t CImageSurface::getStride() const { return cairo_image_surface_get_stride(d->surface); }

const uint8_t* CImageSurface::getData() const
{
    cairo_surface_flush(d->surface);
    return cairo_image_surface_get_data(d->surface);
}

SharedPointer<CDrawContext> CImageSurface::createDrawContext()
{
    // The context takes its own reference on the surface, so it keeps drawing into it even after
    // this object's last reference is gone.
    return SharedPointer<CDrawContext>(new CairoDrawContext(d->surface), false);
}

bool CImageSurface::writePNG(const std::string& path) const
{
    cairo_surface_flush(d->surface);
    return cairo_surface_write_to_png(d->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

CColor CImageSurface::getPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return CColor(0, 0, 0, 0);
    const uint8_t* row = getData() + static_cast<size_t>(y) * getStride();
    // ARGB32 stores each pixel as one native-endian 32-bit word, with alpha in the top byte and
    // the colour premultiplied by it.
    const uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
    const uint8_t a = px >> 24;
    if (a == 0) return CColor(0, 0, 0, 0);
    // Undoes premultiplication with rounding: alpha 128 and stored red 64 give (64*255+64)/128 =
    // 128.
    auto un = [a](uint32_t c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
    return CColor(un((px >> 16) & 0xFF), un((px >> 8) & 0xFF), un(px & 0xFF), a);
}

void CImageSurface::fill(const CColor& c)
{
    cairo_t* cr = cairo_create(d->surface);
    // SOURCE replaces pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

} // namespace VSTGUI
