/*
 * Checks each drawing request before passing it on to the do-prefixed hooks, dropping any call
 * made while drawing is suppressed or given NaN or infinite coordinates. The current State holds
 * the clip in device coordinates together with the transform, font, alpha, line width, draw mode
 * and a suppression count. saveGlobalState and restoreGlobalState copy whole states on one stack.
 * pushTransform and popTransform, or the scoped Transform, use a second stack and restore only the
 * transform and the suppression count. Each State copy kept on either stack holds its own font
 * reference.
 */
#include "CDrawContext.h"

#include "CBitmap.h"
#include "CGradient.h"
#include "CGraphicsPath.h"
#include "CLayer.h"

#include <cmath>

namespace VSTGUI {

namespace {
// Rejects NaN and both infinities.
bool finite(CCoord v) { return std::isfinite(v); }
bool finite(const CPoint& p) { return finite(p.x) && finite(p.y); }
bool finite(const CRect& r) { return finite(r.left) && finite(r.top) && finite(r.right) && finite(r.bottom); }

// Checks only the fields each element type uses; kClose has no coordinates.
bool finite(const CGraphicsPath& path)
{
    for (const auto& e : path.getElements()) {
        switch (e.type) {
        case CGraphicsPath::Element::kBeginSubpath:
        case CGraphicsPath::Element::kLine:
            if (!finite(e.p1)) return false;
            break;
        case CGraphicsPath::Element::kBezier:
            if (!finite(e.p1) || !finite(e.p2) || !finite(e.p3)) return false;
            break;
        case CGraphicsPath::Element::kRect:
        case CGraphicsPath::Element::kEllipse:
            if (!finite(e.rect())) return false;
            break;
        case CGraphicsPath::Element::kRoundRect:
            if (!finite(e.rect()) || !finite(e.radius())) return false;
            break;
        case CGraphicsPath::Element::kArc:
            if (!finite(e.rect()) || !finite(e.startAngle()) || !finite(e.endAngle())) return false;
            break;
        case CGraphicsPath::Element::kClose: break;
        }
    }
    return true;
}

const char* const kDefaultFontName = "Segoe UI";
constexpr CCoord kDefaultFontSize = 12;
} // namespace

// Scoped pair: construction pushes and destruction pops, so nested Transform objects unwind in
// reverse order.
CDrawContext::Transform::Transform(CDrawContext& c, const CGraphicsTransform& t) : context(c)
{
    context.pushTransform(t);
}

CDrawContext::Transform::~Transform() { context.popTransform(); }

CDrawContext::CDrawContext(const CRect& surface) : surfaceRect(surface)
{
    // Starts as the whole surface; the clip is kept in device coordinates.
    current.clip = surfaceRect;
    current.font = new CFontDesc(kDefaultFontName, kDefaultFontSize, 0);
}

CDrawContext::~CDrawContext()
{
    // Releases the reference held by each stacked state, then the current one.
    for (auto& s : stack)
        if (s.font) s.font->forget();
    for (auto& s : transformStack)
        if (s.font) s.font->forget();
    if (current.font) current.font->forget();
}

void CDrawContext::setDrawMode(CDrawMode mode)
{
    current.drawMode = mode;
    stateChanged();
}

void CDrawContext::setLineWidth(CCoord width)
{
    // A negative or non-finite width is ignored and the old width stays.
    if (finite(width) && width >= 0) current.lineWidth = width;
}

void CDrawContext::setFont(const CFontDesc* font, const CCoord& size, const int32_t& style)
{
    if (!font) return;
    CFontDesc* next;
    // Copies only when a real change is asked for: size 0 or less and style -1 mean keep. A
    // 12-point font asked at size 14 is copied; asked at size 12, it is shared with one more
    // reference.
    if ((size > 0 && font->getSize() != size) || (style != -1 && font->getStyle() != style)) {
        next = font->newCopy();
        if (size > 0) next->setSize(size);
        if (style != -1) next->setStyle(style);
    } else {
        next = const_cast<CFontDesc*>(font);
        next->remember();
    }
    // The new font is referenced before the old one is released, so passing the current font again
    // does not free it.
    if (current.font) current.font->forget();
    current.font = next;
}

void CDrawContext::setGlobalAlpha(float alpha)
{
    // Clamped to [0, 1]: 1.5 becomes 1, -0.2 becomes 0.
    if (std::isfinite(alpha)) current.globalAlpha = std::fmin(1.f, std::fmax(0.f, alpha));
}

void CDrawContext::setClipRect(const CRect& clip)
{
    if (!finite(clip)) return;
    CRect device = clip;
    // Stored in device space and cut to the surface. With a transform that shifts by (10, 0), a
    // clip of (0, 0, 50, 50) is stored as (10, 0, 60, 50).
    current.transform.transform(device);
    device.bound(surfaceRect);
    current.clip = device;
    stateChanged();
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    clip = current.clip;
    // Mapped back through the inverse so the caller gets the clip in its current coordinates.
    current.transform.inverse().transform(clip);
    return clip;
}

void CDrawContext::resetClipRect()
{
    current.clip = surfaceRect;
    stateChanged();
}

void CDrawContext::saveGlobalState()
{
    stack.push_back(current);
    // The pushed copy shares the font pointer, so it gets its own reference.
    if (current.font) current.font->remember();
}

void CDrawContext::restoreGlobalState()
{
    if (stack.empty()) return;
    // The current font's reference is dropped; the popped copy's reference passes to current.
    if (current.font) current.font->forget();
    current = stack.back();
    stack.pop_back();
    stateChanged();
}

void CDrawContext::resetDrawingState()
{
    // Keeps the clip, transform and suppression count, and returns every other field to State's
    // defaults.
    State fresh;
    fresh.clip = current.clip;
    fresh.transform = current.transform;
    fresh.suppressed = current.suppressed;
    CFontDesc* font = current.font;
    // Reuses a font that already matches the default; otherwise it drops it and makes a new
    // default font.
    if (font && font->getName() == kDefaultFontName && font->getSize() == kDefaultFontSize &&
        font->getStyle() == 0)
        fresh.font = font;
    else {
        if (font) font->forget();
        fresh.font = new CFontDesc(kDefaultFontName, kDefaultFontSize, 0);
    }
    current = fresh;
    stateChanged();
}

void CDrawContext::pushTransform(const CGraphicsTransform& t)
{
    transformStack.push_back(current);
    if (current.font) current.font->remember();
    // A non-finite or non-invertible transform leaves the transform unchanged and raises the
    // suppression count instead; the state is still pushed so the matching pop balances it.
    if (!t.isFiniteAndInvertible()) {
        ++current.suppressed;
        return;
    }
    CGraphicsTransform combined = t;
    combined.concat(current.transform);
    current.transform = combined;
    stateChanged();
}

void CDrawContext::popTransform()
{
    if (transformStack.empty()) return;
    // Only the transform and the suppression count come back; a clip, font or alpha set after the
    // push stays in force.
    const State& saved = transformStack.back();
    current.transform = saved.transform;
    current.suppressed = saved.suppressed;
    if (saved.font) saved.font->forget();
    transformStack.pop_back();
    stateChanged();
}

void CDrawContext::drawLine(const CPoint& start, const CPoint& end)
{
    if (drawingSuppressed() || !finite(start) || !finite(end)) return;
    doLine(start, end);
}

void CDrawContext::drawRect(const CRect& rect, const CDrawStyle drawStyle)
{
    if (drawingSuppressed() || !finite(rect)) return;
    doRect(rect, drawStyle);
}

void CDrawContext::fillRects(const std::vector<CRect>& rects)
{
    // The fast path passes the caller's vector through unchanged; at the first non-finite
    // rectangle the list is rebuilt from the finite ones, so {A, NaN, B} fills A and B.
    if (drawingSuppressed() || rects.empty()) return;
    for (const CRect& r : rects) {
        if (finite(r)) continue;
        std::vector<CRect> kept;
        for (const CRect& k : rects)
            if (finite(k)) kept.push_back(k);
        if (!kept.empty()) doFillRects(kept);
        return;
    }
    doFillRects(rects);
}

void CDrawContext::doFillRects(const std::vector<CRect>& rects)
{
    for (const CRect& r : rects) doRect(r, kDrawFilled);
}

void CDrawContext::drawEllipse(const CRect& rect, const CDrawStyle drawStyle)
{
    if (drawingSuppressed() || !finite(rect)) return;
    doEllipse(rect, drawStyle);
}

CCoord CDrawContext::getStringWidth(UTF8StringPtr string)
{
    // A null string or no font measures as 0.
    if (!string || !current.font) return 0;
    return doStringWidth(string);
}

void CDrawContext::drawString(UTF8StringPtr string, const CPoint& point, bool antialias)
{
    if (!string || !current.font || drawingSuppressed() || !finite(point)) return;
    doString(string, point, antialias);
}

void CDrawContext::drawString(UTF8StringPtr string, const CRect& rect, const CHoriTxtAlign hAlign,
                              bool antialias)
{
    if (!string || !current.font || drawingSuppressed() || !finite(rect)) return;
    CPoint point(rect.left, rect.bottom);
    const CCoord capHeight = fontCapHeight();
    // Moves the baseline up from the bottom so the caps sit centred. With height 20 and cap height
    // 8: bottom - (10 - 4) = bottom - 6. With no cap height and a 12-point font: bottom - (10 - 6)
    // - 1 = bottom - 5.
    if (capHeight > 0)
        point.y -= rect.getHeight() / 2 - capHeight / 2;
    else
        point.y -= (rect.getHeight() / 2 - current.font->getSize() / 2) + 1;
    // Centred example: left 0, width 100, string width 40 gives x = 30.
    if (hAlign != kLeftText) {
        const CCoord width = getStringWidth(string);
        if (hAlign == kRightText)
            point.x = rect.right - width;
        else
            point.x = rect.left + rect.getWidth() / 2 - width / 2;
    }
    drawString(string, point, antialias);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    if (!bitmap || drawingSuppressed() || !finite(dest) || !finite(offset) || !std::isfinite(alpha)) return;
    // A bitmap that failed to load has zero size and is skipped.
    if (bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) return;
    doBitmap(*bitmap, dest, offset, alpha);
}

CGraphicsPath* CDrawContext::createGraphicsPath() { return new CGraphicsPath(); }

CGraphicsPath* CDrawContext::createRoundRectGraphicsPath(const CRect& rect, CCoord radius)
{
    CGraphicsPath* path = createGraphicsPath();
    if (path) path->addRoundRect(rect, radius);
    return path;
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode, CGraphicsTransform* t)
{
    if (!path || drawingSuppressed() || !finite(*path)) return;
    // An invalid extra transform drops only this call and does not suppress later drawing; a null
    // transform becomes a default-constructed one.
    if (t && !t->isFiniteAndInvertible()) return;
    doPath(*path, mode, t ? *t : CGraphicsTransform());
}

void CDrawContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient,
                                      const CPoint& startPoint, const CPoint& endPoint, bool evenOdd,
                                      CGraphicsTransform* t)
{
    if (!path || drawingSuppressed() || !finite(*path) || !finite(startPoint) || !finite(endPoint)) return;
    if (t && !t->isFiniteAndInvertible()) return;
    // One non-finite stop offset drops the whole fill.
    for (const auto& stop : gradient.getColorStops())
        if (!std::isfinite(stop.first)) return;
    doGradient(*path, gradient, startPoint, endPoint, evenOdd, t ? *t : CGraphicsTransform());
}

