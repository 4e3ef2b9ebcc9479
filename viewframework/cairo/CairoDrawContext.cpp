/*
 * Carries out CDrawContext's primitives with cairo on one image surface. Every primitive is
 * wrapped in begin and end. begin keeps the state's clip on a cairo save of its own, replacing it
 * only when the clip changes, then saves again and applies transform and antialiasing. end undoes
 * only that inner save. buildPath turns paths into cairo paths, merging very short stroke
 * segments. Layers are separate ARGB32 surfaces, created empty or copied from this surface, and
 * composited back in device coordinates.
 */
#include "CairoDrawContext.h"

#include "../CBitmap.h"
#include "../CGradient.h"
#include "../CGraphicsPath.h"
#include "CairoBitmap.h"
#include "CairoLayer.h"
#include "FontBackend.h"

#include <cmath>

namespace VSTGUI {

namespace {
cairo_matrix_t toCairo(const CGraphicsTransform& t)
{
    cairo_matrix_t m;
    // cairo's argument order is xx, yx, xy, yy, x0, y0, hence m21 before m12.
    cairo_matrix_init(&m, t.m11, t.m21, t.m12, t.m22, t.dx, t.dy);
    return m;
}

CRect surfaceBounds(cairo_surface_t* s)
{
    return CRect(0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
}

void ellipsePath(cairo_t* cr, const CRect& r)
{
    const double w = r.getWidth(), h = r.getHeight();
    // Empty or NaN sizes add nothing, as a zero scale would put the cairo context into an error
    // state.
    if (!(w > 0) || !(h > 0)) return;
    // The unit circle is drawn under a saved scale. Restoring keeps the path but drops the scale,
    // so a later stroke is not stretched.
    cairo_save(cr);
    cairo_translate(cr, r.left + w / 2, r.top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void roundRectPath(cairo_t* cr, const CRect& r, double radius)
{
    // The radius is capped at half the shorter side: a 20 by 10 rectangle with radius 8 gets
    // radius 5. A zero or negative radius gives a plain rectangle.
    radius = std::fmin(radius, std::fmin(r.getWidth(), r.getHeight()) / 2);
    if (!(radius > 0)) {
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        return;
    }
    cairo_new_sub_path(cr);
    // The corners go clockwise from the top right and form one closed sub-path.
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
} // namespace

CairoDrawContext::CairoDrawContext(cairo_surface_t* s)
    : CDrawContext(surfaceBounds(s)), surface(cairo_surface_reference(s)), cr(cairo_create(s))
{}

CairoDrawContext::CairoDrawContext(cairo_surface_t* s, const CGraphicsTransform& base) : CairoDrawContext(s)
{
    setBaseTransform(base);
}

CairoDrawContext::~CairoDrawContext()
{
    // The context is destroyed first, which ends its saved states. Then the surface is flushed and
    // this context's reference released.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

bool CairoDrawContext::isHealthy() const { return cairo_status(cr) == CAIRO_STATUS_SUCCESS; }

void CairoDrawContext::recover()
{
    // A cairo context in an error state stays in it. The new one starts with no clip or saves, so
    // the kept clip is marked gone and begin sets it again.
    cairo_destroy(cr);
    cr = cairo_create(surface);
    clipApplied = false;
}

void CairoDrawContext::begin()
{
    // The clip stays set on a saved state of its own while it does not
    // change: setting it again for every primitive cost more than many a
    // primitive itself (the spectrum's 255 segments).
    const CRect& clip = state().clip;
    if (!clipApplied || !(clip == appliedClip)) {
        if (clipApplied) cairo_restore(cr);
        cairo_save(cr);
        // The clip is in device pixels, so it is set under the identity matrix, whatever the
        // state's transform.
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, clip.left, clip.top, clip.getWidth(), clip.getHeight());
        cairo_clip(cr);
        appliedClip = clip;
        clipApplied = true;
    }
    // end restores this inner save, dropping transform, antialiasing, source and path while the
    // clip save stays.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_matrix_t m = toCairo(state().transform);
    cairo_set_matrix(cr, &m);
    cairo_set_antialias(cr, state().drawMode.modeIgnoringIntegralMode() == kAntiAliasing
                                ? CAIRO_ANTIALIAS_DEFAULT
                                : CAIRO_ANTIALIAS_NONE);
}

void CairoDrawContext::end() { cairo_restore(cr); }

void CairoDrawContext::setSource(const CColor& c)
{
    // Global alpha multiplies the colour's own: alpha 128 at global alpha 0.5 gives about 0.25.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0,
                          c.alpha / 255.0 * state().globalAlpha);
}

void CairoDrawContext::stroke()
{
    setSource(state().frameColor);
    cairo_set_line_width(cr, state().lineWidth);
    cairo_stroke(cr);
}

void CairoDrawContext::doLine(const CPoint& a, const CPoint& b)
{
    begin();
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    // Butt caps end the line exactly at its points.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    stroke();
    end();
}

void CairoDrawContext::doRect(const CRect& r, CDrawStyle style)
{
    begin();
    if (style != kDrawStroked) {
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        setSource(state().fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled) {
        // Stroke inside the rectangle's pixels, as the filled form covers them.
        const double inset = state().lineWidth / 2;
        cairo_rectangle(cr, r.left + inset, r.top + inset, r.getWidth() - 2 * inset,
                        r.getHeight() - 2 * inset);
        stroke();
    }
    end();
}

void CairoDrawContext::doFillRects(const std::vector<CRect>& rects)
{
    begin();
    // All rectangles go into one path and one fill, so under the default nonzero rule overlaps are
    // painted once.
    for (const CRect& r : rects) cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
    setSource(state().fillColor);
    cairo_fill(cr);
    end();
}

void CairoDrawContext::doEllipse(const CRect& r, CDrawStyle style)
{
    begin();
    if (style != kDrawStroked) {
        ellipsePath(cr, r);
        setSource(state().fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled) {
        ellipsePath(cr, r);
        stroke();
    }
    end();
}

void CairoDrawContext::doString(UTF8StringPtr string, const CPoint& p, bool antialias)
{
    begin();
    setSource(state().fontColor);
    // A font must be set, as getFont() is dereferenced here.
    FontBackend::drawText(cr, *getFont(), string, p.x, p.y, antialias);
    end();
}

CCoord CairoDrawContext::doStringWidth(UTF8StringPtr string)
{
    return FontBackend::textWidth(*getFont(), string);
}

// Without a font the cap height is 0.
CCoord CairoDrawContext::fontCapHeight() { return getFont() ? FontBackend::capHeight(*getFont()) : 0; }

void CairoDrawContext::doBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    cairo_surface_t* image = bitmapSurface(bitmap);
    if (!image) return;
    begin();
    // The paint is clipped to dest. The image is placed so that its pixel at offset lands on
    // dest's top left.
    cairo_rectangle(cr, dest.left, dest.top, dest.getWidth(), dest.getHeight());
    cairo_clip(cr);
    cairo_set_source_surface(cr, image, dest.left - offset.x, dest.top - offset.y);
    // Padding keeps stretched edges opaque instead of fading into nothing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // alpha is clamped to 0..1 before the state's global alpha scales it.
    cairo_paint_with_alpha(cr, std::fmin(1.0, std::fmax(0.0, alpha)) * state().globalAlpha);
    end();
}

void CairoDrawContext::buildPath(const CGraphicsPath& path, bool simplify)
{
    // Cairo's anti-aliased stroker is many times slower on runs of segments
    // shorter than a device pixel (a response curve sampled twice per pixel);
    // for strokes such points are merged, keeping every run's last point.
    constexpr double kMinSegment = 0.75;
    double lastX = 0, lastY = 0;
    // Positions are compared in device pixels, so the threshold holds at any zoom.
    auto remember = [&](const CPoint& p) {
        lastX = p.x;
        lastY = p.y;
        cairo_user_to_device(cr, &lastX, &lastY);
    };
    cairo_new_path(cr);
    const auto& elements = path.getElements();
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& e = elements[i];
        switch (e.type) {
        case CGraphicsPath::Element::kBeginSubpath:
            cairo_move_to(cr, e.p1.x, e.p1.y);
            remember(e.p1);
            break;
        case CGraphicsPath::Element::kLine: {
            // A line with no current point starts the sub-path instead of drawing.
            if (!cairo_has_current_point(cr)) {
                cairo_move_to(cr, e.p1.x, e.p1.y);
                remember(e.p1);
                break;
            }
            // The last line before another element type, or before the path's end, is always
            // drawn, so the run's end point stays exact.
            const bool lastOfRun =
                i + 1 == elements.size() || elements[i + 1].type != CGraphicsPath::Element::kLine;
            double x = e.p1.x, y = e.p1.y;
            cairo_user_to_device(cr, &x, &y);
            // At scale 1, points 0.3 pixels apart are skipped until one lies 0.75 or more from the
            // last drawn point.
            if (simplify && !lastOfRun && std::hypot(x - lastX, y - lastY) < kMinSegment) break;
            cairo_line_to(cr, e.p1.x, e.p1.y);
            lastX = x;
            lastY = y;
            break;
        }
        case CGraphicsPath::Element::kBezier:
            // A curve with no current point starts at its first control point.
            if (!cairo_has_current_point(cr)) cairo_move_to(cr, e.p1.x, e.p1.y);
            cairo_curve_to(cr, e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
            break;
        case CGraphicsPath::Element::kRect:
            // Rect elements store two corners, and the size is their difference.
            cairo_rectangle(cr, e.p1.x, e.p1.y, e.p2.x - e.p1.x, e.p2.y - e.p1.y);
            break;
        case CGraphicsPath::Element::kRoundRect: roundRectPath(cr, e.rect(), e.radius()); break;
        case CGraphicsPath::Element::kEllipse: ellipsePath(cr, e.rect()); break;
        case CGraphicsPath::Element::kArc: {
            const CRect r = e.rect();
            const double w = r.getWidth(), h = r.getHeight();
            // Zero or negative extents add nothing, as for ellipses.
            if (!(w > 0) || !(h > 0)) break;
            cairo_save(cr);
            cairo_translate(cr, r.left + w / 2, r.top + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            // Angles are given in degrees. cairo_arc sweeps with increasing angle, which turns
            // clockwise on screen because y grows downward.
            const double a0 = e.startAngle() * M_PI / 180, a1 = e.endAngle() * M_PI / 180;
            if (e.clockwise)
                cairo_arc(cr, 0, 0, 1, a0, a1);
            else
                cairo_arc_negative(cr, 0, 0, 1, a0, a1);
            // The scale is dropped and the arc stays in the path.
            cairo_restore(cr);
            break;
        }
        case CGraphicsPath::Element::kClose: cairo_close_path(cr); break;
        }
    }
}

void CairoDrawContext::doPath(const CGraphicsPath& path, PathDrawMode mode, const CGraphicsTransform& t)
{
    begin();
    cairo_save(cr);
    cairo_matrix_t m = toCairo(t);
    cairo_transform(cr, &m);
    // Only strokes are simplified.
    buildPath(path, mode == kPathStroked);
    cairo_restore(cr); // the path stays; the stroke uses the context's own scale
    if (mode == kPathStroked) {
        stroke();
    } else {
        cairo_set_fill_rule(cr,
                            mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(state().fillColor);
        cairo_fill(cr);
    }
    end();
}

void CairoDrawContext::doGradient(const CGraphicsPath& path, const CGradient& gradient, const CPoint& start,
                                  const CPoint& endPoint, bool evenOdd, const CGraphicsTransform& t)
{
    begin();
    cairo_matrix_t m = toCairo(t);
    // The path transform stays in force for the fill. The gradient's start and end are therefore
    // read in the path's coordinates when the pattern becomes the source.
    cairo_transform(cr, &m);
    buildPath(path, false);
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, endPoint.x, endPoint.y);
    for (const auto& stop : gradient.getColorStops()) {
        const CColor& c = stop.second;
        cairo_pattern_add_color_stop_rgba(pattern, stop.first, c.red / 255.0, c.green / 255.0, c.blue / 255.0,
                                          c.alpha / 255.0 * state().globalAlpha);
    }
    cairo_set_source(cr, pattern);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // Once set as source, the pattern is referenced by the context, so this reference can go.
    cairo_pattern_destroy(pattern);
    end();
}

namespace {

SharedPointer<CLayer> newLayer(const CRect& rect, const CRect& device, const CGraphicsTransform& t,
                               cairo_surface_t*& created)
{
    // Sizes are truncated to whole pixels. A failed surface gives null and leaves created null.
    created = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(device.getWidth()),
                                         static_cast<int>(device.getHeight()));
    if (cairo_surface_status(created) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(created);
        created = nullptr;
        return nullptr;
    }
    auto pixels = std::make_unique<CLayer::Pixels>();
    pixels->surface = created;
    // The layer owns the surface through Pixels. created only lets the caller reach it.
    return SharedPointer<CLayer>(new CLayer(std::move(pixels), t, rect, device), false);
}

} // namespace

SharedPointer<CLayer> CairoDrawContext::doCreateLayer(const CRect& rect, const CRect& device)
{
    cairo_surface_t* created = nullptr;
    // The layer records the transform in use, and its own draw context later starts from it.
    return newLayer(rect, device, getCurrentTransform(), created);
}

SharedPointer<CLayer> CairoDrawContext::doTakeLayer(const CRect& rect, const CRect& device)
{
    cairo_surface_t* created = nullptr;
    SharedPointer<CLayer> layer = newLayer(rect, device, getCurrentTransform(), created);
    if (!layer) return nullptr;
    // Flushing makes pending drawing visible before the copy reads the pixels.
    cairo_surface_flush(surface);
    cairo_t* copy = cairo_create(created);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    // The offset copies the area under device to the layer's pixel (0, 0). SOURCE copies
    // transparent pixels as they are instead of blending.
    cairo_set_source_surface(copy, surface, -device.left, -device.top);
    cairo_paint(copy);
    cairo_destroy(copy);
    cairo_surface_flush(created);
    return layer;
}

void CairoDrawContext::doDrawLayer(const CLayer& layer)
{
    cairo_surface_t* image = layerSurface(layer);
    if (!image) return;
    const CRect& device = layer.getDeviceRect();
    const CRect& content = layer.getContentRect();
    // A layer whose trimmed content is empty draws nothing.
    if (content.isEmpty()) return;
    begin();
    // The layer is in device pixels, so it is painted under the identity matrix, clipped to its
    // content box inside the kept clip.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, content.left, content.top, content.getWidth(), content.getHeight());
    cairo_clip(cr);
    cairo_set_source_surface(cr, image, device.left, device.top);
    cairo_paint(cr);
    end();
}

} // namespace VSTGUI