CRect CDrawContext::deviceRectOf(const CRect& rect) const
{
    // Only a rectangle on whole device pixels: a layer drawn back under a
    // clip that cuts pixels would blend those edge pixels twice.
    CRect device = rect;
    current.transform.transform(device);
    const CRect whole(std::round(device.left), std::round(device.top), std::round(device.right),
                      std::round(device.bottom));
    // A tolerance of 1e-6 accepts 10.0000001 as 10 but returns an empty rectangle for 10.5.
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    if (!near(device.left, whole.left) || !near(device.top, whole.top) || !near(device.right, whole.right) ||
        !near(device.bottom, whole.bottom))
        return CRect();
    // It must also lie inside the surface.
    if (whole.left < surfaceRect.left || whole.top < surfaceRect.top || whole.right > surfaceRect.right ||
        whole.bottom > surfaceRect.bottom)
        return CRect();
    return whole;
}

SharedPointer<CLayer> CDrawContext::createLayer(const CRect& rect)
{
    if (!finite(rect) || drawingSuppressed()) return nullptr;
    const CRect device = deviceRectOf(rect);
    // An empty device rectangle yields no layer; the hook gets both the user and the device
    // rectangle.
    if (device.isEmpty()) return nullptr;
    return doCreateLayer(rect, device);
}

SharedPointer<CLayer> CDrawContext::takeLayer(const CRect& rect)
{
    if (!finite(rect) || drawingSuppressed()) return nullptr;
    const CRect device = deviceRectOf(rect);
    const CRect& clip = current.clip;
    // A taken layer must also lie inside the current clip, which is kept in device space.
    if (device.isEmpty() || device.left < clip.left || device.top < clip.top || device.right > clip.right ||
        device.bottom > clip.bottom)
        return nullptr;
    return doTakeLayer(rect, device);
}

bool CDrawContext::drawLayer(const CLayer* layer, const CRect& rect)
{
    // Returns false when nothing was drawn, including when the layer does not fit the current
    // transform and rectangle.
    if (!layer || drawingSuppressed() || !layer->fits(current.transform, rect)) return false;
    doDrawLayer(*layer);
    return true;
}

// The base hooks make no layer and draw none, so createLayer and takeLayer return null here.
SharedPointer<CLayer> CDrawContext::doCreateLayer(const CRect&, const CRect&) { return nullptr; }
SharedPointer<CLayer> CDrawContext::doTakeLayer(const CRect&, const CRect&) { return nullptr; }
void CDrawContext::doDrawLayer(const CLayer&) {}

void CDrawContext::setBaseTransform(const CGraphicsTransform& t)
{
    // Replaces the transform outright without touching either stack or the suppression count.
    current.transform = t;
    stateChanged();
}

} // namespace VSTGUI
